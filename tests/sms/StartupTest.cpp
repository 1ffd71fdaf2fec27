// smsburst's start-up: the contacts file, the modem, the data source of each
// kind and the branding file, each failure with its message.
#include "FrMian.h"
#include "FrmModemSet.h"
#include "FrmSend.h"
#include "FrmSmsAbout.h"
#include "PgServer.h"
#include "SmsDataSource.h"
#include "SmsPdu.h"
#include "SqliteDb.h"
#include "support/FakeModemFixture.h"
#include "support/SmsFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include "IniFile.h"
#include "SettingsStore.h"
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Shows a new main window and runs the event loop until its start-up has finished. The SmsFolder,
// its settings and its driver must be in place before the call, because the files are read and the
// dialogs open during it. After 20 seconds the test is marked as failed, but the window is still
// returned and the caller's checks go on.
std::unique_ptr<TFrMian> startUp()
{
    auto w = std::make_unique<TFrMian>();
    // An attempt to connect has to give up well before the wait below runs out; otherwise an
    // unreachable server would look like a start-up that never finishes.
    w->Source.setConnectTimeout(3000);
    w->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->startupFinished(); }, 20000));
    return w;
}

const QString NoSmsDb = QStringLiteral("无法连接短信数据库，系统退出！");

} // namespace

// Each row starts the program in a fresh folder with one thing missing or wrong. The whole lists
// of messages and dialogs are compared, so an extra one fails as well as an absent one. The rows
// also fix the order of the stages: a contacts file that cannot be used ends the program before
// the modem's dialog, while the later failures come with that dialog recorded.
TEST(SmsStartup, MissingFilesAndUnreachableServerEndTheProgramWithTheirMessage)
{
    struct Case {
        const char* name;
        // In order: contacts file, branding file, SMSSet.ini. An empty {} takes the defaults of
        // SmsFolder::Files.
        SmsFolder::Files files;
        // Runs after the folder is made and before the window exists. Rows that need no more than
        // their files leave it empty, and calling an empty std::function would throw, so the loop
        // checks it first.
        std::function<void(SmsFolder&)> prepare;
        QStringList messages;
        QStringList dialogs;
        bool started;
    };
    const QString setDialog = QStringLiteral("系统设置");
    const Case cases[] = {
        {"no contacts file", {false, true, true}, {}, {NoSmsDb}, {}, false},
        {"damaged contacts file", {true, true, true},
         [](SmsFolder& f) {
             // Truncate drops the valid content. The text then stands where SQLite expects its own
             // header, so the file exists but cannot be read as a database, and the message must
             // be the same as for a missing file.
             QFile file(f.dir().file(QStringLiteral("Data/Mobile.db")));
             file.open(QIODevice::WriteOnly | QIODevice::Truncate);
             file.write("this is not a database at all, only text that fills the header page........");
         },
         {NoSmsDb}, {}, false},
        {"no SMSSet.ini", {true, true, false}, {}, {SmsDataSource::NoDatabase}, {setDialog}, false},
        {"no branding file", {true, false, true}, {}, {QStringLiteral("数据库连接失败，系统退出！")}, {setDialog}, false},
        {"kind 0, nothing listening", {},
         [](SmsFolder& f) {
             f.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QStringLiteral("0"));
             f.pointAt(closedPort());
         },
         {SmsDataSource::NoServer}, {setDialog}, false},
        {"kind 0, no network mode", {},
         [](SmsFolder& f) {
             // Type is written here as an empty value, not as 0, and only a port is given. With
             // neither a network mode nor an address there is no server to try.
             f.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QString());
             f.net(QStringLiteral("QXFBPort"), QStringLiteral("211"));
         },
         {SmsDataSource::NoServer}, {setDialog}, false},
        {"kind 2, nothing listening", {},
         [](SmsFolder& f) {
             f.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QStringLiteral("2"));
             f.net(QStringLiteral("tukNetType"), QStringLiteral("Two"));
             f.net(QStringLiteral("tukFBPort"), QString::number(closedPort()));
             f.net(QStringLiteral("tuktwoFBServer"), QStringLiteral("127.0.0.1"));
         },
         {SmsDataSource::NoServer}, {setDialog}, false},
        {"kind 1 without a server", {},
         [](SmsFolder& f) { f.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QStringLiteral("1")); },
         {SmsDataSource::NoDatabase}, {setDialog}, false},
        {"kind 7: no source", {}, {}, {}, {setDialog}, true},
    };
    for (const Case& c : cases) {
        SmsFolder f(c.files);
        if (c.prepare)
            c.prepare(f);
        auto w = startUp();
        EXPECT_EQ(f.messages, c.messages) << c.name;
        EXPECT_EQ(f.dialogs, c.dialogs) << c.name;
        EXPECT_EQ(w->started(), c.started) << c.name;
        // A failed start asks to quit exactly once; a second request would fail here too.
        EXPECT_EQ(f.quits, c.started ? 0 : 1) << c.name;
        if (!c.files.mobile) {
            EXPECT_FALSE(w->modemConnected()) << c.name;
        }
    }
}

// A Type or port that is no number stops the start-up after the modem's
// settings dialog, saying in Chinese which setting is wrong; an empty or
// missing port takes no default. The program stays open.
TEST(SmsStartup, NonNumericTypeOrPortStopsTheStartUpWithAChineseMessage)
{
    struct Case {
        const char* type;
        std::optional<QString> port;   // nothing: the value is missing
        QString shown;
    };
    // An empty, a missing and a blank port share one text, as there is nothing to quote, while abc
    // is quoted back. In the first row the port 211 is a valid number, so only the Type can be at
    // fault.
    const Case cases[] = {
        {"x", QStringLiteral("211"), QStringLiteral("数据源类型（DBType/Type）“x”不是有效的整数")},
        {"0", QStringLiteral("abc"), QStringLiteral("服务器端口（QXFBPort）“abc”不是有效的整数")},
        {"0", QString(), QStringLiteral("服务器端口（QXFBPort）为空，不是有效的整数")},
        {"0", std::nullopt, QStringLiteral("服务器端口（QXFBPort）为空，不是有效的整数")},
        {"2", QStringLiteral(" "), QStringLiteral("服务器端口（tukFBPort）为空，不是有效的整数")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        SmsFolder f;
        f.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QString::fromLatin1(c.type));
        // Kind 2 reads the tuk values, kind 0 the QX ones. For the Type x the prefix does not
        // matter, since the start-up stops at the Type.
        const QString prefix = QLatin1String(c.type) == QLatin1String("2") ? QStringLiteral("tuk") : QStringLiteral("QX");
        // Mode and address are complete, so the port is the only server setting left that can stop
        // the start-up.
        f.net(prefix + QStringLiteral("NetType"), QStringLiteral("One"));
        f.net(prefix + QStringLiteral("oneFBServer"), QStringLiteral("127.0.0.1"));
        // A null QString is written as an empty value, std::nullopt writes nothing. The two reach
        // the program differently and must end in the same message.
        if (c.port)
            f.net(prefix + QStringLiteral("FBPort"), *c.port);
        auto w = startUp();
        EXPECT_EQ(f.dialogs, QStringList{QStringLiteral("系统设置")});
        EXPECT_EQ(f.messages, QStringList{c.shown}) << f.messages.join(u'|').toStdString();
        EXPECT_FALSE(w->started());
        EXPECT_EQ(f.quits, 0);
        EXPECT_FALSE(w->Source.SocketCon.isConnected());
    }
}

// Runs the program against a live hub, once for each way of finding its address: directly in two
// network modes, through the address service, and by the separate values of kind 2.
TEST(SmsStartup, KindZeroAndTwoReachARealMemberhub)
{
    HubServer hub;
    struct Case {
        const char* name;
        std::function<void(SmsFolder&)> prepare;
    };
    // Declared out here because the row for mode Three creates it in prepare, while the program
    // asks it only later, inside startUp(). A service local to the lambda would be gone by then.
    std::unique_ptr<AddressServiceThread> service;
    const Case cases[] = {
        {"kind 0, mode One", [&](SmsFolder& f) { f.pointAt(hub.port()); }},
        {"kind 0, mode Two", [&](SmsFolder& f) {
             // pointAt() goes first, so that the mode and address written after it are the ones
             // that hold.
             f.pointAt(hub.port());
             f.net(QStringLiteral("QXNetType"), QStringLiteral("Two"));
             f.net(QStringLiteral("QXtwoFBServer"), QStringLiteral("127.0.0.1"));
         }},
        {"kind 0, mode Three through the address service", [&](SmsFolder& f) {
             f.pointAt(hub.port());
             // The company, name and password must equal the QXFBCompany, QXFBServer and QXFBPWD
             // values written below, or the service would not know the one who asks. The last
             // argument is the hub's address.
             service = std::make_unique<AddressServiceThread>(QStringLiteral("公司"), QStringLiteral("hq"),
                                                              QStringLiteral("pw"), QStringLiteral("127.0.0.1"));
             f.net(QStringLiteral("AddrService"), QStringLiteral("127.0.0.1:%1").arg(service->port()));
             f.net(QStringLiteral("QXNetType"), QStringLiteral("Three"));
             // Emptied so that the direct address of mode One cannot help: the hub is reached only
             // if the address service was asked.
             f.net(QStringLiteral("QXoneFBServer"), QString());
             f.net(QStringLiteral("QXFBCompany"), QStringLiteral("公司"));
             f.net(QStringLiteral("QXFBServer"), QStringLiteral("hq"));
             f.net(QStringLiteral("QXFBPWD"), QStringLiteral("pw"), true);
         }},
        {"kind 2, tuk values", [&](SmsFolder& f) {
             f.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QStringLiteral("2"));
             f.net(QStringLiteral("tukNetType"), QStringLiteral("One"));
             f.net(QStringLiteral("tukFBPort"), QString::number(hub.port()));
             f.net(QStringLiteral("tukoneFBServer"), QStringLiteral("127.0.0.1"));
             // Kind 2 keeps its key under a name of its own, so the hub's key has to be written
             // for it separately. A key that does not match counts as an unreachable server, as
             // the next test shows.
             f.net(QStringLiteral("tukFBKey"), QString::fromUtf8(HubServer::Key), true);
         }},
    };
    for (const Case& c : cases) {
        SmsFolder f;
        // Written before prepare runs, so that the kind 2 row can replace it.
        f.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QStringLiteral("0"));
        c.prepare(f);
        auto w = startUp();
        EXPECT_TRUE(f.messages.isEmpty()) << c.name << " " << f.messages.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(w->started()) << c.name;
        EXPECT_TRUE(w->Source.SocketCon.isConnected()) << c.name;
        // An open socket alone would not show that the hub serves requests. count(*) gives one row
        // even when P_VIP is empty, so this checks the round trip and not the table's content.
        const Wire::RowSet rows = w->Source.SocketCon.openProvider(QStringLiteral("DPSQL"), QStringLiteral("select count(*) as n from P_VIP"), {});
        EXPECT_EQ(rows.rows.size(), 1u) << c.name;
    }
}

// The hub is running and its address is right; only the key differs. The user gets the same text
// as for a server that does not answer.
TEST(SmsStartup, AWrongConnectionKeyIsAnUnreachableServer)
{
    HubServer hub;
    SmsFolder f;
    f.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QStringLiteral("0"));
    f.pointAt(hub.port());
    // Has to follow pointAt(), so that nothing written there can replace this key.
    f.net(RegKeys::DeskKeyValue, QStringLiteral("not the key"), true);
    auto w = startUp();
    EXPECT_EQ(f.messages, QStringList{SmsDataSource::NoServer});
    EXPECT_FALSE(w->started());
}

// Shares one PostgreSQL server among the tests of kinds 1 and 3. RVWAccount holds the catalogue of
// account sets and, as a schema, one set; PaldDB101 is a database by itself. Both have a table
// called marker with different text, so a plain select from marker tells where a connection ended
// up.
class SmsSqlSources : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new PgServer;
        PgConn admin = server->connect();
        // PostgreSQL folds unquoted names to lower case, so without the quotes a connection to
        // RVWAccount would not find its database. Each create database is sent alone, as it is
        // refused inside a transaction block.
        admin.exec(QStringLiteral("create database \"RVWAccount\""));
        admin.exec(QStringLiteral("create database \"PaldDB101\""));
        // Two quotes in an SQL literal stand for one. The password therefore holds a blank and a
        // single quote, which must survive the way from the settings into the connection.
        admin.exec(QStringLiteral("create role smsuser login password 'sms pass''word'"));
        PgConn cat = server->connect(QStringLiteral("RVWAccount"));
        cat.exec(QStringLiteral("create table Account (A_ID int primary key, A_Name text, Company text, DBName text, is_Pos boolean)"));
        // smsuser owns none of these objects. It needs select on the catalogue, usage on the set's
        // schema and select on marker; without one of them a good login would still fail later.
        cat.exec(QStringLiteral("grant select on Account to smsuser"));
        // A set is a schema of the catalogue's database, as the hub's manager makes it.
        cat.execScript(QStringLiteral("create schema zqvtuk_main; grant usage on schema zqvtuk_main to smsuser;"
                                      "create table zqvtuk_main.marker (name text); insert into zqvtuk_main.marker values ('main set');"
                                      "grant select on zqvtuk_main.marker to smsuser"));
        // smsuser gets no grant here, because the kind 3 test logs in as the server's own user.
        server->connect(QStringLiteral("PaldDB101")).execScript(QStringLiteral("create table marker (name text); insert into marker values ('pald')"));
    }
    static void TearDownTestSuite()
    {
        // The windows of the tests are local to their loops, so their connections are closed
        // before the server goes.
        delete server;
        server = nullptr;
    }
    // Makes the given names the main sets, that is the rows with is_Pos true, numbered from 1. Row
    // 99 is added each time with is_Pos false: for one name the table has two rows of which one
    // counts, and for an empty list one row that does not.
    static void setMainSets(const QStringList& dbNames)
    {
        PgConn cat = server->connect(QStringLiteral("RVWAccount"));
        cat.exec(QStringLiteral("delete from Account"));
        int id = 1;
        for (const QString& n : dbNames)
            cat.exec(QStringLiteral("insert into Account values ($1, $2, 'c', $3, true)"), {id++, n, n});
        cat.exec(QStringLiteral("insert into Account values (99, 'old', 'c', 'zqvtuk_old', false)"));
    }
    static inline PgServer* server = nullptr;
};

// Kind 1 logs in to the catalogue, looks for the single main set and goes on to the schema named
// in its DBName. The rows break this at the login, at the number of sets and at the set itself.
TEST_F(SmsSqlSources, KindOneFindsTheOneMainAccountSet)
{
    struct Case {
        const char* name;
        QStringList mainSets;
        QString user;
        QString password;
        QString message;
    };
    const QString pw = QStringLiteral("sms pass'word");
    // No main set and two main sets give the same message. zqvtuk_two has no schema, yet the
    // complaint is about the number of sets and not about one that cannot be opened. zqvtuk_gone
    // is refused because no such schema exists; public does exist and is refused because of its
    // name.
    const Case cases[] = {
        {"one main set", {QStringLiteral("zqvtuk_main")}, QStringLiteral("smsuser"), pw, {}},
        {"two main sets", {QStringLiteral("zqvtuk_main"), QStringLiteral("zqvtuk_two")}, QStringLiteral("smsuser"), pw,
         SmsDataSource::SeveralMainSets},
        {"no main set", {}, QStringLiteral("smsuser"), pw, SmsDataSource::SeveralMainSets},
        {"login refused", {QStringLiteral("zqvtuk_main")}, QStringLiteral("smsuser"), QStringLiteral("wrong"), SmsDataSource::NoDatabase},
        {"main set missing", {QStringLiteral("zqvtuk_gone")}, QStringLiteral("smsuser"), pw, SmsDataSource::NoDatabase},
        {"main set not a set's name", {QStringLiteral("public")}, QStringLiteral("smsuser"), pw, SmsDataSource::NoDatabase},
    };
    for (const Case& c : cases) {
        setMainSets(c.mainSets);
        SmsFolder f;
        f.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QStringLiteral("1"));
        // Host and port are joined by a comma here and by a colon in the kind 3 test, so both
        // spellings are tried on a real connection.
        f.net(QStringLiteral("ServerIP"), QStringLiteral("127.0.0.1,%1").arg(server->port()));
        f.net(QStringLiteral("LoginName"), c.user);
        f.net(QStringLiteral("Pwd"), c.password, true);
        auto w = startUp();
        EXPECT_EQ(f.messages, c.message.isEmpty() ? QStringList{} : QStringList{c.message}) << c.name;
        EXPECT_EQ(w->started(), c.message.isEmpty()) << c.name;
        if (c.message.isEmpty()) {
            // The table name has no schema, and the fixture creates no marker in this database
            // outside zqvtuk_main. The answer therefore needs the set's schema to be in force on
            // the connection.
            EXPECT_EQ(w->Source.ADOCon.scalar(QStringLiteral("select name from marker")).toString(), QStringLiteral("main set"));
        }
    }
}

// Kind 3 goes to PaldDB101. With a file called net in the folder it takes server, user and
// password from the preference values; without that file it relies on libpq's defaults.
TEST_F(SmsSqlSources, KindThreeReachesPaldDB101ByPreferenceOrLocally)
{
    struct Case {
        const char* name;
        bool netFile;
        QString server;
        QString message;
    };
    // The environment set below leads to a running server in every row. The message of the second
    // row thus shows that a DBServer which fails is not replaced by the local server.
    const Case cases[] = {
        {"net file, preference key", true, QStringLiteral("127.0.0.1:%1").arg(server->port()), {}},
        {"net file, server down", true, QStringLiteral("127.0.0.1:%1").arg(closedPort()), SmsDataSource::NoServer},
        {"local server", false, {}, {}},
    };
    for (const Case& c : cases) {
        SmsFolder f;
        f.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QStringLiteral("3"));
        if (c.netFile) {
            // The file stays empty: its presence alone makes the choice.
            f.dir().write(QStringLiteral("net"), {});
            f.kv(QStringLiteral("DBServer"), c.server);
            f.kv(QStringLiteral("DBUser"), server->user());
            f.kv(QStringLiteral("DBPWD"), server->password(), true);
        }
        // The machine's own server: libpq's defaults, here the test server's socket.
        qputenv("PGHOST", server->socketDir().toUtf8());
        qputenv("PGPORT", QByteArray::number(server->port()));
        qputenv("PGUSER", server->user().toUtf8());
        auto w = startUp();
        // The environment belongs to the whole process, so these values would lead later tests to
        // this server too. The connection is already open by now and no longer needs them.
        qunsetenv("PGHOST");
        qunsetenv("PGPORT");
        qunsetenv("PGUSER");
        EXPECT_EQ(f.messages, c.message.isEmpty() ? QStringList{} : QStringList{c.message}) << c.name;
        EXPECT_EQ(w->started(), c.message.isEmpty()) << c.name;
        if (c.message.isEmpty()) {
            EXPECT_EQ(w->Source.ADOCon.scalar(QStringLiteral("select name from marker")).toString(), QStringLiteral("pald"));
        }
    }
}

// A comma or a single colon separates the port, and brackets around an IPv6 address are dropped. A
// bare ::1 is all host: its last colon must not be taken for the start of a port.
TEST(SqlServerParams, ServerTextsGiveHostAndPort)
{
    struct Case {
        const char* server;
        const char* host;
        const char* port;
    };
    const Case cases[] = {{"db1", "db1", ""}, {"db1,1433", "db1", "1433"}, {"10.0.0.5:5432", "10.0.0.5", "5432"},
                          {"[::1]:5433", "::1", "5433"}, {"::1", "::1", ""}};
    for (const Case& c : cases) {
        const PgConn::Params p = SqlServerParams(QString::fromLatin1(c.server), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("d"));
        EXPECT_EQ(p.at(QStringLiteral("host")), QString::fromLatin1(c.host)) << c.server;
        // A server text without a port may leave the key out or store it empty; both count as no
        // port.
        EXPECT_EQ(p.count(QStringLiteral("port")) ? p.at(QStringLiteral("port")) : QString(), QString::fromLatin1(c.port)) << c.server;
    }
}

// Starts once with settings that work, where no dialog may open, and once with a port that leads
// nowhere, where the dialog is taken through failing tests to a good one and saved. At the end the
// dialog is opened again over the connected modem.
TEST(SmsStartup, ModemFromSettingsAndTheSettingsDialog)
{
    FakeModem modem;
    {
        // Saved settings that reach the modem: no dialog, status connected.
        SmsFolder f;
        f.ini(QStringLiteral("Set"), QStringLiteral("Com"), QStringLiteral("COM3"));
        // Com holds only a name; the Ports section leads from COM3 to the path of the fake modem's
        // terminal.
        f.ini(QStringLiteral("Ports"), QStringLiteral("COM3"), modem.devicePath());
        f.ini(QStringLiteral("Set"), QStringLiteral("BoTe"), QStringLiteral("9600"));
        f.ini(QStringLiteral("Set"), QStringLiteral("SMSZX"), QStringLiteral("+8613800100500"));
        auto w = startUp();
        EXPECT_TRUE(f.dialogs.isEmpty());
        EXPECT_TRUE(w->modemConnected());
        EXPECT_EQ(w->modemStatus(), QStringLiteral("设备连接成功!"));
        EXPECT_TRUE(w->started());
    }
    FakeModem second;
    SmsFolder f;
    f.ini(QStringLiteral("Set"), QStringLiteral("Com"), QStringLiteral("COM2"));
    f.ini(QStringLiteral("Set"), QStringLiteral("BoTe"), QStringLiteral("9600"));
    // This path cannot be opened, so start-up fails to connect and brings up the dialog. No SMSZX
    // is written in this folder, which is why the dialog's centre is empty at the first test.
    f.ini(QStringLiteral("Ports"), QStringLiteral("COM2"), QStringLiteral("/nonexistent/tty"));
    f.ini(QStringLiteral("Ports"), QStringLiteral("COM5"), second.devicePath());
    QStringList atEachStep;
    // Called while the dialog is open, inside startUp(), so it must be set before that call. The
    // four clicks on the test button give the four messages checked below, in order; saving adds
    // none.
    f.driver = [&](QDialog& d) {
        // A cast to a reference throws if a different dialog turns up, where a pointer cast would
        // give null.
        auto& set = dynamic_cast<TFrmModemSet&>(d);
        // Over the main window, which is on screen at a size that fits a
        // 1024×768 screen and is larger than the dialog.
        const QWidget* main = d.parentWidget();
        EXPECT_TRUE(main && main->isVisible());
        if (main) {
            EXPECT_LE(main->frameGeometry().width(), 1024);
            EXPECT_LE(main->frameGeometry().height(), 768);
            EXPECT_GT(main->width(), d.sizeHint().width());
            EXPECT_GT(main->height(), d.sizeHint().height());
        }
        EXPECT_EQ(set.cbCom->currentText(), QStringLiteral("COM2"));
        EXPECT_EQ(set.cbBaud->currentText(), QStringLiteral("9600"));
        set.btnTest->click();   // centre empty
        set.edSMSZX->setText(QStringLiteral("+8613800100500"));
        set.btnTest->click();   // COM2 leads nowhere
        set.cbCom->setCurrentText(QStringLiteral("COM5"));
        set.btnTest->click();
        // The same settings again while the connection is open: the answer is that the device is
        // connected already.
        set.btnTest->click();
        set.btnSave->click();
        return d.result();
    };
    auto w = startUp();
    EXPECT_EQ(f.dialogs, QStringList{QStringLiteral("系统设置")});
    // A failed test shows its cause, and the cause is logged.
    const QString cause = QStringLiteral("端口COM2（/nonexistent/tty）无法打开：");
    // Stops the test on a different count, because the indexes below would run past the end of the
    // list.
    ASSERT_EQ(f.messages.size(), 4);
    EXPECT_EQ(f.messages[0], QStringLiteral("请输入完整设置信息！"));
    EXPECT_TRUE(f.messages[1].startsWith(QStringLiteral("设备连接失败！\n") + cause)) << f.messages[1].toStdString();
    EXPECT_EQ(f.messages[2], QStringLiteral("设备连接成功，可以保存！"));
    EXPECT_EQ(f.messages[3], QStringLiteral("设备已经连接！"));
    const QStringList logged = f.errorLog();
    // Once at start-up with the saved settings, once by the test.
    ASSERT_EQ(logged.size(), 2) << logged.join(u'|').toStdString();
    for (const QString& line : logged)
        EXPECT_TRUE(line.startsWith(QStringLiteral("设备连接失败：") + cause)) << line.toStdString();
    EXPECT_TRUE(w->modemConnected());
    EXPECT_EQ(w->modemStatus(), QStringLiteral("设备连接成功!"));
    // Read from the file anew, so the choice is known to be stored and not only in use.
    EXPECT_EQ(IniFile(f.dir().file(QStringLiteral("SMSSet.ini"))).readString(QStringLiteral("Set"), QStringLiteral("Com")), QStringLiteral("COM5"));

    // With the modem open, the dialog's inputs are locked.
    f.driver = [](QDialog& d) {
        auto& set = dynamic_cast<TFrmModemSet&>(d);
        EXPECT_FALSE(set.btnTest->isEnabled());
        EXPECT_FALSE(set.btnSave->isEnabled());
        EXPECT_FALSE(set.cbCom->isEnabled());
        return 0;
    };
    w->actSettings->trigger();
    // The list has grown since start-up: one entry from there and one from this opening.
    EXPECT_EQ(f.dialogs.size(), 2);
}

// A successful "测试设置" closed without "保存": the tried connection does not
// stay open behind the main window's back. The modem is connected as the
// saved settings say: not at all while they still lead nowhere (and the
// dialog can test and save again), or to the modem they lead to by now.
TEST(SmsStartup, ATestClosedWithoutSavingLeavesTheSavedSettingsInForce)
{
    for (const bool savedModemPluggedIn : {false, true}) {
        SCOPED_TRACE(savedModemPluggedIn);
        FakeModem tried;
        FakeModem saved;
        SmsFolder f;
        f.ini(QStringLiteral("Set"), QStringLiteral("Com"), QStringLiteral("COM2"));
        f.ini(QStringLiteral("Set"), QStringLiteral("BoTe"), QStringLiteral("9600"));
        f.ini(QStringLiteral("Set"), QStringLiteral("SMSZX"), QStringLiteral("+8613800100500"));
        f.ini(QStringLiteral("Ports"), QStringLiteral("COM2"), QStringLiteral("/nonexistent/tty"));
        f.ini(QStringLiteral("Ports"), QStringLiteral("COM5"), tried.devicePath());
        f.driver = [&](QDialog& d) {
            auto& set = dynamic_cast<TFrmModemSet&>(d);
            set.cbCom->setCurrentText(QStringLiteral("COM5"));
            set.btnTest->click();
            // Ports changes while the dialog is still open. Start-up found no device behind COM2,
            // so the connection made on closing can succeed only if the settings are read again at
            // that moment.
            if (savedModemPluggedIn)
                f.ini(QStringLiteral("Ports"), QStringLiteral("COM2"), saved.devicePath());
            set.btnClose->click();
            return d.result();
        };
        auto w = startUp();
        // One message in both passes: when the saved settings fail again on closing, only the
        // status text tells it.
        EXPECT_EQ(f.messages, QStringList{QStringLiteral("设备连接成功，可以保存！")});
        EXPECT_EQ(w->modemConnected(), savedModemPluggedIn);
        // Asked in addition to the window's own answer, since a tried connection left open could
        // show here while the window reports none.
        EXPECT_EQ(w->Corvane1->DeviceConnected(), savedModemPluggedIn);
        EXPECT_EQ(w->modemStatus(), savedModemPluggedIn ? QStringLiteral("设备连接成功!") : QStringLiteral("设备连接失败!"));
        // AT+CMGF=0 belongs to setting up a modem, so it tells whether the program has talked to
        // this one. In the first pass no setting leads to it.
        EXPECT_EQ(saved.commands().contains("AT+CMGF=0"), savedModemPluggedIn);
        EXPECT_EQ(IniFile(f.dir().file(QStringLiteral("SMSSet.ini"))).readString(QStringLiteral("Set"), QStringLiteral("Com")),
                  QStringLiteral("COM2"));
        // With the modem connected the dialog's inputs are locked, so testing and saving again is
        // possible only in the first pass.
        if (savedModemPluggedIn)
            continue;

        // The dialog is open to test and save again; saved, the modem is connected.
        f.messages.clear();
        f.driver = [](QDialog& d) {
            auto& set = dynamic_cast<TFrmModemSet&>(d);
            EXPECT_TRUE(set.btnTest->isEnabled());
            EXPECT_TRUE(set.btnSave->isEnabled());
            set.cbCom->setCurrentText(QStringLiteral("COM5"));
            set.btnTest->click();
            set.btnSave->click();
            return d.result();
        };
        w->actSettings->trigger();
        EXPECT_EQ(f.messages, QStringList{QStringLiteral("设备连接成功，可以保存！")});
        EXPECT_TRUE(w->modemConnected());
        EXPECT_EQ(w->modemStatus(), QStringLiteral("设备连接成功!"));
    }
}

// A successful "测试设置" followed by other settings and "保存": the saved
// port and centre are in force at once, the tested connection is closed;
// saved as tested, the tested connection is kept.
TEST(SmsStartup, SettingsSavedAfterATestAreInForceAtOnce)
{
    const QString tested = QStringLiteral("+8613800100500");
    const QString other = QStringLiteral("+8613900200600");
    struct Case {
        const char* name;
        QString com;      // saved after the test on COM5
        QString centre;
    };
    const Case cases[] = {
        {"another port", QStringLiteral("COM6"), tested},
        {"another centre", QStringLiteral("COM5"), other},
        {"another port and centre", QStringLiteral("COM6"), other},
        {"as tested", QStringLiteral("COM5"), tested},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModem a;
        FakeModem b;
        SmsFolder f;
        f.ini(QStringLiteral("Set"), QStringLiteral("Com"), QStringLiteral("COM2"));
        f.ini(QStringLiteral("Set"), QStringLiteral("BoTe"), QStringLiteral("9600"));
        f.ini(QStringLiteral("Ports"), QStringLiteral("COM2"), QStringLiteral("/nonexistent/tty"));
        f.ini(QStringLiteral("Ports"), QStringLiteral("COM5"), a.devicePath());
        f.ini(QStringLiteral("Ports"), QStringLiteral("COM6"), b.devicePath());
        // The one contact with isSel 1 is the only recipient, hence the single body expected
        // below. The temporary SqliteDb is gone at the end of the statement, before the program
        // opens the file.
        SqliteDb(f.dir().file(QStringLiteral("Data/Mobile.db")))
            .execute(QStringLiteral("insert into MClient (CID, CName, CType, CSex, CTel, isSel) values ('1', '张三', '储值卡', '男', '13800000001', 1)"));
        f.driver = [&](QDialog& d) {
            auto& set = dynamic_cast<TFrmModemSet&>(d);
            set.cbCom->setCurrentText(QStringLiteral("COM5"));
            set.edSMSZX->setText(tested);
            set.btnTest->click();
            // From here on the fields may differ from the open connection, and saving has to
            // notice that. The last row sets the tested values again, so nothing differs.
            set.cbCom->setCurrentText(c.com);
            set.edSMSZX->setText(c.centre);
            set.btnSave->click();
            return d.result();
        };
        auto w = startUp();
        EXPECT_EQ(f.messages, QStringList{QStringLiteral("设备连接成功，可以保存！")});
        EXPECT_TRUE(w->modemConnected());
        EXPECT_EQ(w->modemStatus(), QStringLiteral("设备连接成功!"));

        // The next message goes through the saved port with the saved centre.
        w->actSend->trigger();
        TFrmSend* send = w->sendWindow();
        ASSERT_NE(send, nullptr);
        send->SMS->setPlainText(QStringLiteral("hello"));
        send->btnSend->click();   // returns when the loop is done
        // COM5 leads to a and COM6 to b. The port alone decides which modem must get the message;
        // port and centre together decide whether the tested connection can stay. COM5 with the
        // other centre is onA but not asTested.
        const bool onA = c.com == QLatin1String("COM5");
        const bool asTested = onA && c.centre == tested;
        FakeModem& saved = onA ? a : b;
        FakeModem& notSaved = onA ? b : a;
        const QList<QByteArray> bodies = saved.bodies();
        ASSERT_EQ(bodies.size(), 1);
        // A body is a PDU in hex, and it begins with the address of the message centre. Its first
        // bytes therefore show which centre was in force when the message was sent.
        EXPECT_TRUE(QByteArray::fromHex(bodies.first()).startsWith(SmsPdu::encodeSmsc(c.centre))) << bodies.first().toStdString();
        EXPECT_TRUE(notSaved.bodies().isEmpty());
        // Kept as tested, the modem was set up once; otherwise again with the saved values.
        EXPECT_EQ(a.commands().count("AT+CMGF=0"), onA && !asTested ? 2 : 1);
        EXPECT_EQ(b.commands().count("AT+CMGF=0"), onA ? 0 : 1);
    }
}

TEST(SmsMainWindow, LostModemClockAboutAndCloseWhileSending)
{
    // Held by pointer so that it can be destroyed in the middle of the test while the window lives
    // on.
    auto modem = std::make_unique<FakeModem>();
    SmsFolder f;
    // Com holds the device path itself here, and no Ports entry is written for it.
    f.ini(QStringLiteral("Set"), QStringLiteral("Com"), modem->devicePath());
    f.ini(QStringLiteral("Set"), QStringLiteral("BoTe"), QStringLiteral("9600"));
    f.ini(QStringLiteral("Set"), QStringLiteral("SMSZX"), QStringLiteral("+8613800100500"));
    auto w = startUp();
    ASSERT_TRUE(w->modemConnected());

    // Month, day and time need their leading zeros: three o'clock must begin with 03.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}年\\d{2}月\\d{2}日 \\d{2}:\\d{2}:\\d{2}$")).match(w->clockText()).hasMatch());

    f.driver = [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("关于--手机群发系统"));
        EXPECT_TRUE(d.findChild<QLabel*>(QStringLiteral("Title")));
        return 0;
    };
    w->actAbout->trigger();
    // Start-up counts as well: the saved settings reached the modem, so the about box is the only
    // dialog so far.
    EXPECT_EQ(f.dialogs.size(), 1);

    w->setSending(true);
    w->close();
    // While sending, closing must not end the window. Hidden and minimised both pass, and the same
    // object is brought back afterwards.
    EXPECT_FALSE(w->isVisible() && !w->isMinimized());
    w->RestoreFromTray();
    EXPECT_TRUE(w->isVisible());
    w->setSending(false);

    modem.reset();   // unplugged
    // Nothing tells the window of the loss. The wait only runs the event loop, and the window has
    // five seconds to find out by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->modemConnected(); }, 5000));
    EXPECT_EQ(w->modemStatus(), QStringLiteral("设备连接失败!"));
}
