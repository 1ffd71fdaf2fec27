#pragma once
// Test servers for the desk tests (HubServer and AddressServiceThread in
// HubTestServer.h), each in its own thread:
//  - GarbageServer: answers every connection with bytes that are not a data block.
// DeskFolder: a desk program folder (TestDir) with its local files, the
// connection values pointing at a hub, golPub reset with a recording message sink.
#include "HubTestServer.h"
#include "TestDir.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class RemoteConnection;

// Another desk's own connection to the hub at 127.0.0.1:port, open.
std::unique_ptr<RemoteConnection> openOtherDesk(quint16 port);

class GarbageServer {
public:
    GarbageServer();
    ~GarbageServer();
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
