#include "SmsFixture.h"

#include "AddressService.h"
#include "IniFile.h"
#include "SettingsStore.h"
#include "SmsUi.h"
#include "SqliteDb.h"
#include "Template.h"
#include "listener/SocketDispatcher.h"

#include <QDialog>
#include <QDir>
#include <QTcpServer>

#include <stdexcept>

ServerThread::ServerThread(std::function<quint16()> make, std::function<void()> cleanup)
    : m_make(std::move(make))
    , m_cleanup(std::move(cleanup))
{
}

ServerThread::~ServerThread()
{
    stop();
}

void ServerThread::run()
{
    try {
        m_port = m_make();
    } catch (const std::exception& e) {
        m_error = QString::fromUtf8(e.what());
    }
    m_ready = true;
    if (m_error.isEmpty())
        exec();
    if (m_cleanup)
        m_cleanup();
}

void ServerThread::startAndWait()
{
    start();
    while (!m_ready)
        QThread::msleep(5);
    if (!m_error.isEmpty())
        throw std::runtime_error(m_error.toStdString());
}

void ServerThread::stop()
{
    if (isRunning()) {
        quit();
        wait();
    }
}

HubServer::HubServer(const std::function<void(SqliteDb&)>& prepare)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("Data"));
    Schema::buildTemplate(databasePath());
    if (prepare) {
        SqliteDb db(databasePath());
        prepare(db);
    }
    const QString folder = m_dir.path();
    auto dispatcher = std::make_shared<std::unique_ptr<TSocketDispatcher>>();
    m_thread = std::make_unique<ServerThread>(
        [dispatcher, folder] {
            *dispatcher = std::make_unique<TSocketDispatcher>(interpreterSessionFactory(folder, Key));
            (*dispatcher)->setPort(0);
            (*dispatcher)->open(QHostAddress::LocalHost);
            return (*dispatcher)->port();
        },
        [dispatcher] { dispatcher->reset(); });
    m_thread->startAndWait();
    m_port = m_thread->port();
}

HubServer::~HubServer()
{
    m_thread->stop();
}

QString HubServer::databasePath() const
{
    return m_dir.filePath(QStringLiteral("Data/QXData.db"));
}

AddressServiceThread::AddressServiceThread(const QString& company, const QString& account, const QString& password,
                                           const QString& address)
{
    auto service = std::make_shared<std::unique_ptr<AddressService>>();
    m_thread = std::make_unique<ServerThread>(
        [=] {
            *service = std::make_unique<AddressService>();
            (*service)->refresh(company, account, password, address);
            (*service)->listen(QHostAddress::LocalHost, 0);
            return (*service)->port();
        },
        [service] { service->reset(); });
    m_thread->startAndWait();
}

AddressServiceThread::~AddressServiceThread() = default;

quint16 AddressServiceThread::port() const
{
    return m_thread->port();
}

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
    SmsUi::setMessageSink([this](const QString& text, bool ask) {
        messages << text;
        return ask ? answer(text) : false;
    });
    SmsUi::setDialogRunner([this](QDialog& d) {
        dialogs << d.windowTitle();
        return driver ? driver(d) : int(QDialog::Rejected);
    });
    SmsUi::setQuit([this] { ++quits; });
}

SmsFolder::~SmsFolder()
{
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
    net(RegKeys::DeskKeyValue, QString::fromUtf8(HubServer::Key), true);
}

quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();   // closed again when s goes
}
