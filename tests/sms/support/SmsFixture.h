#pragma once
// Test set-up of smsburst:
//  - HubServer, AddressServiceThread (HubTestServer.h);
//  - SmsFolder: a program folder (Data/Mobile.db, Tmp/Temp.db, SMSSet.ini)
//    with the message box, dialog runner and program end recorded.
#include "HubTestServer.h"
#include "TestDir.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QDialog;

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
    // The messages written to errorlog.ini (section SMSBurst), oldest first.
    QStringList errorLog();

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
