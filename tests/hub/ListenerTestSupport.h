#pragma once
// Helpers of the listener tests: free ports, an account set, a raw wire
// client driven from the test's event loop (the listener accepts on the main
// thread, so a client must never block it), and open database handles.
#include "listener/PortList.h"
#include "server/RemoteCallInterpreter.h"
#include "server/ServerLimits.h"
#include "server/ServerRegistration.h"
#include "SqliteDb.h"
#include "TestDir.h"
#include "WireCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace listenertest {

inline const QByteArray Key = QByteArrayLiteral("listener-test-key");

inline quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A "minute" of the idle check lasts 100 ms here.
inline IdleClock fastClock()
{
    IdleClock c;
    c.minute = std::chrono::milliseconds(100);
    c.poll = std::chrono::milliseconds(20);
    return c;
}

// The Hello call's payload: the protocol version.
inline QByteArray helloPayload()
{
    Wire::Writer hello;
    hello.u16(Wire::ProtocolVersion);
    return hello.take();
}

// The Authenticate call's payload answering the challenge of a Hello reply
// (status, version, challenge) with a fresh nonce and the proof of `key`.
inline QByteArray authenticatePayload(const QByteArray& helloReply, const QByteArray& key)
{
    Wire::Reader rd(helloReply);
    rd.u8();
    rd.u16();
    const QByteArray challenge = rd.bytes();
    const QByteArray nonce = Wire::randomBytes(Wire::ChallengeSize);
    Wire::Writer auth;
    auth.bytes(nonce);
    auth.bytes(Wire::clientProof(key, challenge, nonce));
    return auth.take();
}

// An interpreter over the program folder that has passed the key handshake
// (fed directly, no socket).
inline std::unique_ptr<RemoteCallInterpreter> authenticatedInterpreter(const QString& folder, const ServerLimits& limits)
{
    auto in = std::make_unique<RemoteCallInterpreter>(folder, Key, limits);
    bool close = false;
    Wire::BlockReader reader;
    reader.append(in->feed(Wire::frame(true, 1, helloPayload()), &close));
    Wire::Block b;
    EXPECT_TRUE(reader.next(&b));
    in->feed(Wire::frame(true, 2, authenticatePayload(b.payload, Key)), &close);
    EXPECT_TRUE(in->authenticated());
    return in;
}

// <dir>/Data/QXData.db with the schema-kind row.
inline QString makeAccountSet(const TestDir& dir)
{
    QDir().mkpath(dir.file("Data"));
    const QString path = dir.file("Data/QXData.db");
    SqliteDb::Options o;
    o.create = true;
    SqliteDb db(path, o);
    db.exec("CREATE TABLE S_Sys(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, IIT INTEGER);"
            "INSERT INTO S_Sys(IIT) VALUES(6);");
    return path;
}

// How many handles this process holds on the file (one per live database connection).
inline int openHandles(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int n = 0;
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target)
            ++n;
    return n;
}

class WireClient {
public:
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        (void)QTest::qWaitFor(
            [&] {
                const auto st = m_socket.state();
                return st == QAbstractSocket::ConnectedState || st == QAbstractSocket::UnconnectedState;
            },
            5000);
        return m_socket.state() == QAbstractSocket::ConnectedState;
    }
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // The next result block, or nothing when the server closed the connection first.
    std::optional<Wire::Block> receive(int timeoutMs = 10000)
    {
        Wire::Block b;
        bool have = false;
        (void)QTest::qWaitFor(
            [&] {
                m_reader.append(m_socket.readAll());
                have = m_reader.next(&b);
                return have || m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        if (!have) {
            m_reader.append(m_socket.readAll());
            have = m_reader.next(&b);
        }
        return have ? std::optional<Wire::Block>(b) : std::nullopt;
    }
    std::optional<Wire::Block> call(Wire::Action a, const QByteArray& payload)
    {
        send(Wire::frame(true, std::uint8_t(a), payload));
        return receive();
    }
    static Wire::Status status(const Wire::Block& b) { return Wire::Status(std::uint8_t(b.payload.at(0))); }

    bool handshake(const QByteArray& key = Key)
    {
        auto r = call(Wire::Action::Hello, helloPayload());
        if (!r || status(*r) != Wire::Status::Ok)
            return false;
        r = call(Wire::Action::Authenticate, authenticatePayload(r->payload, key));
        return r && status(*r) == Wire::Status::Ok;
    }
    // Opens a row set on DPSQL; true when the server answered Ok.
    bool openQuery(const QString& sql)
    {
        Wire::Writer w;
        w.string(QStringLiteral("DPSQL"));
        w.string(sql);
        Wire::writeParams(w, {});
        const auto r = call(Wire::Action::Open, w.take());
        return r && status(*r) == Wire::Status::Ok;
    }
    bool waitClosed(int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                m_socket.readAll();
                return m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    Wire::BlockReader m_reader;
};

// A port list on 127.0.0.1 whose listeners serve the real interpreter over
// the test's account set.
// A client connected to `port` that has passed the handshake.
inline std::unique_ptr<WireClient> connectedClient(quint16 port)
{
    auto c = std::make_unique<WireClient>();
    EXPECT_TRUE(c->connectTo(port));
    EXPECT_TRUE(c->handshake());
    return c;
}

struct Hub {
    TestDir dir;
    QString dbPath = makeAccountSet(dir);
    SettingsStore store{dir.registryPath()};
    PortList ports{store, dir.path(), Key};
    QStringList questions;
    bool answer = true;

    Hub()
    {
        // As memberhub does at every start: the listeners serve only a class
        // registered for the socket transport ("仅注册的机器" is on by default).
        registerServerClass(true);
        ports.setListenAddress(QHostAddress::LocalHost);
        ports.setConfirm([this](const QString& q) {
            questions << q;
            return answer;
        });
    }
    // One numbered section per port (two or more sections: one listener each).
    void writePorts(const QList<quint16>& list, int timeout = 0, int cache = 10)
    {
        for (quint16 p : list) {
            const QString key = RegKeys::SocketServer + "\\" + QString::number(p);
            store.writeInt(key, "Port", p);
            store.writeInt(key, "ThreadCacheSize", cache);
            store.writeInt(key, "Timeout", timeout);
        }
        store.writeBool(RegKeys::SocketServer + "\\Settings", "ShowHost", false);
    }
    bool rowsBecome(int n, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return ports.connectionCount() == n; }, timeoutMs);
    }
};

} // namespace listenertest
