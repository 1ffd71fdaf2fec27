/*
 * Tests the address lookup from both ends: the service's rules by direct calls, the client
 * functions over real sockets, and the finished program as a separate process. A client call
 * blocks, so where the service or a fake server lives in the test's own thread, the call goes to a
 * second thread while this one handles events. Listeners take port 0 and the tests read back the
 * number they were given, so no fixed port has to be free.
 */
#include "AddressService.h"
#include "SettingsStore.h"
#include "TestDir.h"
#include "vqenet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <future>
#include <vector>
#include <signal.h>

using namespace std::chrono_literals;

namespace {

// The client blocks, the service needs this thread's event loop: the client
// call runs on another thread while this one serves.
template <class F>
auto whileServing(F call)
{
    // The lambda may capture locals by reference, because this function does not return before the
    // call has ended. get() passes on the result, or an exception thrown in the call.
    auto done = std::async(std::launch::async, call);
    while (done.wait_for(2ms) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done.get();
}

// A service on a free local port together with the client settings that point to it. The service's
// sockets belong to the test's thread and are served only while that thread handles events.
class VqenetWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        service.listen(QHostAddress::LocalHost, 0);
        where = VqeService{QStringLiteral("127.0.0.1"), service.port(), 3000ms};
    }
    void refresh(const QString& c, const QString& a, const QString& p)
    {
        whileServing([&] { vqerefreshIP(where, c, a, p); });
    }
    QString get(const QString& c, const QString& a, const QString& p)
    {
        return whileServing([&] { return vqegetIP(where, c, a, p); });
    }

    AddressService service;
    VqeService where;
};

// A port nothing listens on.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Has to be read while the probe is listening, since serverPort() gives 0 after close().
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

TEST(AddressServiceRules, RegistrationKeepsItsFirstPasswordAndMatchesExactly)
{
    AddressService s;
    EXPECT_TRUE(s.refresh("店", "acct", "pw", "10.0.0.1"));
    EXPECT_EQ(s.get("店", "acct", "pw"), "10.0.0.1");

    EXPECT_FALSE(s.refresh("店", "acct", "other", "10.6.6.6")) << "another password takes no account over";
    EXPECT_EQ(s.get("店", "acct", "pw"), "10.0.0.1");
    EXPECT_EQ(s.get("店", "acct", "other"), "");

    EXPECT_TRUE(s.refresh("店", "acct", "pw", "10.0.0.2")) << "the owner moves";
    EXPECT_EQ(s.get("店", "acct", "pw"), "10.0.0.2");

    // Company, account and password must all match, with upper and lower case kept apart.
    EXPECT_EQ(s.get("店", "ACCT", "pw"), "");
    EXPECT_EQ(s.get("店", "acct", "PW"), "");
    EXPECT_EQ(s.get("别店", "acct", "pw"), "");

    // The boundary between company and account is part of the key.
    EXPECT_TRUE(s.refresh("ab", "c", "x", "10.0.0.3"));
    // Joined without a separator, both pairs would read "abc" and be taken for the same account.
    EXPECT_EQ(s.get("a", "bc", "x"), "");
    // The refused refresh and the failed lookups must not have added entries.
    EXPECT_EQ(s.accountCount(), 2);
}

TEST(AddressServiceRules, AnswersEachRequestLine)
{
    AddressService s;
    // An IPv4 address as a socket listening for IPv6 reports it; the answer must give it in plain
    // IPv4 form.
    const QHostAddress peer(QStringLiteral("::ffff:192.168.1.9"));
    struct Case {
        QByteArray line;
        QByteArray expected;
    };
    // The rows share one service and run in order: the first registers the account that the next
    // three ask about. Three fields with no match give NO, even if one is empty as after the
    // double space, while two or four fields give ERR.
    const Case cases[] = {
        {"VQE1 REFRESH %E5%BA%97 a%20b p%0Aw", "OK"},
        {"VQE1 GET %E5%BA%97 a%20b p%0Aw", "OK 192.168.1.9"},
        {"VQE1 GET %E5%BA%97 a%20b pw", "NO"},
        {"VQE1 REFRESH %E5%BA%97 a%20b pw", "NO"},
        {"VQE1 GET x y z", "NO"},
        {"VQE1 GET  y z", "NO"},
        {"VQE1 GET x y", "ERR"},
        {"VQE1 GET x y z w", "ERR"},
        {"VQE2 GET x y z", "ERR"},
        {"VQE1 DELETE x y z", "ERR"},
        {"", "ERR"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.answer(c.line, peer), c.expected) << c.line.toStdString();
}

TEST_F(VqenetWire, RefreshThenGetAnswersTheCallersAddress)
{
    // The client sends no address of its own; the service takes it from the connection.
    refresh("Kelta", "shop1", "pw1");
    EXPECT_EQ(get("Kelta", "shop1", "pw1"), "127.0.0.1");
    EXPECT_EQ(get("Kelta", "shop1", "wrong"), "");
    EXPECT_EQ(get("Kelta", "nobody", "pw1"), "");
    EXPECT_EQ(get("Other", "shop1", "pw1"), "");
}

TEST_F(VqenetWire, TextsWithSpacesLineBreaksAndChineseTravelWhole)
{
    const QString company = QStringLiteral("凯尔达 连锁");
    const QString account = QStringLiteral("总店\n1");
    // The text contains a literal %20. Decoded once too often it would become three spaces in a
    // row, which is the password that the last lookup below expects to fail.
    const QString password = QStringLiteral("o'k %20 密码");
    refresh(company, account, password);
    EXPECT_EQ(get(company, account, password), "127.0.0.1");
    // Would match if the account were cut at its line break.
    EXPECT_EQ(get(company, QStringLiteral("总店"), password), "");
    EXPECT_EQ(get(company, account, QStringLiteral("o'k   密码")), "");
}

TEST_F(VqenetWire, CallsFromManyThreadsAtOnce)
{
    refresh("c", "a", "p");
    // The outer call already runs on a second thread, so waiting there for the eight results does
    // not stop the service.
    const int hits = whileServing([&] {
        std::vector<std::future<QString>> calls;
        for (int i = 0; i < 8; ++i)
            calls.push_back(std::async(std::launch::async, [&] { return vqegetIP(where, "c", "a", "p"); }));
        int count = 0;
        for (auto& call : calls)
            count += call.get() == "127.0.0.1";
        return count;
    });
    EXPECT_EQ(hits, 8);
}

TEST_F(VqenetWire, OverlongRequestIsDroppedAndTheServiceGoesOn)
{
    whileServing([&] {
        // Created inside the lambda because a socket has to be used in the thread that made it.
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, service.port());
        EXPECT_TRUE(raw.waitForConnected(3000));
        // There is no line end in these bytes, so they never form a complete request.
        raw.write(QByteArray(10000, 'x'));
        raw.waitForBytesWritten(3000);
        // Dropped: closed without an answer line.
        while (raw.state() == QAbstractSocket::ConnectedState && raw.waitForReadyRead(3000)) {
        }
        EXPECT_FALSE(raw.canReadLine());
        return 0;
    });
    // A normal request afterwards shows that the service still works.
    refresh("c", "a", "p");
    EXPECT_EQ(get("c", "a", "p"), "127.0.0.1");
}

TEST(VqenetFailures, UnreachableOrSilentServiceGivesEmptyWithinTheBound)
{
    QTcpServer silent; // accepts (the system completes the handshake) and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    struct Case {
        const char* name;
        VqeService service;
    };
    // No whileServing here: nothing in these cases needs this thread to handle events, so the
    // client may block it.
    const Case cases[] = {
        {"closed port", {QStringLiteral("127.0.0.1"), closedPort(), 500ms}},
        {"silent service", {QStringLiteral("127.0.0.1"), silent.serverPort(), 500ms}},
        {"no host", {QString(), 8211, 500ms}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        // The time covers two calls with a bound of 500 ms each, so about one second is expected
        // at worst.
        clock.start();
        vqerefreshIP(c.service, "c", "a", "p");
        EXPECT_EQ(vqegetIP(c.service, "c", "a", "p"), "");
        // Generous: only a wait that ignores the bound fails here.
        EXPECT_LT(clock.elapsed(), 4000);
    }
}

TEST(VqenetFailures, AnswersThatAreNoHostGiveEmpty)
{
    struct Case {
        QByteArray reply;
        QString expected;
    };
    // The host is decoded before it is checked: a%20b becomes "a b" and a%2Fb becomes "a/b", and
    // neither is a host name, while the encoded colons of an IPv6 address are accepted. A name of
    // 300 characters is too long.
    const Case cases[] = {
        {"OK 10.1.2.3\n", "10.1.2.3"},
        {"OK host-1.example.net\r\n", "host-1.example.net"},
        {"OK fe80%3A%3A1\n", "fe80::1"},
        {"NO\n", ""},
        {"OK \n", ""},
        {"OK 10.1.2.3", ""}, // no line end before the close
        {"OK a%20b\n", ""},
        {"OK a%2Fb\n", ""},
        {"OK " + QByteArray(300, 'a') + "\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        QTcpServer fake;
        ASSERT_TRUE(fake.listen(QHostAddress::LocalHost, 0));
        // Holds its own copy of the reply and passes it on to the socket's handler.
        QObject::connect(&fake, &QTcpServer::newConnection, [&fake, reply = c.reply] {
            QTcpSocket* s = fake.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, reply] {
                // The request may arrive in pieces; the answer waits for the whole line.
                if (!s->canReadLine())
                    return;
                s->readAll();
                s->write(reply);
                s->disconnectFromHost();
            });
        });
        const VqeService where{QStringLiteral("127.0.0.1"), fake.serverPort(), 3000ms};
        EXPECT_EQ(whileServing([&] { return vqegetIP(where, "c", "a", "p"); }), c.expected);
    }
}

TEST(VqenetSettings, ServiceAddressTexts)
{
    struct Case {
        QString text;
        QString host;
        quint16 port;
    };
    // Spaces around the text are ignored, the brackets of an IPv6 host are removed, and 1 and
    // 65535 are the ends of the port range.
    const Case good[] = {
        {"127.0.0.1:8211", "127.0.0.1", 8211},
        {" addr.example.net:1 ", "addr.example.net", 1},
        {"[::1]:65535", "::1", 65535},
    };
    for (const auto& c : good) {
        const auto s = vqeparseService(c.text);
        // Stops here on failure, as the lines below read through the result.
        ASSERT_TRUE(s) << c.text.toStdString();
        EXPECT_EQ(s->host, c.host);
        EXPECT_EQ(s->port, c.port);
    }
    // Ports 0 and 65536 lie just outside the range. An IPv6 host without brackets is refused
    // because its last colon could belong to the address or to the port.
    for (const char* bad : {"", "127.0.0.1", "127.0.0.1:", ":8211", "h:0", "h:65536", "h:x", "::1:8211", "[::1]8211"})
        EXPECT_FALSE(vqeparseService(QString::fromUtf8(bad))) << bad;
}

TEST(VqenetSettings, ProgramsFindTheServiceInTheSettingsStore)
{
    TestDir dir;
    // No service address has been written yet, so this shows the default.
    const auto fallback = vqeconfiguredService();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->host, "127.0.0.1");
    EXPECT_EQ(fallback->port, VqeDefaultPort);

    AddressService service;
    service.listen(QHostAddress::LocalHost, 0);
    SettingsStore::machine().writeString(RegKeys::Net, VqeServiceValue, QStringLiteral("127.0.0.1:%1").arg(service.port()));
    // The timeout applies to the whole process, so the old value is kept and put back at the end
    // for the other tests.
    const auto old = vqetimeout();
    vqesetTimeout(3000ms);
    // Called without a service, the client functions look it up in the settings.
    whileServing([] { vqerefreshIP("co", "acct", "pw"); });
    EXPECT_EQ(whileServing([] { return vqegetIP("co", "acct", "pw"); }), "127.0.0.1");

    SettingsStore::machine().writeString(RegKeys::Net, VqeServiceValue, QStringLiteral("junk"));
    // A text that cannot be parsed gives no service at all; the default is for a missing value
    // only.
    EXPECT_FALSE(vqeconfiguredService());
    EXPECT_EQ(vqegetIP("co", "acct", "pw"), "");
    vqesetTimeout(old);
}

// The service is a process of its own here, so the client can be called directly without
// whileServing.
TEST(AddrServiceProgram, ListensServesAndStopsOnSigterm)
{
    // The test program lives in <build>/tests.
    const QString build = buildDir().isEmpty() ? QCoreApplication::applicationDirPath() + "/.." : buildDir();
    const QString program = build + "/tools/addrservice/addrservice";
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "addrservice not built";
    QProcess proc;
    proc.start(program, {"--listen", "127.0.0.1:0"});
    ASSERT_TRUE(proc.waitForStarted(10000));
    ASSERT_TRUE(proc.waitForReadyRead(10000));
    // The program chose its port itself, and its first output line is where the test learns it.
    const QString line = QString::fromUtf8(proc.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith("listening on 127.0.0.1:")) << line.toStdString();
    const auto where = vqeparseService(line.mid(QStringLiteral("listening on ").size()));
    ASSERT_TRUE(where);

    vqerefreshIP(*where, "c", "a", "p");
    EXPECT_EQ(vqegetIP(*where, "c", "a", "p"), "127.0.0.1");

    ::kill(pid_t(proc.processId()), SIGTERM);
    ASSERT_TRUE(proc.waitForFinished(10000));
    // A process killed by the signal would be reported as CrashExit, so the program has to catch
    // SIGTERM and end by itself with code 0.
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 0);
}
