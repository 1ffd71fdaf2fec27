// The listener against careless and hostile peers on 127.0.0.1: peers that
// never say Hello, trickle a block or stop reading; statements that never
// end; wrong keys. Every limit is lowered through the settings store so each
// case runs in about a second.
#include "ListenerTestSupport.h"

#include "IniFile.h"
#include "JetSql.h"
#include "server/MemoryBudget.h"
#include "server/RemoteCallInterpreter.h"
#include "server/ServerLimits.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace listenertest;

namespace {

// Never ends on its own: a cross join of a few hundred thousand rows.
const QString Runaway = QStringLiteral("select count(*) from Big a, Big b");

// A hub whose listener limits and server limits are set before it loads.
struct LimitedHub : Hub {
    quint16 port = freePort();
    explicit LimitedHub(const QList<std::pair<QString, int>>& listener, const QList<std::pair<QString, int>>& server = {})
    {
        SqliteDb db(dbPath);
        db.exec("CREATE TABLE Big(x INTEGER, t TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                "INSERT INTO Big SELECT i, printf('%0100d', i) FROM n;");
        ports.setIdleClock(fastClock());
        writePorts({port, freePort()});
        const QString section = RegKeys::SocketServer + "\\" + QString::number(port);
        for (const auto& [name, value] : listener)
            store.writeInt(section, name, value);
        for (const auto& [name, value] : server)
            store.writeInt(ServerLimits::key(), name, value);
        ports.loadPortSettings();
    }
    TSocketDispatcher* listener() { return ports.dispatcher(0); }
    std::unique_ptr<WireClient> desk() { return connectedClient(port); }
    QStringList logLines() const
    {
        IniFile ini(dir.file("errorlog.ini"));
        QStringList out;
        for (const QString& k : ini.keys("FDServer"))
            out << ini.readString("FDServer", k);
        return out;
    }
};

QByteArray statementCall(const QString& sql)
{
    Wire::Writer w;
    w.string(QStringLiteral("DPSQL"));
    w.string(sql);
    Wire::writeParams(w, {});
    return w.take();
}

QString errorText(const Wire::Block& b)
{
    Wire::Reader r(b.payload, 1);
    return r.string();
}

// A peer on a plain blocking socket that takes nothing it is sent until it
// asks (a QTcpSocket would read whatever arrives while the test waits).
class DeafPeer {
public:
    explicit DeafPeer(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // What it writes waits in the hub's hands, hardly in its own buffer.
        const int sendBuffer = 64 * 1024;
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        // A hub that neither takes nor answers fails the test instead of holding it.
        const timeval wait{10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~DeafPeer() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    void send(const QByteArray& bytes) { (void)::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL); }
    // Writes every byte, as a desk writes a call before it reads; false when
    // the connection failed (was reset) first.
    bool sendAll(const QByteArray& bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::send(m_fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += n;
        }
        return true;
    }
    // The hub has ended the connection in order: its end, not a reset.
    bool closedInOrder()
    {
        char c;
        return ::recv(m_fd, &c, 1, 0) == 0;
    }
    // Reads exactly one block (blocking).
    std::optional<Wire::Block> receive()
    {
        Wire::BlockReader reader;
        Wire::Block b;
        char buf[512];
        while (!reader.next(&b)) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return std::nullopt;
            reader.append(QByteArray(buf, int(n)));
        }
        return b;
    }
    bool handshake()
    {
        send(Wire::frame(true, std::uint8_t(Wire::Action::Hello), helloPayload()));
        auto r = receive();
        if (!r)
            return false;
        send(Wire::frame(true, std::uint8_t(Wire::Action::Authenticate), authenticatePayload(r->payload, Key)));
        r = receive();
        return r && Wire::Status(std::uint8_t(r->payload.at(0))) == Wire::Status::Ok;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

} // namespace

TEST(HostileLoad, SilentPeersCannotKeepADeskOut)
{
    LimitedHub hub({{"MaxUnauthenticated", 2}, {"HandshakeSeconds", 60}});
    std::vector<std::unique_ptr<WireClient>> silent;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(std::make_unique<WireClient>());
        ASSERT_TRUE(silent.back()->connectTo(hub.port));
    }
    // Each newcomer made room by closing the silent peer that waited longest.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub.listener()->activeConnections() <= 2; }, 5000));
    auto desk = hub.desk();
    EXPECT_TRUE(desk->openQuery("select IIT from S_Sys"));
    // The hub closes them as it accepts the newcomers, which may still be
    // under way on a busy machine.
    int closed = 0;
    (void)QTest::qWaitFor(
        [&] {
            closed = 0;
            for (auto& s : silent) {
                s->socket().readAll();
                closed += s->socket().state() == QAbstractSocket::UnconnectedState ? 1 : 0;
            }
            return closed >= 4;
        },
        5000);
    EXPECT_GE(closed, 4);
}

TEST(HostileLoad, NoHandshakeInTimeIsDroppedAndRefusalsAreLoggedOncePerInterval)
{
    LimitedHub hub({{"HandshakeSeconds", 1}}, {{"RefusedLogSeconds", 1}});
    WireClient silent;
    ASSERT_TRUE(silent.connectTo(hub.port));
    EXPECT_TRUE(silent.waitClosed(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.logLines().size() == 1; }, 5000));
    EXPECT_TRUE(hub.logLines().first().contains("127.0.0.1"));
    EXPECT_TRUE(hub.logLines().first().contains("no handshake"));

    // Wrong keys: counted, at most one line per interval, each with its count.
    QTest::qWait(1100);
    for (int i = 0; i < 5; ++i) {
        WireClient c;
        ASSERT_TRUE(c.connectTo(hub.port));
        EXPECT_FALSE(c.handshake("not the key"));
        EXPECT_TRUE(c.waitClosed());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.logLines().size() == 2; }, 5000));
    EXPECT_TRUE(hub.logLines().last().contains(": 1 time(s)"));
    // The rest of the burst is summed up at the end of its interval, with no
    // later refusal to prompt it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.logLines().size() == 3; }, 5000));
    EXPECT_TRUE(hub.logLines().last().contains(": 4 time(s)")) << qPrintable(hub.logLines().last());
    EXPECT_TRUE(hub.logLines().last().contains("127.0.0.1"));
    EXPECT_TRUE(hub.logLines().last().contains("the connection key does not match"));
    WireClient last;
    ASSERT_TRUE(last.connectTo(hub.port));
    EXPECT_FALSE(last.handshake("not the key"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.logLines().size() == 4; }, 5000));
    EXPECT_TRUE(hub.logLines().last().contains(": 1 time(s)")) << qPrintable(hub.logLines().last());
}

TEST(HostileLoad, ATrickledBlockIsCutOffAndNoLargeBlockIsReadBeforeTheKey)
{
    LimitedHub hub({{"BlockSeconds", 1}});
    // Before the key: a header that announces 16 MiB is refused at once.
    WireClient early;
    ASSERT_TRUE(early.connectTo(hub.port));
    early.send(QByteArray::fromHex("01DA000000000001"));
    const auto r = early.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(errorText(*r), "Invalid data packet");
    EXPECT_TRUE(early.waitClosed());

    // After the key: a block that stops coming is cut off.
    auto desk = hub.desk();
    desk->send(QByteArray::fromHex("06DA000064000000") + "x");
    EXPECT_TRUE(desk->waitClosed(5000));
}

// A call refused as it arrives (over the large calls' budget, no memory left
// for it, over the cap) reaches a desk that is still writing it as its answer:
// the hub reads and drops the rest the call announced, so the desk writes it
// all, reads the answer and finds the connection ended, not reset.
TEST(HostileLoad, ACallRefusedAsItArrivesIsAnsweredToTheDeskStillWritingIt)
{
    struct Case {
        const char* what;
        QList<std::pair<QString, int>> server;
        int chars;   // of the call's one text parameter
        Wire::Status status;
        QString message;
    };
    const Case cases[] = {
        {"over the large calls' budget", {{"CallMemoryBytes", 1024 * 1024}}, 8 * 1024 * 1024, Wire::Status::Refused,
         "The server is busy receiving other large calls; try again later"},
        {"no memory left to receive it", {{"MemoryBytes", 64 * 1024 * 1024}}, 14 * 1024 * 1024, Wire::Status::Refused,
         "The server has no memory left to receive this call now; try again later"},
        {"over the call cap", {}, int(Wire::MaxCallPayload) + 1024 * 1024, Wire::Status::Error, "Invalid data packet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LimitedHub hub({}, c.server);
        Wire::Writer w;
        w.string(QStringLiteral("DPSQL"));
        w.string(QStringLiteral("select Len(?)"));
        Wire::writeParams(w, {Value(QString(c.chars, u'a'))});
        const QByteArray call = Wire::frame(true, std::uint8_t(Wire::Action::Open), w.take());
        std::atomic<bool> finished{false};
        bool handshaken = false, sentAll = false, closedInOrder = false;
        std::optional<Wire::Block> answer;
        std::thread desk([&] {
            DeafPeer p(hub.port);
            handshaken = p.connected() && p.handshake();
            if (handshaken) {
                sentAll = p.sendAll(call);
                answer = p.receive();
                closedInOrder = answer && p.closedInOrder();
            }
            finished = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 30000));
        desk.join();
        ASSERT_TRUE(handshaken);
        EXPECT_TRUE(sentAll);
        ASSERT_TRUE(answer);
        EXPECT_EQ(Wire::Status(std::uint8_t(answer->payload.at(0))), c.status);
        EXPECT_EQ(errorText(*answer), c.message);
        EXPECT_TRUE(closedInOrder);
    }
    MemoryBudget::setLimit(ServerLimits{}.memoryBytes);
}

TEST(HostileLoad, APeerThatDoesNotReadIsDroppedAndItsStatementEnds)
{
    LimitedHub hub({{"SendSeconds", 1}});
    std::atomic<bool> done{false};
    std::atomic<bool> handshaken{false};
    std::thread peer([&] {
        DeafPeer p(hub.port);
        if (p.connected() && p.handshake()) {
            handshaken = true;
            p.send(Wire::frame(true, std::uint8_t(Wire::Action::Open), statementCall("select * from Big")));
        }
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return handshaken.load(); }, 5000));
    ASSERT_TRUE(hub.rowsBecome(1));
    // The connection goes although the peer is still there, and with it the
    // statement and its read snapshot.
    EXPECT_TRUE(hub.rowsBecome(0, 10000));
    EXPECT_EQ(openHandles(hub.dbPath), 0);
    done = true;
    peer.join();
}

TEST(HostileLoad, AClientGoneOrAPauseStopsItsRunningStatementAtOnce)
{
    LimitedHub hub({});
    {
        auto desk = hub.desk();
        desk->send(Wire::frame(true, std::uint8_t(Wire::Action::Open), statementCall(Runaway)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return openHandles(hub.dbPath) > 0; }, 5000));
        QTest::qWait(200);
        desk->socket().abort();
    }
    EXPECT_TRUE(hub.rowsBecome(0, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return openHandles(hub.dbPath) == 0; }, 5000));

    // Pausing the port ends a running statement instead of waiting for it.
    auto desk = hub.desk();
    desk->send(Wire::frame(true, std::uint8_t(Wire::Action::Open), statementCall(Runaway)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openHandles(hub.dbPath) > 0; }, 5000));
    QTest::qWait(200);
    hub.ports.closeSelected();
    EXPECT_EQ(hub.ports.connectionCount(), 0);
    EXPECT_EQ(openHandles(hub.dbPath), 0);
    EXPECT_TRUE(desk->waitClosed());
}

TEST(HostileLoad, TheTimeLimitEndsARunawayWriteAndOtherDesksStillWrite)
{
    LimitedHub hub({}, {{"StatementSeconds", 1}});
    auto runaway = hub.desk();
    auto other = hub.desk();
    runaway->send(Wire::frame(true, std::uint8_t(Wire::Action::Execute),
                              statementCall("update Big set x = x + 1 where x > (" + Runaway + ")")));
    QTest::qWait(100);
    const auto written = other->call(Wire::Action::Execute, statementCall("insert into Big(x, t) values (0, 'b')"));
    ASSERT_TRUE(written);
    EXPECT_EQ(WireClient::status(*written), Wire::Status::Ok) << qPrintable(errorText(*written));

    const auto stopped = runaway->receive();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(WireClient::status(*stopped), Wire::Status::Error);
    EXPECT_EQ(errorText(*stopped), "The statement ran longer than 1 seconds and was stopped");
    // The connection goes on, and the update changed nothing.
    const auto reply = runaway->call(Wire::Action::Execute, statementCall("update Big set x = x where t = 'b'"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(WireClient::status(*reply), Wire::Status::Ok);
    EXPECT_EQ(SqliteDb(hub.dbPath).scalar("select sum(x) from Big").toInt(), 200000LL * 200001 / 2);
}

// One row of 2,000,000 characters against a pattern with a piece of
// 1,000,000 lists, which takes its length / 64 words for each character of
// the row (half a minute): the match asks the statement's stops as it goes,
// so the time limit and the client's close end it as they end any
// statement, and the desk's connection goes on.
TEST(HostileLoad, ALongRowsLikeEndsWithItsTimeLimitAndItsClient)
{
    Wire::Writer w;
    w.string(QStringLiteral("DPSQL"));
    w.string(QStringLiteral("select count(*) from Long where t like ?"));
    QString pattern = QStringLiteral("%");
    pattern += QStringLiteral("[ab]").repeated(1000000);
    pattern += QStringLiteral("c%");
    Wire::writeParams(w, {Value(pattern)});
    const QByteArray likeCall = w.take();
    auto longRow = [](const QString& dbPath) {
        SqliteDb(dbPath).exec("CREATE TABLE Long(t TEXT); INSERT INTO Long SELECT replace(hex(zeroblob(2000000)), '00', 'a')");
    };
    {
        LimitedHub hub({}, {{"StatementSeconds", 1}});
        longRow(hub.dbPath);
        auto desk = hub.desk();
        const auto stopped = desk->call(Wire::Action::Open, likeCall);
        ASSERT_TRUE(stopped);
        EXPECT_EQ(WireClient::status(*stopped), Wire::Status::Error);
        EXPECT_EQ(errorText(*stopped), "The statement ran longer than 1 seconds and was stopped");
        EXPECT_TRUE(desk->openQuery("select count(*) from Long where t like '%a'"));
    }
    LimitedHub hub({});
    longRow(hub.dbPath);
    {
        auto desk = hub.desk();
        desk->send(Wire::frame(true, std::uint8_t(Wire::Action::Open), likeCall));
        ASSERT_TRUE(QTest::qWaitFor([&] { return openHandles(hub.dbPath) > 0; }, 5000));
        QTest::qWait(200);
        desk->socket().abort();
    }
    EXPECT_TRUE(hub.rowsBecome(0, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return openHandles(hub.dbPath) == 0; }, 5000));
}

TEST(HostileLoad, LargeCallsShareOneMemoryBudgetAndPeersWithoutTheKeyTakeNone)
{
    TestDir dir;
    makeAccountSet(dir);
    ServerLimits limits;
    limits.callMemoryBytes = 1024 * 1024;
    auto authenticated = [&] { return authenticatedInterpreter(dir.path(), limits); };
    const QByteArray big = Wire::frame(true, std::uint8_t(Wire::Action::Execute),
                                       statementCall("select '" + QString(800 * 1024, u'a') + "'"));
    auto a = authenticated();
    auto b = authenticated();
    bool close = false;
    EXPECT_TRUE(a->feed(big.left(4096), &close).isEmpty());
    EXPECT_FALSE(close);
    EXPECT_EQ(RemoteCallInterpreter::callMemoryInUse(), big.size() - Wire::HeaderSize);

    // The second large call does not fit: refused, that connection closes.
    Wire::BlockReader reader;
    reader.append(b->feed(big.left(4096), &close));
    EXPECT_TRUE(close);
    Wire::Block refused;
    ASSERT_TRUE(reader.next(&refused));
    EXPECT_EQ(Wire::Status(std::uint8_t(refused.payload.at(0))), Wire::Status::Refused);
    b.reset();

    // The first completes and gives its share back.
    reader = Wire::BlockReader();
    reader.append(a->feed(big.mid(4096), &close));
    Wire::Block answered;
    ASSERT_TRUE(reader.next(&answered));
    EXPECT_EQ(Wire::Status(std::uint8_t(answered.payload.at(0))), Wire::Status::Ok);
    EXPECT_EQ(RemoteCallInterpreter::callMemoryInUse(), 0);

    // Without the key nothing over a few hundred bytes is read at all.
    RemoteCallInterpreter stranger(dir.path(), Key, limits);
    reader = Wire::BlockReader();
    reader.append(stranger.feed(big.left(4096), &close));
    EXPECT_TRUE(close);
    ASSERT_TRUE(reader.next(&refused));
    EXPECT_EQ(errorText(refused), "Invalid data packet");
    EXPECT_EQ(RemoteCallInterpreter::callMemoryInUse(), 0);
}

namespace {

// n operands joined by op, after head.
QString chainOf(const QString& head, const QString& operand, const QString& op, int n)
{
    QStringList parts(n, operand);
    return head + parts.join(op);
}

QByteArray isQueryCall(const QString& sql)
{
    Wire::Writer w;
    w.string(QStringLiteral("DPSQL"));
    w.string(sql);
    return w.take();
}

} // namespace

// Long chains of operators, sent as IsQuery and as Open, are refused before
// anything else is done with them, and the desk goes on; a desk that closes
// while its long text is being translated leaves its slot at once.
TEST(HostileLoad, LongCommandTextsAreAnsweredAtOnceAndAPeerClosingMidTranslationFreesItsSlot)
{
    LimitedHub hub({{"MaxConnections", 1}});
    const QString where = QStringLiteral("SELECT 1 AS a FROM Big WHERE ");
    const QString tooDeep = QStringLiteral("Jet SQL: expression tree is too large (maximum depth 1000)");
    struct Case {
        const char* what;
        QString text;
        QString answer;
    };
    const Case cases[] = {
        {"OR x 40,000", chainOf(where, "t = 'a'", " OR ", 40000), tooDeep},
        {"+ x 1,000,000", chainOf("SELECT ", "1", "+", 1000000), tooDeep},
        {"a list past the token limit", chainOf(where + "x IN (", "1", ",", JetSql::MaxTokens / 2 + 1) + ")",
         QStringLiteral("Jet SQL: the statement is too long (more than 250000 tokens)")},
    };
    auto desk = hub.desk();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [action, payload] : {std::pair{Wire::Action::IsQuery, isQueryCall(c.text)},
                                              std::pair{Wire::Action::Open, statementCall(c.text)}}) {
            const auto reply = desk->call(action, payload);
            ASSERT_TRUE(reply);
            EXPECT_EQ(WireClient::status(*reply), Wire::Status::Error);
            EXPECT_EQ(errorText(*reply), c.answer);
        }
        EXPECT_TRUE(desk->openQuery("select IIT from S_Sys"));
    }

    // The longest text a statement may be: the peer goes while it is translated.
    desk->send(Wire::frame(true, std::uint8_t(Wire::Action::IsQuery),
                           isQueryCall(chainOf("SELECT ", "t", " & ", JetSql::MaxTokens / 2 - 8) + " FROM Big")));
    while (desk->socket().bytesToWrite() > 0 && desk->socket().waitForBytesWritten(5000)) {
    }
    QTest::qWait(100);
    desk->socket().abort();
    desk.reset();
    EXPECT_TRUE(hub.rowsBecome(0, 5000));
    auto next = hub.desk();
    EXPECT_TRUE(next->openQuery("select IIT from S_Sys"));
}
