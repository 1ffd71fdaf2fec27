/*
 * Puts the desk program together in three calls: application-wide settings first, then the hooks
 * of the areas, then the main window itself. InstallWindows has to run before Start, because the
 * start-up sequence looks up hooks such as the login dialog when it reaches them and ends the
 * program if no login is installed.
 */
#include "DeskStartup.h"

#include "DeskHooks.h"
#include "FrmBG.h"
#include "FrmMain.h"
#include "QuoletPublic.h"
#include "TitleRoom.h"
#include "calendar/DeskCalendar.h"
#include "catalog/DeskCatalog.h"
#include "excel/FrmExcelInOut.h"
#include "kit/Captions.h"
#include "levels/DeskLevels.h"
#include "members/DeskMemberList.h"
#include "members/DeskMembers.h"
#include "members/DeskPoints.h"
#include "members/DeskTopUp.h"
#include "print/DeskPrint.h"
#include "reports/DeskReports.h"
#include "rights/DeskRights.h"
#include "sales/DeskSales.h"
#include "shift/DeskShift.h"

#include <QApplication>

namespace DeskStartup {

void SetUpApplication(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("memberdesk"));
    TitleRoom::install(app);
}

void InstallWindows()
{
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
    // A caption loader that is already in place is kept; the default one only fills the gap.
    if (!DeskHooks::captionLoader())
        Captions::installLoader();
}

bool Start(TFrmMain& main)
{
    main.showMaximized();
    if (!main.RunStartup())
        return false;
    // Comes after RunStartup because that is where the branding row is read.
    TFrmBG::showIn(main.mdiArea(), golPub().AppDir, main.Oem());
    return true;
}

} // namespace DeskStartup
