#include "AppInfo.h"
#include "FrMian.h"
#include "ProcessSetup.h"
#include "ProgramFolder.h"
#include "QtChinese.h"
#include "TitleRoom.h"
#include "SmsUi.h"

#include <QApplication>

namespace {

// The application's failure box: an exception a handler lets escape is shown
// and logged, and the program goes on.
class SmsApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            SmsUi::ShowFailure(activeWindow(), QString::fromUtf8(e.what()));
        } catch (...) {
            SmsUi::ShowFailure(activeWindow(), QStringLiteral("未知错误"));
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    useSystemTimeZoneFile();
    QtChinese::useChineseSystemLocale();
    SmsApplication app(argc, argv);
    app.setApplicationName(SmsInfo::appTitle());
    QtChinese::install(app);
    TitleRoom::install(app);
    ProgramFolder::initFromArguments(app.arguments());
    // Hidden in the notification area the window is not closed, so the
    // program goes on; closing it (not during a send) ends the program.
    TFrMian w;
    w.show();
    return app.exec();
}
