/*
 * Registers how the points, exchange, package and history windows of one card are opened, by
 * module number and by card editor button. The module entries return a new window to the registry,
 * while the button entries build theirs on the stack and run it there.
 */
#include "DeskPoints.h"

#include "FrmBaseVIPDHRecord.h"
#include "FrmBaseVIPHistory.h"
#include "FrmBaseVIPRecord.h"
#include "FrmBaseVIPTimeXF.h"
#include "FrmMain.h"
#include "MemberPrompts.h"
#include "kit/DeskModal.h"
#include "rights/ModuleRegistry.h"

namespace DeskPoints {

namespace {

template <class W>
void runEntry(QWidget* owner, int tag, std::int64_t autId)
{
    // The tag is set after construction, so the caller's tag replaces one the constructor chose,
    // such as 3003 in the exchange window.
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
    MemberWindows::setOpener(MemberWindows::Packages, [](QWidget* owner, int, std::int64_t autId, const QString& cardNo) {
        // This window gets its card through fields, so both must be set before it runs.
        TFrmBaseVIPTimeXF w(owner);
        w.MemberAut_ID = autId;
        w.MemberCardNo = cardNo;
        DeskModal::run(w);
    });
    MemberWindows::setOpener(MemberWindows::History, [](QWidget* owner, int, std::int64_t autId, const QString&) {
        TFrmBaseVIPHistory w(owner);
        w.MemberAut_ID = autId;
        DeskModal::run(w);
    });
    MemberWindows::setOpener(MemberWindows::Points, [](QWidget* owner, int tag, std::int64_t autId, const QString&) {
        runEntry<TFrmBaseVIPRecord>(owner, tag, autId);
    });
}

} // namespace DeskPoints
