#pragma once
// Test servers for the desk tests, each in its own thread (the desk's calls
// block the test's thread while the server answers):
//  - HubServer: a real memberhub listener over a fresh account set built from
//    the template generator, on 127.0.0.1 and a free port;
//  - GarbageServer: answers every connection with bytes that are not a data block;
//  - AddressServiceThread: the small address service.
// DeskFolder: a desk program folder (TestDir) with its local files, the
// connection values pointing at a hub, golPub reset with a recording message sink.
#include "TestDir.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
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
    static inline const QByteArray Key = QByteArrayLiteral("desk-test-connection-key");

    // Builds Data/QXData.db from the template; `prepare` may change it before serving.
    explicit HubServer(const std::function<void(SqliteDb&)>& prepare = {});
    ~HubServer();
    void start();
    void stop();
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

class GarbageServer {
public:
    GarbageServer();
    ~GarbageServer();
    quint16 port() const;

private:
    std::unique_ptr<ServerThread> m_thread;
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

class DeskFolder {
public:
    // withLocalFiles: tmp/Temp.db and Report/dit.mdb from the generators,
    // and the shipped language.ini.
    explicit DeskFolder(bool withLocalFiles = true);
    ~DeskFolder();

    TestDir& dir() { return m_dir; }
    QString path() const { return m_dir.path(); }

    // Connection values: mode One at 127.0.0.1 and the port, and the key.
    void pointAt(quint16 port, const QString& mode = QStringLiteral("One"));
    void setNet(const QString& name, const QString& value);

    // Opens DM().SocketCon on the hub and DM().DBDitCon (QuoletPublic tests).
    void connect(quint16 port);

    // Every text shown through golPub's message box, in order.
    QStringList messages;
    // Answers of Yes/No questions (default: Yes).
    std::function<bool(const QString&)> answer = [](const QString&) { return true; };
    // Text of a message id in the shipped language.ini.
    static QString text(const QString& id);
    bool shown(const QString& id) const;

private:
    TestDir m_dir;
};
