// The built memberhub program started as a process: service mode, the service
// unit, the class registration runs. None of them may need a display: the
// environment has none, and QT_QPA_PLATFORM names one that cannot start.
#include "HubStartupTestSupport.h"

#include "IniFile.h"
#include "SettingsStore.h"
#include "server/ServerRegistration.h"
#include "ui/Autostart.h"
#include "WireCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace hubtest;

namespace {

// InstallAndUninstallTheUnit also expects this exact string in the unit's ExecStart line, so it
// has to be spelled the way the program writes its own path.
QString memberhubPath()
{
    return stageDir() + QStringLiteral("/memberhub/memberhub");
}

// Starts from the test's own environment so that PATH and library paths stay usable, then points
// the child at the folder's settings store. An empty systemdDir adds no MEMBER_SYSTEMD_DIR; the
// install tests pass a temporary folder there.
QProcessEnvironment headlessEnvironment(const TestDir& dir, const QString& systemdDir = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these two removals a run that opens a window would pass on a developer's desktop and
    // fail on a build machine.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("MEMBER_REGISTRY", dir.registryPath());
    if (!systemdDir.isEmpty())
        env.insert("MEMBER_SYSTEMD_DIR", systemdDir);
    return env;
}

// An exitCode of -1 stands for a run that crashed, did not start or had to be killed. It also
// satisfies a check for "not 0", which is why the tests of refused starts look at err as well.
struct ProcessRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Appends --dir after the given switches, so the child works on the test's folder, and blocks
// until it ends. A service that is meant to keep running is therefore started with a QProcess of
// its own instead.
ProcessRun runToEnd(const TestDir& dir, const QStringList& args, const QString& systemdDir = QString())
{
    QProcess p;
    p.setProcessEnvironment(headlessEnvironment(dir, systemdDir));
    p.start(memberhubPath(), args + QStringList{"--dir", dir.path()});
    ProcessRun r;
    // False here means a timeout or a failed start. The second wait lets the killed child be
    // collected before p is destroyed; whatever it printed is dropped.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // QProcess gives a meaningful exit code for a normal exit alone, so a crash is mapped to -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A probe that connects and, on return, hangs up as the socket goes out of scope. A refused
// connection comes back quickly on the loopback address; the one second bounds a port that does
// not answer.
bool accepts(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(1000);
}

class MemberhubProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so a build without the program reports
        // skipped tests instead of failed starts.
        if (!QFileInfo(memberhubPath()).isExecutable())
            GTEST_SKIP() << "memberhub is not built at " << memberhubPath().toStdString();
    }
};

} // namespace

TEST_F(MemberhubProcess, ServiceRunsHeadlessAndStopsOnSigtermWithoutDailyCopy)
{
    TestDir dir;
    makeAccountSet(dir);
    const quint16 port = configurePort(dir);

    QProcess service;
    service.setProcessEnvironment(headlessEnvironment(dir));
    service.start(memberhubPath(), {"-service", "--dir", dir.path()});
    ASSERT_TRUE(service.waitForStarted(10000));
    // The wait also ends when the service dies, so a failed start does not use up the 30 seconds.
    // The next check tells the two outcomes apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepts(port) || service.state() == QProcess::NotRunning; }, 30000));
    ASSERT_EQ(service.state(), QProcess::Running) << service.readAllStandardError().toStdString();

    // A second copy on the same folder ends at once with the message.
    const ProcessRun second = runToEnd(dir, {"-service"});
    EXPECT_NE(second.exitCode, 0);
    EXPECT_TRUE(second.err.contains("The Socket Server is already running")) << second.err.toStdString();

    service.terminate();   // SIGTERM, as the service manager stops it
    ASSERT_TRUE(service.waitForFinished(30000));
    // A process ended by an unhandled SIGTERM would be reported as CrashExit. NormalExit with code
    // 0 shows that the signal led to an orderly shutdown.
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
    // A missing DataBackup folder gives an empty list too, so this holds whether or not the
    // service made the folder.
    EXPECT_TRUE(QDir(dir.file("DataBackup")).entryList({"*.QRK"}, QDir::Files).isEmpty()) << "no daily copy";
    EXPECT_FALSE(accepts(port));
    // Registered at start.
    EXPECT_TRUE(SettingsStore(dir.registryPath()).readString(
        "HKCR\\CLSID\\{6E3A1C52-58F4-4C1B-9B0F-6D2B7A4E1F11}", "Sockets") == "1");
}

TEST_F(MemberhubProcess, ServiceEndsOnAMissingDatabaseWithTheMessageLogged)
{
    // No account set is made here, while the port is configured, so the run gets as far as the
    // database check with a usable port.
    TestDir dir;
    configurePort(dir);
    const ProcessRun r = runToEnd(dir, {"-service"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(HubTexts::NoDatabase));
    EXPECT_FALSE(QFileInfo::exists(dir.file("Data/QXData.db")));
    bool logged = false;
    const IniFile log(dir.file("errorlog.ini"));
    // The section can hold other entries, such as the one for the missing branding, and the keys
    // are not known beforehand. One entry with the message is enough.
    for (const QString& key : log.keys("FDServer"))
        logged = logged || log.readString("FDServer", key) == HubTexts::NoDatabase;
    EXPECT_TRUE(logged);
}

TEST_F(MemberhubProcess, InstallAndUninstallTheUnit)
{
    TestDir dir;
    QTemporaryDir units;
    const QString unit = units.filePath("SocketServer.service");

    const ProcessRun install = runToEnd(dir, {"-install"}, units.path());
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    ASSERT_TRUE(QFileInfo::exists(unit));
    QFile f(unit);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("Description=Stelcor Socket Server\n"));
    // The unit has to repeat the folder given to the install run, because the service manager
    // starts the program later without that command line. Both paths are quoted.
    EXPECT_TRUE(text.contains("ExecStart=\"" + memberhubPath() + "\" -service --dir \"" + dir.path() + "\"\n"))
        << text.toStdString();
    // The service manager does not pass on the installer's environment, so the store's path is
    // written into the unit; otherwise the service would look for its port and key elsewhere.
    EXPECT_TRUE(text.contains("MEMBER_REGISTRY=" + dir.registryPath()));
    EXPECT_FALSE(install.out.isEmpty()) << "without SILENT the run confirms";

    // Uses the other spelling on purpose: slash, capitals and a bare SILENT, which must suppress
    // the confirmation checked above.
    const ProcessRun uninstall = runToEnd(dir, {"/UNINSTALL", "SILENT"}, units.path());
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(unit));
    EXPECT_TRUE(uninstall.out.isEmpty());
    // Neither run opens the account set or a port.
    EXPECT_FALSE(QFileInfo::exists(dir.file("DataBackup")));
}

TEST_F(MemberhubProcess, InstallSkipsTheSingleInstanceRule)
{
    TestDir dir;
    QTemporaryDir units;
    HubStartup running(false, {});
    ASSERT_TRUE(running.acquireInstanceLock());   // this process holds the folder's lock
    EXPECT_EQ(runToEnd(dir, {"/install", "/silent"}, units.path()).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(units.filePath("SocketServer.service")));
    // The counterpart to the install run: with the same lock still held, a service start is
    // refused. This proves that the lock was in force while the install went through.
    const ProcessRun service = runToEnd(dir, {"-service"});
    EXPECT_NE(service.exitCode, 0);
    EXPECT_TRUE(service.err.contains("The Socket Server is already running"));
}

TEST_F(MemberhubProcess, RegserverAndUnregserverEndWithoutAWindow)
{
    TestDir dir;
    const QString classKey = "HKCR\\CLSID\\{6E3A1C52-58F4-4C1B-9B0F-6D2B7A4E1F11}";
    EXPECT_EQ(runToEnd(dir, {"/REGSERVER"}).exitCode, 0);
    // The store is opened anew for each check because another process has written the file in
    // between.
    EXPECT_EQ(SettingsStore(dir.registryPath()).readString(classKey, "Sockets"), "1");
    EXPECT_EQ(SettingsStore(dir.registryPath()).readString(classKey, "Web"), "1");
    EXPECT_EQ(runToEnd(dir, {"-unregserver"}).exitCode, 0);
    // The key itself must be gone, not just its two values.
    EXPECT_FALSE(SettingsStore(dir.registryPath()).keyExists(classKey));
    EXPECT_FALSE(QFileInfo::exists(dir.file("DataBackup")));
}

TEST_F(MemberhubProcess, ShowkeyPrintsTheKeyTheSettingsStoreKeepsProtected)
{
    TestDir dir;
    const ProcessRun first = runToEnd(dir, {"-SHOWKEY"});
    ASSERT_EQ(first.exitCode, 0);
    const QString key = first.out.trimmed();
    EXPECT_EQ(key.size(), 64);
    EXPECT_EQ(runToEnd(dir, {"/showkey"}).out.trimmed(), key);   // made once, then kept
    QFile store(dir.registryPath());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the file, so the key may not appear as plain text under any name
    // in it.
    EXPECT_FALSE(store.readAll().contains(key.toLatin1()));
}

namespace {

// The command of an autostart entry's Exec line, split as a desktop session
// does: the string escapes first, then quoted arguments with their escapes.
QStringList execCommand(const QString& entryText)
{
    QString line;
    for (const QString& l : entryText.split(u'\n'))
        if (l.startsWith("Exec="))
            line = l.mid(5);
    QString unescaped;
    for (int i = 0; i < line.size(); ++i) {
        // First pass: a doubled backslash becomes one. For a quote inside an argument the entry
        // holds two backslashes and the quote; this leaves one backslash and the quote, and the
        // second pass turns that into the bare quote.
        if (line[i] == u'\\' && i + 1 < line.size() && line[i + 1] == u'\\')
            ++i;
        unescaped += line[i];
    }
    QStringList args;
    QString current;
    // The any flag records that quotes were seen, so an empty quoted argument is kept while
    // repeated spaces add nothing.
    bool quoted = false, any = false;
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        // A backslash escapes the next character inside quotes only; outside them it is an
        // ordinary character.
        if (quoted && c == u'\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c == u' ' && !quoted) {
            if (any || !current.isEmpty())
                args << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    // The last argument has no space after it to end it.
    if (any || !current.isEmpty())
        args << current;
    return args;
}

} // namespace

// "随系统启动": the login session starts memberhub with the settings store it was
// configured with, so it keeps its connection key and ports; here the entry's
// own command prints the key it finds, in an environment without MEMBER_REGISTRY.
TEST_F(MemberhubProcess, AutostartEntryKeepsTheSettingsStore)
{
    // The second name has a space, a dollar sign and quotes, which must survive both layers of
    // escaping in the entry.
    for (const char* folderName : {"plain", "with space $and \"quotes\""}) {
        SCOPED_TRACE(folderName);
        TestDir dir;
        const QString store = dir.file(QString::fromUtf8(folderName) + "/registry.ini");
        QDir().mkpath(QFileInfo(store).absolutePath());
        // Has to come before ensureConnectionKey(), so that the key is made in the store the entry
        // will name.
        qputenv("MEMBER_REGISTRY", store.toUtf8());
        const QByteArray key = ensureConnectionKey();
        ASSERT_FALSE(key.isEmpty());

        QStringList command = execCommand(Autostart::desktopEntryText(memberhubPath(), dir.path(), store));
        ASSERT_GE(command.size(), 2);
        QTemporaryDir home;
        QProcessEnvironment env = headlessEnvironment(dir);
        // headlessEnvironment() has just set this to the folder's usual store. With it gone, the
        // path can reach the child through the entry's command alone.
        env.remove("MEMBER_REGISTRY");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(command.takeFirst(), command + QStringList{"-showkey"});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.readAllStandardOutput().trimmed(), key);
        EXPECT_TRUE(QDir(home.path()).isEmpty()) << "no second store in the default place";
    }
}

TEST_F(MemberhubProcess, SigtermStopsARunningStatementAndTheFilesAreTheOwnersOnly)
{
    TestDir dir;
    makeAccountSet(dir);
    {
        // The inner scope closes the database before its permissions are changed and the service
        // opens it.
        SqliteDb db(dir.file("Data/QXData.db"));
        db.exec("CREATE TABLE Big(x INTEGER);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                "INSERT INTO Big SELECT i FROM n;");
    }
    // Lets others read the file, so that the check after the start can show the service has taken
    // that right away.
    QFile::setPermissions(dir.file("Data/QXData.db"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const quint16 port = configurePort(dir);
    const QByteArray key = runToEnd(dir, {"-showkey"}).out.trimmed().toLatin1();
    ASSERT_FALSE(key.isEmpty());

    QProcess service;
    service.setProcessEnvironment(headlessEnvironment(dir));
    service.start(memberhubPath(), {"-service", "--dir", dir.path()});
    ASSERT_TRUE(service.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepts(port) || service.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(QFile::permissions(dir.file("Data/QXData.db")) & (QFile::ReadOther | QFile::ReadGroup), 0);

    // A desk starts a statement that would run for hours, then the service is stopped.
    QTcpSocket desk;
    desk.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(desk.waitForConnected(5000));
    Wire::BlockReader reader;
    // Tries the bytes already received before waiting for more, since a block may arrive in
    // pieces. After five seconds of silence it returns an empty block.
    auto call = [&](Wire::Action a, const QByteArray& payload) {
        desk.write(Wire::frame(true, std::uint8_t(a), payload));
        Wire::Block b;
        while (!reader.next(&b) && desk.waitForReadyRead(5000))
            reader.append(desk.readAll());
        return b;
    };
    Wire::Writer hello;
    hello.u16(Wire::ProtocolVersion);
    const QByteArray helloReply = call(Wire::Action::Hello, hello.take()).payload;  // the reader points into it
    Wire::Reader r(helloReply, 1);
    r.u16();
    const QByteArray challenge = r.bytes();
    const QByteArray nonce = Wire::randomBytes(Wire::ChallengeSize);
    Wire::Writer auth;
    auth.bytes(nonce);
    // The proof is computed from the key, the service's challenge and this side's nonce. The nonce
    // is sent along with it; the key itself is not.
    auth.bytes(Wire::clientProof(key, challenge, nonce));
    ASSERT_EQ(call(Wire::Action::Authenticate, auth.take()).payload.at(0), 0);
    Wire::Writer open;
    open.string("DPSQL");
    // Joins the 200000 rows with themselves: 40000000000 pairs to count, far more than can finish
    // within the wait below.
    open.string("select count(*) from Big a, Big b");
    Wire::writeParams(open, {});
    // Written directly rather than through call(), which would wait for a reply.
    desk.write(Wire::frame(true, std::uint8_t(Wire::Action::Open), open.take()));
    desk.waitForBytesWritten(1000);
    // Gives the service time to read the request and begin the statement. A SIGTERM that came
    // earlier would find it idle and the test would show nothing.
    QTest::qWait(300);

    service.terminate();
    const bool ended = service.waitForFinished(15000);
    if (!ended)
        service.kill();
    EXPECT_TRUE(ended) << "SIGTERM waited for the statement";
    EXPECT_EQ(service.exitCode(), 0);
}
