// A long row set read off the window's thread over a real memberhub: its
// first rows at once, the rest as they are decoded, told to the window in
// order and once ended; a statement failing part way voids the rows; where
// no second connection can be had the rows come on the window's own; a set
// refreshed, emptied or destroyed while its reader still decodes lets that
// reader go and leaves the window's connection answering; rows asked for
// ahead of the window are taken by its open, or let go by another one; a
// set whose connection is down fails at once.
#include "ClientDataSet.h"
#include "DM.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "support/HubFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int Members = 30000;

const QString Rows = QStringLiteral("select P_VIP, VIPName, VIPType, VIPMoney from P_VIP");
// Fails on a row two thirds of the way, blocks of rows having gone before
// (a row is some 200 bytes): the square root of a negative number.
const QString FailsPartWay =
    QStringLiteral("select P_VIP, String(200, 'x') as Pad, Sqr(20000 - Aut_ID) as X from P_VIP");

struct Arrivals {
    int rows = 0;
    int complete = 0;
    int failed = 0;
    QString error;
    ClientDataSet::ArrivalHandler handler()
    {
        return [this](ClientDataSet::Arrival a, const QString& e) {
            if (a == ClientDataSet::Arrival::Rows)
                ++rows;
            else if (a == ClientDataSet::Arrival::Complete)
                ++complete;
            else {
                ++failed;
                error = e;
            }
        };
    }
    bool ended() const { return complete + failed > 0; }
};

class RowFetchHub : public ::testing::Test {
protected:
    RowFetchHub()
        : hub([](SqliteDb& db) {
            db.exec(QStringLiteral("with recursive s(i) as (select 1 union all select i + 1 from s where i < %1) "
                                   "insert into P_VIP (P_VIP, VIPName, VIPType, VIPMoney) "
                                   "select printf('M%06d', i), '会员' || i, "
                                   "case i % 3 when 0 then '储值卡' when 1 then '计次卡' else '积分卡' end, i % 100 "
                                   "from s")
                        .arg(Members));
        })
    {
        hub.start();
        desk.connect(hub.port());
    }
    // The window's connection still answers, in step.
    static void expectConnectionAnswers()
    {
        ClientDataSet count = DM().NewDataSet();
        count.open(QStringLiteral("select count(*) as N from P_VIP where VIPType = ?"), {Value(QStringLiteral("计次卡"))});
        EXPECT_EQ(count.value(0, QStringLiteral("N")).toInt(), Members / 3);
    }
    static void expectEveryMember(ClientDataSet& ds)
    {
        ds.showArrived();
        ASSERT_EQ(ds.recordCount(), Members);
        for (int r = 0; r < Members; r += 997)
            ASSERT_EQ(ds.value(r, QStringLiteral("P_VIP")).toString(), QStringLiteral("M%1").arg(r + 1, 6, 10, QLatin1Char('0')));
        EXPECT_EQ(ds.value(Members - 1, QStringLiteral("VIPName")).toString(), QStringLiteral("会员%1").arg(Members));
    }
    HubServer hub;
    DeskFolder desk;
};

bool waitFor(const Arrivals& a)
{
    return QTest::qWaitFor([&] { return a.ended(); }, 20000);
}

} // namespace

TEST_F(RowFetchHub, RowsComeOffTheWindowThreadInOrder)
{
    // While the rows come: nothing (they arrive through the event loop), all
    // asked for at once (print, export, locate), the set refreshed.
    for (const char* meanwhile : {"nothing", "all at once", "refreshed"}) {
        SCOPED_TRACE(meanwhile);
        const std::string what = meanwhile;
        ClientDataSet ds = DM().NewDataSet(QStringLiteral("PBBL"));
        Arrivals replaced, a;
        if (what == "refreshed") {
            ds.openInParts(Rows, {}, replaced.handler());
            ASSERT_TRUE(ds.fetching());
        }
        ds.openInParts(Rows, {}, a.handler());
        ASSERT_TRUE(ds.fetching());
        EXPECT_FALSE(DM().SocketCon.readingRows());  // the window's connection stays free
        EXPECT_GT(ds.recordCount(), 0);
        EXPECT_LT(ds.recordCount(), Members);
        if (what == "all at once") {
            ds.fetchAll();
            EXPECT_FALSE(ds.fetching());
        }
        ASSERT_TRUE(waitFor(a));
        EXPECT_EQ(a.complete, 1);
        EXPECT_EQ(a.failed, 0);
        EXPECT_FALSE(ds.fetching());
        expectEveryMember(ds);
        // Nothing more is told once it ended, nor of the fetch it replaced.
        QTest::qWait(20);
        EXPECT_EQ(a.complete, 1);
        EXPECT_FALSE(replaced.ended());
    }
    expectConnectionAnswers();
}

TEST_F(RowFetchHub, AStatementFailingPartWayVoidsTheRows)
{
    ClientDataSet ds = DM().NewDataSet(QStringLiteral("PBBL"));
    Arrivals a;
    ds.openInParts(FailsPartWay, {}, a.handler());
    ASSERT_TRUE(ds.fetching());
    ASSERT_TRUE(waitFor(a));
    EXPECT_EQ(a.failed, 1);
    EXPECT_EQ(a.complete, 0);
    EXPECT_FALSE(a.error.isEmpty());
    EXPECT_FALSE(ds.isOpen());
    EXPECT_EQ(ds.recordCount(), 0);
    EXPECT_FALSE(ds.fetching());
    // The set opens again as before.
    ds.open(Rows);
    EXPECT_EQ(ds.recordCount(), Members);
    expectConnectionAnswers();
}

// A hub with no slot for a second connection (here: nothing listens where
// the sibling would go) still gives the rows, on the window's connection.
TEST_F(RowFetchHub, WithoutASecondConnectionTheRowsComeOnTheWindowsOwn)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 nowhere = closed.serverPort();
    closed.close();
    RemoteConnection& conn = DM().SocketCon;
    const quint16 port = conn.port();
    conn.setPort(nowhere);
    struct Restore {
        RemoteConnection& c;
        quint16 p;
        ~Restore() { c.setPort(p); }
    } restore{conn, port};

    ClientDataSet ds = DM().NewDataSet(QStringLiteral("PBBL"));
    Arrivals a;
    ds.openInParts(Rows, {}, a.handler());
    EXPECT_TRUE(ds.fetching());
    EXPECT_TRUE(conn.readingRows());
    ASSERT_TRUE(waitFor(a));
    EXPECT_EQ(a.complete, 1);
    expectEveryMember(ds);
    expectConnectionAnswers();
}

// The connections the server holds open on its port now, as the system lists them.
static int serverConnections(quint16 port)
{
    int n = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            // local address "ADDR:PORT" (hex), remote address, state (01: established)
            if (cols.size() > 3 && cols[3] == "01" && cols[1].endsWith(':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0')))
                ++n;
        }
    }
    return n;
}

// Many lists opened at once on one window's connection, each with more rows
// than its reader holds untaken: they hold a few second connections of the
// server's port at most, the other lists read on the window's own, and every
// list gets all its rows.
TEST_F(RowFetchHub, ManyListsHoldAFewSecondConnectionsAtMost)
{
    const QString wide = QStringLiteral("select P_VIP, String(500, 'x') & P_VIP as Pad from P_VIP");
    constexpr int Lists = RemoteConnection::MaxSiblings + 3;
    std::vector<std::unique_ptr<ClientDataSet>> lists;
    std::vector<Arrivals> arrivals(Lists);
    for (int i = 0; i < Lists; ++i) {
        lists.push_back(std::make_unique<ClientDataSet>(DM().NewDataSet(QStringLiteral("PBBL"))));
        lists.back()->openInParts(wide, {}, arrivals[std::size_t(i)].handler());
    }
    EXPECT_LE(serverConnections(hub.port()), 1 + RemoteConnection::MaxSiblings);
    for (int i = 0; i < Lists; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(lists[std::size_t(i)]->fetching() ? waitFor(arrivals[std::size_t(i)]) : true);
        lists[std::size_t(i)]->showArrived();
        EXPECT_EQ(lists[std::size_t(i)]->recordCount(), Members);
    }
    lists.clear();
    expectConnectionAnswers();
}

TEST_F(RowFetchHub, ASetGoneOrEmptiedWhileItsReaderDecodesLetsItGo)
{
    for (int round = 0; round < 3; ++round) {
        Arrivals a;
        {
            ClientDataSet ds = DM().NewDataSet(QStringLiteral("PBBL"));
            ds.openInParts(Rows, {}, a.handler());
            ASSERT_TRUE(ds.fetching());
            if (round == 1)
                ds.close();
            if (round == 2) {
                ds.open(QStringLiteral("select P_VIP from P_VIP where P_VIP = ?"), {Value(QStringLiteral("M000007"))});
                EXPECT_EQ(ds.recordCount(), 1);
            }
        }
        QTest::qWait(20);
        EXPECT_FALSE(a.ended());
        expectConnectionAnswers();
    }
}

TEST_F(RowFetchHub, RowsAskedForAheadAreTakenByTheirOpenOrLetGo)
{
    ClientDataSet ds = DM().NewDataSet(QStringLiteral("PBBL"));
    // Asked for ahead, then opened: what came is taken.
    ds.prefetch(Rows, {});
    QTest::qWait(50);
    Arrivals a;
    ds.openInParts(Rows, {}, a.handler());
    ASSERT_TRUE(waitFor(a));
    EXPECT_EQ(a.complete, 1);
    expectEveryMember(ds);

    // Asked for ahead with another text: let go, the open reads its own rows.
    ds.close();
    ds.prefetch(FailsPartWay, {});
    QTest::qWait(50);
    Arrivals b;
    ds.openInParts(Rows, {}, b.handler());
    ASSERT_TRUE(waitFor(b));
    EXPECT_EQ(b.complete, 1);
    EXPECT_EQ(ds.fields().size(), 4u);  // the rows of Rows, not of the text asked for ahead
    expectEveryMember(ds);

    // Asked for ahead, then the set is gone before it opened.
    {
        ClientDataSet ahead = DM().NewDataSet(QStringLiteral("PBBL"));
        ahead.prefetch(Rows, {});
    }
    expectConnectionAnswers();
}

// A set whose connection is down says so at once, as before, rather than
// waiting on a second connection; opened again it reads off the thread.
TEST_F(RowFetchHub, ADroppedConnectionFailsAtOnce)
{
    ClientDataSet ds = DM().NewDataSet(QStringLiteral("PBBL"));
    DM().SocketCon.close();
    ds.prefetch(Rows, {});
    Arrivals a;
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(ds.openInParts(Rows, {}, a.handler()), RemoteError);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_FALSE(ds.fetching());
    DM().SocketCon.open();
    ds.openInParts(Rows, {}, a.handler());
    EXPECT_FALSE(DM().SocketCon.readingRows());
    ASSERT_TRUE(waitFor(a));
    expectEveryMember(ds);
}
