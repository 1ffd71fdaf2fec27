// Connection threads: the connection list, independent server objects, the
// thread cache, the idle time-out, disconnecting and the connection cap.
#include "ListenerTestSupport.h"

#include "AppInfo.h"

#include <gtest/gtest.h>

#include <memory>

using namespace listenertest;

namespace {
// Runs listeners on loopback ports and drives them with wire clients, checking the connection
// list, per-client server objects, thread reuse, idle closing, forced disconnects and the
// connection cap. LiveHub writes two port sections and loads them, which opens the listeners; its
// clients then connect to the first port. Clients and listeners share the test's event loop, so
// effects that arrive through events are polled with qWaitFor. Calls such as closeListener and
// removePort are held to more: their rows and file handles must be gone when they return.
struct LiveHub : Hub {
    quint16 port = freePort();
    explicit LiveHub(int timeout = 0, int cache = 10)
    {
        // The clock is set before loadPortSettings creates and opens the listeners, so it is in
        // place when the first connection starts its idle check.
        ports.setIdleClock(fastClock());
        // Two sections are written because writePorts promises one listener per section from two
        // sections up. The second port is not used by the tests; index 0 belongs to `port`.
        writePorts({port, freePort()}, timeout, cache);
        ports.loadPortSettings();
    }
    TSocketDispatcher* listener() { return ports.dispatcher(0); }
    std::unique_ptr<WireClient> connected() { return connectedClient(port); }
};

QString cell(PortList& ports, int row, int column)
{
    return ports.connectionModel()->index(row, column).data().toString();
}
} // namespace

TEST(ListenerConnections, EachClientGetsARowAndItsOwnServerObject)
{
    // Declared before hub so that it outlives the signal source: the lambda below holds it by
    // reference, and rows dropped while hub is destroyed may still emit.
    QStringList counts;
    LiveHub hub;
    QObject::connect(&hub.ports, &PortList::connectionCountChanged, [&](const QString& t) { counts << t; });
    auto a = hub.connected();
    auto b = hub.connected();
    ASSERT_TRUE(hub.rowsBecome(2));
    EXPECT_EQ(hub.ports.connectionCountText(), "2 current connections");
    EXPECT_EQ(counts.last(), "2 current connections");

    auto* model = hub.ports.connectionModel();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "端口");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "IP地址");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "机器名");
    EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), "活动时间");
    EXPECT_EQ(cell(hub.ports, 0, 0), QString::number(hub.port));
    EXPECT_EQ(cell(hub.ports, 0, 1), "127.0.0.1");
    EXPECT_EQ(cell(hub.ports, 0, 2), "(Not Shown)");
    // The time is that of the run, so the text is parsed for its format instead of being compared
    // with a fixed value.
    EXPECT_TRUE(QDateTime::fromString(cell(hub.ports, 0, 3), "yyyy-MM-dd HH:mm:ss").isValid());

    // One database connection per client's server object.
    EXPECT_TRUE(a->openQuery("select IIT from S_Sys"));
    EXPECT_TRUE(b->openQuery("select IIT from S_Sys"));
    // The connection of makeAccountSet ended with that function, so both handles belong to the two
    // server objects. One shared connection would show 1.
    EXPECT_EQ(openHandles(hub.dbPath), 2);

    // A broken block ends that connection only.
    a->send(QByteArray::fromHex("0000000000000000"));
    // The error block has to be read before waitClosed(), which throws away whatever bytes arrive
    // while it waits.
    const auto reply = a->receive();
    ASSERT_TRUE(reply.has_value());
    Wire::Reader r(reply->payload);
    EXPECT_EQ(Wire::Status(r.u8()), Wire::Status::Error);
    EXPECT_EQ(r.string(), "Invalid data packet");
    EXPECT_TRUE(a->waitClosed());
    ASSERT_TRUE(hub.rowsBecome(1));
    EXPECT_TRUE(b->openQuery("select IIT from S_Sys"));
    // In WAL mode SQLite keeps a closed connection's file handle while another
    // connection of the process holds the file, so freeing shows once both end.
    b->socket().abort();
    ASSERT_TRUE(hub.rowsBecome(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return openHandles(hub.dbPath) == 0; }, 5000));
}

TEST(ListenerConnections, AClientGoneMidCallEndsOnlyItsConnectionAndItsThreadIsReused)
{
    LiveHub hub;
    auto keep = hub.connected();
    {
        auto gone = hub.connected();
        ASSERT_TRUE(gone->openQuery("select IIT from S_Sys"));
        ASSERT_TRUE(hub.rowsBecome(2));
        // Half a call block, then the peer vanishes.
        QByteArray call = Wire::frame(true, std::uint8_t(Wire::Action::Execute), QByteArray(100, 'x'));
        // The frame carries a 100-byte payload, so 20 bytes leave the server holding an incomplete
        // block. send() flushes before abort() drops what is still buffered.
        gone->send(call.left(20));
        gone->socket().abort();
    }
    ASSERT_TRUE(hub.rowsBecome(1));
    // The cache size of 10 lets the finished connection's thread wait for another client instead
    // of ending.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub.listener()->idleThreadCount() == 1; }, 5000));
    // Zero although keep is still connected: it has sent no query yet, so it holds no handle on
    // the file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return openHandles(hub.dbPath) == 0; }, 5000));
    EXPECT_TRUE(keep->openQuery("select IIT from S_Sys"));

    // The next client is served by the cached thread.
    const int threads = hub.listener()->threadCount();
    auto next = hub.connected();
    EXPECT_TRUE(next->openQuery("select IIT from S_Sys"));
    // Both counts are needed to prove reuse. A new thread would raise the total and leave the idle
    // count at 1.
    EXPECT_EQ(hub.listener()->threadCount(), threads);
    EXPECT_EQ(hub.listener()->idleThreadCount(), 0);
}

TEST(ListenerConnections, WithoutAThreadCacheFinishedThreadsEnd)
{
    // Timeout 0 and cache 0: nothing closes by idling, and a thread has no cache to wait in once
    // its connection ends.
    LiveHub hub(0, 0);
    {
        auto c = hub.connected();
        ASSERT_TRUE(hub.rowsBecome(1));
        c->socket().disconnectFromHost();
    }
    ASSERT_TRUE(hub.rowsBecome(0));
    // The row can go before the thread has finished, so the thread count gets its own wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub.listener()->threadCount() == 0; }, 5000));
}

TEST(ListenerConnections, AnIdleConnectionIsClosedAfterTimeoutMinutesAndZeroNeverCloses)
{
    // With fastClock a timeout of 1 lasts 100 ms, polled every 20 ms, so the close comes well
    // inside the 10 seconds that waitClosed allows.
    LiveHub idle(1);
    auto c = idle.connected();
    ASSERT_TRUE(idle.rowsBecome(1));
    EXPECT_TRUE(c->waitClosed());
    EXPECT_TRUE(idle.rowsBecome(0));

    LiveHub noTimeout(0);
    auto d = noTimeout.connected();
    ASSERT_TRUE(noTimeout.rowsBecome(1));
    // qWait keeps the event loop turning, so a close by the server would reach d before
    // isConnected() is read. A plain sleep would hide it.
    QTest::qWait(500);   // five "minutes"
    EXPECT_TRUE(d->isConnected());
    EXPECT_TRUE(d->openQuery("select IIT from S_Sys"));
    EXPECT_EQ(noTimeout.ports.connectionCount(), 1);
}

TEST(ListenerConnections, ClosingAListenerEndsItsThreadsAndFreesTheirDatabaseConnections)
{
    LiveHub hub;
    auto a = hub.connected();
    auto b = hub.connected();
    ASSERT_TRUE(a->openQuery("select IIT from S_Sys"));
    ASSERT_TRUE(b->openQuery("select IIT from S_Sys"));
    ASSERT_TRUE(hub.rowsBecome(2));
    ASSERT_EQ(openHandles(hub.dbPath), 2);

    // Rows, threads and handles are read straight after this call, so it must finish the teardown
    // before it returns. The clients learn of the close through socket events, which is why they
    // are waited for.
    hub.listener()->closeListener();
    EXPECT_EQ(hub.ports.connectionCount(), 0);   // rows go before it returns
    EXPECT_EQ(hub.listener()->threadCount(), 0);
    EXPECT_EQ(openHandles(hub.dbPath), 0);
    EXPECT_TRUE(a->waitClosed());
    EXPECT_TRUE(b->waitClosed());

    // Reopened ("启动服务") it serves again.
    hub.ports.openSelected();
    auto c = hub.connected();
    EXPECT_TRUE(c->openQuery("select IIT from S_Sys"));
}

TEST(ListenerConnections, SaveWithClientsConnectedAsksAndNoLeavesEverythingUnchanged)
{
    LiveHub hub;
    auto c = hub.connected();
    ASSERT_TRUE(hub.rowsBecome(1));
    PortPage p = hub.ports.page();
    const quint16 other = freePort();
    p.portNo = QString::number(other);
    hub.ports.setPage(p);

    // A refused save leaves the old port open, its list text unchanged and the client still
    // served.
    hub.answer = false;
    EXPECT_FALSE(hub.ports.save());
    EXPECT_EQ(hub.questions,
              QStringList{"Cannot change settings when there are active connections. Kill connections?"});
    EXPECT_EQ(hub.listener()->port(), hub.port);
    EXPECT_TRUE(hub.listener()->isOpen());
    EXPECT_EQ(hub.ports.portTexts().at(0), QString::number(hub.port));
    EXPECT_TRUE(c->openQuery("select IIT from S_Sys"));
    EXPECT_EQ(hub.ports.connectionCount(), 1);

    // The edit is still pending on the page after the refusal, so this save applies it without
    // another setPage.
    hub.answer = true;
    EXPECT_TRUE(hub.ports.save());
    EXPECT_EQ(hub.ports.connectionCount(), 0);
    EXPECT_TRUE(c->waitClosed());
    EXPECT_EQ(hub.ports.portTexts().at(0), QString::number(other));
    WireClient again;
    EXPECT_TRUE(again.connectTo(other));
    EXPECT_TRUE(again.handshake());
}

TEST(ListenerConnections, DisconnectClosesTheChosenRowsAfterYes)
{
    LiveHub hub;
    auto a = hub.connected();
    auto b = hub.connected();
    ASSERT_TRUE(hub.rowsBecome(2));
    // The id is kept because row numbers shift when a row goes; rowOf gives -1 for an id that has
    // left the list.
    const quint64 firstId = hub.ports.connectionModel()->connection(0).id;

    hub.answer = false;
    EXPECT_FALSE(hub.ports.disconnectRows({0}));
    EXPECT_EQ(hub.questions, QStringList{"断开服务，可能会导致连接客户端引起应用出错，继续？"});
    // Gives a disconnect started in spite of the "no" time to reach the list. Counting at once
    // could pass too early.
    QTest::qWait(100);
    EXPECT_EQ(hub.ports.connectionCount(), 2);

    hub.answer = true;
    EXPECT_TRUE(hub.ports.disconnectRows({0}));
    ASSERT_TRUE(hub.rowsBecome(1));
    EXPECT_EQ(hub.ports.connectionModel()->rowOf(firstId), -1);
    // Which client holds row 0 is not assumed. If b was closed, the 2 seconds spent on a are long
    // enough for b's close to arrive, so b can do with a short wait.
    const bool aClosed = a->waitClosed(2000), bClosed = b->waitClosed(200);
    EXPECT_NE(aClosed, bClosed);   // exactly one of the two went
}

TEST(ListenerConnections, DesksOverTheCapAreRefusedAfterTheirHandshake)
{
    // A plain Hub, because LiveHub loads its ports in the constructor, before the cap could be
    // written to the section.
    Hub hub;
    const quint16 port = freePort();
    hub.writePorts({port, freePort()});
    hub.store.writeInt(RegKeys::SocketServer + "\\" + QString::number(port), "MaxConnections", 2);
    hub.ports.loadPortSettings();
    WireClient a, b, c;
    ASSERT_TRUE(a.connectTo(port) && a.handshake());
    ASSERT_TRUE(b.connectTo(port) && b.handshake());
    ASSERT_TRUE(c.connectTo(port));
    EXPECT_FALSE(c.handshake());   // refused "Too many connections" once the key is proven
    EXPECT_TRUE(c.waitClosed());
    // The refused client is counted here but has no row, so the list stays at the cap of 2.
    EXPECT_EQ(hub.ports.dispatcher(0)->refusedConnections(), 1);
    EXPECT_EQ(hub.ports.connectionCount(), 2);

    a.socket().disconnectFromHost();
    // The row must be gone before d connects, or d would still meet a full list. One row under a
    // cap of 2 leaves room for it.
    ASSERT_TRUE(hub.rowsBecome(1));
    WireClient d;
    EXPECT_TRUE(d.connectTo(port) && d.handshake());
}

TEST(ListenerConnections, HostNamesShowWhenSwitchedOn)
{
    LiveHub hub;
    auto c = hub.connected();
    ASSERT_TRUE(hub.rowsBecome(1));
    EXPECT_EQ(cell(hub.ports, 0, 2), "(Not Shown)");
    hub.ports.toggleShowHost();
    // The cell may be empty while the name is looked up. The name depends on the machine, so it is
    // compared with the placeholder and not with a fixed text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cell(hub.ports, 0, 2).isEmpty(); }, 10000));
    EXPECT_NE(cell(hub.ports, 0, 2), "(Not Shown)");
    hub.ports.toggleShowHost();
    EXPECT_EQ(cell(hub.ports, 0, 2), "(Not Shown)");
}

TEST(ListenerConnections, RemovingAPortWithLiveConnectionsDropsTheirRows)
{
    LiveHub hub;
    auto c = hub.connected();
    ASSERT_TRUE(c->openQuery("select IIT from S_Sys"));
    ASSERT_TRUE(hub.rowsBecome(1));
    // Acts on the selected port, which after loading is the first one, where c is connected.
    hub.ports.removePort();
    EXPECT_EQ(hub.ports.connectionCount(), 0);
    EXPECT_EQ(openHandles(hub.dbPath), 0);
    EXPECT_TRUE(c->waitClosed());
}

// "仅注册的机器": with the setting on, a connection creates the server object only
// while the class registration enables the socket transport; threads created
// after the switch use the new value.
TEST(ListenerConnections, RegisteredOnlyDecidesWhetherAnUnregisteredClassIsCreated)
{
    LiveHub hub(0, 0);   // no cached threads: every connection gets a new one
    // Has to follow the construction of hub, whose constructor registers the class as enabled.
    registerServerClass(false);
    // The client is local to the lambda, so its connection ends with the call and the next call
    // gets a new thread with the setting of that moment.
    const auto createObject = [&] {
        auto c = hub.connected();
        Wire::Writer w;
        w.string(HubInfo::ProgId);
        w.string(HubInfo::ClassId);
        const auto r = c->call(Wire::Action::CreateObject, w.take());
        return r && WireClient::status(*r) == Wire::Status::Ok;
    };
    ASSERT_TRUE(hub.ports.registeredOnly());
    EXPECT_FALSE(createObject());
    EXPECT_FALSE(hub.connected()->openQuery("select IIT from S_Sys"));

    hub.ports.toggleRegisteredOnly();
    EXPECT_TRUE(createObject());
    EXPECT_TRUE(hub.connected()->openQuery("select IIT from S_Sys"));

    hub.ports.toggleRegisteredOnly();
    // The check is on again, so this time creation succeeds through the registration and not
    // through the switch.
    registerServerClass(true);
    EXPECT_TRUE(createObject());
}
