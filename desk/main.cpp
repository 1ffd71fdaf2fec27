// memberdesk: the desk program. The data module first, then the main window
// whose start-up sequence connects, checks the account set and logs in; then
// the background page and the message loop.
#include "DM.h"
#include "calendar/DeskCalendar.h"
#include "DeskHooks.h"
#include "DeskApplication.h"
#include "FrmBG.h"
#include "FrmMain.h"
#include "ProcessSetup.h"
#include "ProgramFolder.h"
#include "QtChinese.h"
#include "QuoletPublic.h"
#include "kit/Captions.h"
#include "rights/DeskRights.h"
#include "print/DeskPrint.h"
#include "shift/DeskShift.h"
#include "sales/DeskSales.h"
#include "excel/FrmExcelInOut.h"
#include "catalog/DeskCatalog.h"
#include "members/DeskMembers.h"
#include "reports/DeskReports.h"
#include "levels/DeskLevels.h"
#include "members/DeskMemberList.h"
#include "members/DeskPoints.h"
#include "members/DeskTopUp.h"

int main(int argc, char** argv)
{
    useSystemTimeZoneFile();
    DeskApplication app(argc, argv);
    QtChinese::install(app);
    QApplication::setApplicationName(QStringLiteral("memberdesk"));
    QApplication::setApplicationDisplayName(TFrmMain::AppTitle());
    ProgramFolder::initFromArguments(QApplication::arguments());

    // The windows of the other areas plug into the main window.
    DeskRights::install();
    DeskShift::install();
    DeskPrint::install();
    ExcelInOut::install();
    DeskCalendar::install();
    DeskCatalog::install();
    DeskMembers::install();
    DeskReports::install();
    DeskLevels::install();
    DeskSales::install();
    DeskMemberList::install();
    DeskPoints::install();
    DeskTopUp::install();
    if (!DeskHooks::captionLoader())
        Captions::installLoader();

    DM();
    int rc = 0;
    {
        TFrmMain frmMain;
        frmMain.showMaximized();
        if (frmMain.RunStartup()) {
            TFrmBG::showIn(frmMain.mdiArea(), golPub().AppDir, frmMain.Oem());
            rc = QApplication::exec();
        } else {
            rc = 1;
        }
    }
    ReleaseDM();
    ResetGolPub();
    return rc;
}
