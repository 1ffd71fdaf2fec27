// memberdesk: the desk program. The data module first, then the main window
// whose start-up sequence connects, checks the account set and logs in; then
// the background page and the message loop.
#include "DM.h"
#include "DeskApplication.h"
#include "DeskStartup.h"
#include "FrmMain.h"
#include "ProcessSetup.h"
#include "ProgramFolder.h"
#include "QtChinese.h"
#include "QuoletPublic.h"

int main(int argc, char** argv)
{
    useSystemTimeZoneFile();
    QtChinese::useChineseSystemLocale();
    DeskApplication app(argc, argv);
    QtChinese::install(app);
    DeskStartup::SetUpApplication(app);
    ProgramFolder::initFromArguments(QApplication::arguments());

    // The windows of the other areas plug into the main window.
    DeskStartup::InstallWindows();

    DM();
    int rc = 0;
    {
        TFrmMain frmMain;
        rc = DeskStartup::Start(frmMain) ? QApplication::exec() : 1;
    }
    ReleaseDM();
    ResetGolPub();
    return rc;
}
