#include "DeskRights.h"

#include "DeskHooks.h"
#include "FrmBaseEditPWD.h"
#include "FrmBaseLogin.h"
#include "FrmMain.h"
#include "FrmRight.h"
#include "ModuleDispatch.h"
#include "ModuleRegistry.h"
#include "ReportBar.h"

namespace DeskRights {

void install()
{
    DeskHooks::setLoginDialog([](TFrmMain& main) { return RunLoginDialog(main); });
    DeskHooks::setModuleOpener([](TFrmMain& main, int tag) { ModuleDispatch::OpenModule(main, tag); });
    DeskHooks::setReportBarBuilder([](TFrmMain& main) { TReportBar::of(main).Build(); });

    // A new login leaves the current operator when it is closed.
    ModuleRegistry::registerModule(1001, [](TFrmMain& main, int) { RunLoginDialog(main); });
    // 1002 and 1004 open without a tag.
    ModuleRegistry::registerModal(1002, [](TFrmMain& main) { return new TFrmBaseEditPWD(&main); }, false);
    ModuleRegistry::registerModal(1004, [](TFrmMain& main) { return new TFrmRight(&main); }, false);
}

} // namespace DeskRights
