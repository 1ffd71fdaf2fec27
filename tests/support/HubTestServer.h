#pragma once
// Servers the desk and smsburst tests (and the benches built from their
// fixtures) start, each in its own thread (the programs' calls block the
// caller's thread while the server answers):
//  - ServerThread: runs a server made in the thread, with an event loop;
//  - HubServer: a real memberhub listener over a fresh account set built from
//    the template generator, on 127.0.0.1 and a free port;
//  - AddressServiceThread: the small address service.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class SqliteDb;

// Runs `make` in a new thread with an event loop; the object it returns
// lives there until stop().
class ServerThread : public QThread {
public:
    // make() returns the port the server listens on; cleanup() runs in the
    // thread before it ends.
    ServerThread(std::function<quint16()> make, std::function<void()> cleanup);
    ~ServerThread() override;
    quint16 port() const { return m_port; }
    void startAndWait();
    void stop();

protected:
    void run() override;

private:
    std::function<quint16()> m_make;
    std::function<void()> m_cleanup;
    std::atomic<quint16> m_port{0};
    std::atomic<bool> m_ready{false};
    QString m_error;
};

class HubServer {
public:
    static inline const QByteArray Key = QByteArrayLiteral("hub-test-connection-key");

    // Builds Data/QXData.db from the template; `prepare` may change it before serving.
    explicit HubServer(const std::function<void(SqliteDb&)>& prepare = {});
    ~HubServer();
    void start();
    void stop();
    // Serves from now on at `port` (another server's, stopped first).
    void restartAt(quint16 port);
    bool running() const { return m_thread != nullptr; }
    quint16 port() const { return m_port; }
    QString folder() const { return m_dir.path(); }
    QString databasePath() const;
    // Direct access to the account set (for checks and test rows).
    void exec(const QString& sql);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServerThread> m_thread;
    quint16 m_port = 0;
};

class AddressServiceThread {
public:
    // Registers (company, account, password) -> address before serving.
    AddressServiceThread(const QString& company, const QString& account, const QString& password,
                         const QString& address);
    ~AddressServiceThread();
    quint16 port() const;

private:
    std::unique_ptr<ServerThread> m_thread;
};
