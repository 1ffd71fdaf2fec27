#pragma once
// Test-only stand-in for the listener: a QTcpServer on 127.0.0.1 (free port)
// whose every connection runs a RemoteCallInterpreter on a thread of its own.
#include "server/RemoteCallInterpreter.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class WireTestServer {
public:
    WireTestServer(QString folder, QByteArray key) : m_folder(std::move(folder)), m_key(std::move(key)) {}
    ~WireTestServer() { stop(); }

    quint16 start()
    {
        // Accepting runs on its own thread so the test thread can block in calls.
        m_acceptor = std::thread([this] {
            Acceptor server(this);
            server.listen(QHostAddress::LocalHost, 0);
            m_port = server.serverPort();
            while (!m_stop)
                server.waitForNewConnection(50);
        });
        while (m_port == 0)
            std::this_thread::yield();
        return m_port;
    }

    void stop()
    {
        m_stop = true;
        if (m_acceptor.joinable())
            m_acceptor.join();
        std::lock_guard lock(m_mutex);
        for (auto& t : m_threads)
            if (t.joinable())
                t.join();
        m_threads.clear();
    }

private:
    class Acceptor : public QTcpServer {
    public:
        explicit Acceptor(WireTestServer* owner) : m_owner(owner) {}

    protected:
        void incomingConnection(qintptr fd) override
        {
            std::lock_guard lock(m_owner->m_mutex);
            m_owner->m_threads.emplace_back([o = m_owner, fd] { o->serve(fd); });
        }

    private:
        WireTestServer* m_owner;
    };

    void serve(qintptr fd)
    {
        QTcpSocket socket;
        if (!socket.setSocketDescriptor(fd))
            return;
        // Replies are small and awaited: without this, Nagle's delay meets the peer's delayed ACK.
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        RemoteCallInterpreter interpreter(m_folder, m_key);
        // Blocks leave as they are made; a slow reader holds the server back
        // rather than letting its unsent bytes grow.
        interpreter.setOutput([&socket](const QByteArray& block) {
            socket.write(block);
            socket.flush();
            while (socket.bytesToWrite() > 4 * 1024 * 1024 && socket.state() == QAbstractSocket::ConnectedState)
                socket.waitForBytesWritten(1000);
        });
        while (!m_stop && socket.state() == QAbstractSocket::ConnectedState) {
            if (!socket.waitForReadyRead(50) && socket.bytesAvailable() == 0)
                continue;
            bool close = false;
            const QByteArray out = interpreter.feed(socket.readAll(), &close);
            if (!out.isEmpty())
                socket.write(out);
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) {
            }
            if (close) {
                socket.disconnectFromHost();
                if (socket.state() != QAbstractSocket::UnconnectedState)
                    socket.waitForDisconnected(1000);
                return;
            }
        }
    }

    QString m_folder;
    QByteArray m_key;
    std::thread m_acceptor;
    std::atomic<bool> m_stop{false};
    std::atomic<quint16> m_port{0};
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};
