#include "DeskPoints.h"

#include "FrmBaseVIPDHRecord.h"
#include "FrmBaseVIPRecord.h"
#include "FrmMain.h"
#include "MemberPrompts.h"
#include "kit/DeskModal.h"
#include "rights/ModuleRegistry.h"

namespace DeskPoints {

namespace {

template <class W>
void runEntry(QWidget* owner, int tag, std::int64_t autId)
{
    W w(owner, autId);
    w.setTag(tag);
    DeskModal::run(w);
}

} // namespace

void install()
{
    ModuleRegistry::registerMemberModal(3004, [](TFrmMain& m, qint64 id) -> TFrmBase* {
        return new TFrmBaseVIPRecord(&m, id);
    });
    ModuleRegistry::registerMemberModal(3003, [](TFrmMain& m, qint64 id) -> TFrmBase* {
        return new TFrmBaseVIPDHRecord(&m, id);
    });
    MemberWindows::setOpener(MemberWindows::Exchange, [](QWidget* owner, int tag, std::int64_t autId, const QString&) {
        runEntry<TFrmBaseVIPDHRecord>(owner, tag, autId);
    });
    MemberWindows::setOpener(MemberWindows::Points, [](QWidget* owner, int tag, std::int64_t autId, const QString&) {
        runEntry<TFrmBaseVIPRecord>(owner, tag, autId);
    });
}

} // namespace DeskPoints
