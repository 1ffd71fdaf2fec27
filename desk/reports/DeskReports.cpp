/*
 * Registers two openers with ModuleRegistry, each running a modal window that lives on the stack
 * until closed; the designer's opener first asks Allowed() and otherwise shows message 0011.
 */
#include "DeskReports.h"

#include "FrmMain.h"
#include "FrmRep.h"
#include "FrmRepDesign.h"
#include "QuoletPublic.h"
#include "rights/ModuleRegistry.h"

namespace DeskReports {

void install()
{
    ModuleRegistry::setReportOpener([](TFrmMain& main, const ReportDef& report) {
        TFrmRep window(report, &main);
        window.exec();
    });
    ModuleRegistry::setReportDesignerOpener([](TFrmMain& main) {
        if (!TFrmRepDesign::Allowed()) {
            golPub().ShowMsg(QStringLiteral("0011"));
            return;
        }
        TFrmRepDesign window(&main);
        window.exec();
    });
}

} // namespace DeskReports
