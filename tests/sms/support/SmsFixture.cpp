/*
 * Prepares a program folder for smsburst tests and routes the program's user interface hooks into
 * the fixture object. The constructor builds the chosen files before it installs the hooks, and
 * the destructor replaces them with empty ones. Between the two, a test sets up the program
 * through the settings writers and reads the outcome from the recorded lists and the error log.
 */
#include "SmsFixture.h"

#include "IniFile.h"
#include "SettingsStore.h"
#include "SmsUi.h"
#include "Template.h"

#include <QDialog>
#include <QDir>
#include <QTcpServer>

SmsFolder::SmsFolder(Files files)
{
    if (files.mobile) {
        QDir(path()).mkpath(QStringLiteral("Data"));
        Schema::buildMobileDb(m_dir.file(QStringLiteral("Data/Mobile.db")));
    }
    if (files.about) {
        QDir(path()).mkpath(QStringLiteral("Tmp"));
        Schema::buildTempDb(m_dir.file(QStringLiteral("Tmp/Temp.db")));
    }
    if (files.smsSet)
        ini(QStringLiteral("DBType"), QStringLiteral("Type"), QStringLiteral("7"));
    // The text is recorded before answer runs. A message that asks nothing returns false without
    // consulting answer.
    SmsUi::setMessageSink([this](const QString& text, bool ask) {
        messages << text;
        return ask ? answer(text) : false;
    });
    // Without a driver the dialog is not run at all: its title is recorded and Rejected returned.
    SmsUi::setDialogRunner([this](QDialog& d) {
        dialogs << d.windowTitle();
        return driver ? driver(d) : int(QDialog::Rejected);
    });
    SmsUi::setQuit([this] { ++quits; });
}

SmsFolder::~SmsFolder()
{
    // The installed hooks capture this, so they must be gone before the members they write to are
    // destroyed.
    SmsUi::setMessageSink({});
    SmsUi::setDialogRunner({});
    SmsUi::setQuit({});
}

void SmsFolder::ini(const QString& section, const QString& key, const QString& value)
{
    IniFile(m_dir.file(QStringLiteral("SMSSet.ini"))).writeString(section, key, value);
}

void SmsFolder::net(const QString& name, const QString& value, bool protect)
{
    SettingsStore store = SettingsStore::machine();
    if (protect)
        store.writeProtected(RegKeys::Net, name, value);
    else
        store.writeString(RegKeys::Net, name, value);
}

void SmsFolder::kv(const QString& name, const QString& value, bool protect)
{
    SettingsStore store = SettingsStore::machine();
    if (protect)
        store.writeProtected(RegKeys::Kv, name, value);
    else
        store.writeString(RegKeys::Kv, name, value);
}

void SmsFolder::pointAt(quint16 port)
{
    net(QStringLiteral("QXNetType"), QStringLiteral("One"));
    net(QStringLiteral("QXFBPort"), QString::number(port));
    net(QStringLiteral("QXoneFBServer"), QStringLiteral("127.0.0.1"));
    // The key has to equal the one HubServer gives its session factory, and it goes through the
    // protected form of net.
    net(RegKeys::DeskKeyValue, QString::fromUtf8(HubServer::Key), true);
}

quint16 closedPort()
{
    // Port 0 lets the system pick a free port.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();   // closed again when s goes
}

QStringList SmsFolder::errorLog()
{
    const IniFile log(m_dir.file(QStringLiteral("errorlog.ini")));
    QStringList out;
    for (const QString& key : log.keys(QStringLiteral("SMSBurst")))
        out << log.readString(QStringLiteral("SMSBurst"), key);
    return out;
}
