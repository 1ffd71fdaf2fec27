/*
 * Starts the program in one of two forms, chosen from the command line before any Qt application
 * object exists. Both forms set up the application, the program folder and the file modes, then
 * take the instance lock, register the class, create and initialise the HubStartup core, and run
 * the event loop until shutdown. The headless form branches off earlier for its one-shot runs and
 * reports to the log and standard error; the other shows message boxes. They also differ when
 * initialise fails: the service carries on, the desktop program ends.
 */
#include "HubMain.h"

#include "HubApplication.h"
#include "HubCommandLine.h"
#include "HubStartup.h"
#include "ProcessSetup.h"
#include "ProgramFolder.h"
#include "QtChinese.h"
#include "TitleRoom.h"
#include "ServiceUnit.h"
#include "TFrmRuvServer.h"
#include "FileModes.h"
#include "server/ServerLimits.h"
#include "server/ServerRegistration.h"
#include "SettingsStore.h"

#include <QFileInfo>

#include <QMessageBox>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

namespace HubFailures {
void report(const QString& text, bool toStandardError)
{
    HubStartup::logFailure(text);
    if (toStandardError)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}
} // namespace HubFailures

namespace {

// Shared by the signal handler, which writes to end 1, and the event loop, which reads end 0.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls, locks and memory allocation are not allowed. It
// therefore only writes one byte, which write permits, and leaves the real work to the notifier.
void onTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// SIGTERM (the service manager's stop) and SIGINT end the event loop; the
// close logic does not run, so no daily copy is made.
void stopOnTermination(QCoreApplication& app)
{
    // If the pair cannot be made, no handlers are installed and the signals keep their default
    // effect of ending the process at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char c;
        // The byte must be taken out, or the socket stays readable and the notifier fires again.
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
        app.quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    // Lets system calls interrupted by the signal resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

// Before anything is created: the account set, its copies and the logs are
// readable by the owner only (or also the FileGroup).
void applyFileModes()
{
    // If the settings cannot be read, the group stays empty and the stricter owner-only mask
    // applies.
    QString group;
    try {
        group = ServerLimits::read(SettingsStore::machine()).fileGroup;
    } catch (const std::exception& e) {
        HubFailures::report(QString::fromUtf8(e.what()), false);
    }
    FileModes::apply(ProgramFolder::path(), group);
}

QStringList argumentsOf(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

// Headless runs: every message goes to errorlog.ini and standard error.
void logMessage(const HubMessage& m)
{
    HubFailures::report(m.text, true);
}

int runServiceSetup(const HubCommandLine& cl)
{
    try {
        if (cl.install) {
            const QString group = ServerLimits::read(SettingsStore::machine()).fileGroup;
            ServiceUnit::install(QCoreApplication::applicationFilePath(), ProgramFolder::path(), group);
            if (!cl.silent) {
                std::printf("Service installed successfully: %s\n", qPrintable(ServiceUnit::unitPath()));
                std::printf("It runs as the user %s. Once, as root:\n", qPrintable(ServiceUnit::ServiceUser));
                // A relative store path is made absolute, because the printed commands may be run
                // from another directory.
                const QString registry = qEnvironmentVariable("MEMBER_REGISTRY");
                for (const QString& c : ServiceUnit::setupCommands(
                         ProgramFolder::path(), registry.isEmpty() ? SettingsStore::defaultPath() : QFileInfo(registry).absoluteFilePath(), group))
                    std::printf("  %s\n", qPrintable(c));
            }
        } else {
            ServiceUnit::uninstall();
            if (!cl.silent)
                std::printf("Service uninstalled successfully\n");
        }
        return 0;
    } catch (const std::exception& e) {
        HubFailures::report(QString::fromUtf8(e.what()), true);
        return 1;
    }
}

int runHeadless(int argc, char** argv, const HubCommandLine& cl)
{
    // Built on QCoreApplication, so no display is needed.
    HubServiceApplication app(argc, argv, true);
    app.setApplicationName(HubTexts::Caption);
    QtChinese::install(app);
    ProgramFolder::initFromArguments(app.arguments());
    applyFileModes();

    // Handled before the instance lock, so the key can be printed while the service is running.
    if (cl.showKey) {
        try {
            std::printf("%s\n", ensureConnectionKey().constData());
            return 0;
        } catch (const std::exception& e) {
            HubFailures::report(QString::fromUtf8(e.what()), true);
            return 1;
        }
    }

    HubStartup core(cl.service, logMessage);
    if (!cl.skipsInstanceCheck() && !core.acquireInstanceLock())
        return 1;
    // Reached without the lock, so the unit can be installed or removed beside a running instance.
    if (cl.isServiceSetup())
        return runServiceSetup(cl);
    if (cl.isRegistration()) {
        try {
            // Here one of the two registration switches is set, so a false regServer means
            // unregister.
            registerServerClass(cl.regServer);
            return 0;
        } catch (const std::exception& e) {
            HubFailures::report(QString::fromUtf8(e.what()), true);
            return 1;
        }
    }

    core.registerClass();
    if (!core.create())
        return 1;
    // A port that cannot be opened is logged; the service runs on.
    core.initialise();
    // Installed just before the loop starts, since quit has an effect only on a running loop.
    stopOnTermination(app);
    const int rc = app.exec();
    core.shutdown();
    return rc;
}

void showBox(const HubMessage& m)
{
    const QString caption = m.caption.isEmpty() ? HubTexts::Caption : m.caption;
    switch (m.kind) {
    case HubMessage::Error:
        QMessageBox::critical(nullptr, caption, m.text);
        break;
    case HubMessage::Warning:
        QMessageBox::warning(nullptr, caption, m.text);
        break;
    case HubMessage::Information:
        QMessageBox::information(nullptr, caption, m.text);
        break;
    }
}

int runNotificationArea(int argc, char** argv, const HubCommandLine& cl)
{
    HubApplication app(argc, argv, false);
    app.setApplicationName(HubTexts::Caption);
    QtChinese::install(app);
    TitleRoom::install(app);
    ProgramFolder::initFromArguments(app.arguments());
    applyFileModes();

    HubStartup core(false, showBox);
    if (!cl.skipsInstanceCheck() && !core.acquireInstanceLock())
        return 1;
    core.registerClass();
    if (!core.create())
        return 1;
    // Declared after core, so it is destroyed first and the core it was given outlives it.
    TFrmRuvServer window(core);
    // A port that cannot be opened ends the program (the message was shown).
    if (!core.initialise())
        return 1;
    window.initialiseWindow();
    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    // With a tray icon, closing the last window must not end the program; without one, nothing
    // would be left to reach it by, so closing ends it.
    app.setQuitOnLastWindowClosed(!tray);
    // The program starts in the notification area; without one the window shows.
    if (!tray)
        window.show();
    const int rc = app.exec();
    core.shutdown();
    return rc;
}

} // namespace

int hubMain(int argc, char** argv)
{
    useSystemTimeZoneFile();
    QtChinese::useChineseSystemLocale();
    // Parsed from the raw arguments because the result decides which application class to build,
    // and QApplication cannot start without a display.
    const HubCommandLine cl = HubCommandLine::parse(argumentsOf(argc, argv));
    if (cl.headless())
        return runHeadless(argc, argv, cl);
    return runNotificationArea(argc, argv, cl);
}
