#include "DeskApplication.h"

#include "ErrorLog.h"
#include "FrmMain.h"
#include "ProgramFolder.h"
#include "QuoletPublic.h"
#include "ServerMessages.h"

#include <QDir>

DeskApplication::DeskApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool DeskApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        HandleDeskException(QString::fromUtf8(e.what()));
    } catch (...) {
        HandleDeskException(QStringLiteral("未知错误"));
    }
    return false;
}

void HandleDeskException(const QString& message)
{
    TQuoletPublic& pub = golPub();
    // The box first, then the log entry with the time the operator closed it.
    // The operator reads Chinese; the message itself goes to the log.
    pub.ShowText(ServerMessages::operatorText(message));
    const QString folder = pub.AppDir.isEmpty() ? ProgramFolder::path() : pub.AppDir;
    ErrorLog(QDir(folder).filePath(QStringLiteral("errorlog.ini")), QStringLiteral("PSetALog")).write(message);
    if (message.contains(QLatin1String("000000"))) {
        pub.ShowMsg(QStringLiteral("0004"));
        if (TFrmMain* main = TFrmMain::instance())
            main->EndProgram();
        else
            QCoreApplication::exit(1);
    }
}
