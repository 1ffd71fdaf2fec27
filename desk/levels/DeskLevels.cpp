/*
 * Registers the level windows under their module numbers and hands RunAtClose to the close hook,
 * so install() must run before either is asked for.
 */
#include "DeskLevels.h"

#include "DeskHooks.h"
#include "FrmBaseVIPCalc.h"
#include "FrmBaseVIPUpgrade.h"
#include "FrmMain.h"
#include "QuoletPublic.h"
#include "rights/ModuleRegistry.h"
#include "rights/RightsRules.h"

namespace DeskLevels {

void RunAtClose(TFrmMain& main, int tag)
{
    if (!Rights::CheckRight(tag, false)) {
        golPub().ShowMsg(QStringLiteral("0011"));
        return;
    }
    TFrmBaseVIPCalc calc(&main);
    calc.setTag(tag);
    // Set before exec(), because the window reads AutoRun in its showEvent.
    calc.AutoRun = true;
    calc.exec();
}

void install()
{
    ModuleRegistry::registerModal(2006, [](TFrmMain& main) { return new TFrmBaseVIPUpgrade(&main); });
    ModuleRegistry::registerModal(2007, [](TFrmMain& main) { return new TFrmBaseVIPCalc(&main); });
    DeskHooks::setCloseCalcRunner(&RunAtClose);
}

} // namespace DeskLevels
