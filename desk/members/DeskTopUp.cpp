/*
 * Connects the top-up windows to the module registry and to the card editor. The module entry
 * fixes the number 3005, while the editor's button passes on the tag it is given.
 */
#include "DeskTopUp.h"

#include "FrmBaseVIPMoney.h"
#include "FrmBaseVIPMoneyPL.h"
#include "FrmMain.h"
#include "MemberPrompts.h"
#include "rights/ModuleRegistry.h"

namespace DeskTopUp {

void install()
{
    ModuleRegistry::registerMemberModal(
        3005, [](TFrmMain& m, qint64 id) -> QDialog* { return new TFrmBaseVIPMoney(&m, id, 3005); });
    ModuleRegistry::registerModal(3007, [](TFrmMain& m) -> QDialog* { return new TFrmBaseVIPMoneyPL(&m); });
    MemberWindows::setOpener(MemberWindows::TopUp, [](QWidget* owner, int tag, std::int64_t autId, const QString&) {
        TFrmBaseVIPMoney::Run(owner, tag, autId);
    });
}

} // namespace DeskTopUp
