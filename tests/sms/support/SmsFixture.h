#pragma once
// Test set-up of smsburst:
//  - HubServer: a real memberhub listener over a fresh account set, in its
//    own thread on 127.0.0.1 and a free port;
//  - AddressServiceThread: the small address service;
//  - SmsFolder: a program folder (Data/Mobile.db, Tmp/Temp.db, SMSSet.ini)
//    with the message box, dialog runner and program end recorded.
#include "TestDir.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class QDialog;
class SqliteDb;

class ServerThread : public QThread {
public:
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
    static inline const QByteArray Key = QByteArrayLiteral("sms-test-connection-key");
    explicit HubServer(const std::function<void(SqliteDb&)>& prepare = {});
    ~HubServer();
    quint16 port() const { return m_port; }
    QString databasePath() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServerThread> m_thread;
    quint16 m_port = 0;
};

class AddressServiceThread {
public:
    AddressServiceThread(const QString& company, const QString& account, const QString& password, const QString& address);
    ~AddressServiceThread();
    quint16 port() const;

private:
    std::unique_ptr<ServerThread> m_thread;
};

class SmsFolder {
public:
    struct Files {
        bool mobile = true;
        bool about = true;
        bool smsSet = true;
    };
    SmsFolder() : SmsFolder(Files{}) {}
    explicit SmsFolder(Files files);
    ~SmsFolder();

    QString path() const { return m_dir.path(); }
    TestDir& dir() { return m_dir; }
    void ini(const QString& section, const QString& key, const QString& value);
    void net(const QString& name, const QString& value, bool protect = false);
    void kv(const QString& name, const QString& value, bool protect = false);
    // Kind-0 values for a hub on 127.0.0.1 (mode One) and the key.
    void pointAt(quint16 port);

    QStringList messages;
    QStringList dialogs;   // window titles of the dialogs run
    int quits = 0;
    // Drives a dialog; the default closes it at once.
    std::function<int(QDialog&)> driver;
    std::function<bool(const QString&)> answer = [](const QString&) { return true; };

private:
    TestDir m_dir;
};

// A free TCP port with nothing listening on it.
quint16 closedPort();
