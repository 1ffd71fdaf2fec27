#include "HubFixture.h"

#include "AddressService.h"
#include "DM.h"
#include "DeskHooks.h"
#include "FrmMain.h"
#include "IniFile.h"
#include "NetSettings.h"
#include "QuoletPublic.h"
#include "SettingsStore.h"
#include "listener/SocketDispatcher.h"
#include "SqliteDb.h"
#include "Template.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

// ---- ServerThread ------------------------------------------------------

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
    // Tell the starter (it waits on started + the port).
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

// ---- HubServer -----------------------------------------------------------

HubServer::HubServer(const std::function<void(SqliteDb&)>& prepare)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("Data"));
    Schema::buildTemplate(databasePath());
    if (prepare) {
        SqliteDb db(databasePath());
        prepare(db);
    }
    start();
}

HubServer::~HubServer()
{
    stop();
}

QString HubServer::databasePath() const
{
    return m_dir.filePath(QStringLiteral("Data/QXData.db"));
}

void HubServer::exec(const QString& sql)
{
    SqliteDb db(databasePath());
    db.exec(sql);
}

void HubServer::start()
{
    if (m_thread)
        return;
    const QString folder = m_dir.path();
    const quint16 wanted = m_port;   // a restart takes the same port
    auto dispatcher = std::make_shared<std::unique_ptr<TSocketDispatcher>>();
    m_thread = std::make_unique<ServerThread>(
        [dispatcher, folder, wanted] {
            *dispatcher = std::make_unique<TSocketDispatcher>(interpreterSessionFactory(folder, Key));
            (*dispatcher)->setPort(wanted);
            (*dispatcher)->open(QHostAddress::LocalHost);
            return (*dispatcher)->port();
        },
        [dispatcher] { dispatcher->reset(); });
    m_thread->startAndWait();
    m_port = m_thread->port();
}

void HubServer::stop()
{
    if (m_thread) {
        m_thread->stop();
        m_thread.reset();
    }
}

// ---- GarbageServer ----------------------------------------------------------

GarbageServer::GarbageServer()
{
    auto server = std::make_shared<std::unique_ptr<QTcpServer>>();
    m_thread = std::make_unique<ServerThread>(
        [server] {
            *server = std::make_unique<QTcpServer>();
            QTcpServer* s = server->get();
            QObject::connect(s, &QTcpServer::newConnection, s, [s] {
                while (QTcpSocket* c = s->nextPendingConnection()) {
                    c->setParent(s);
                    QObject::connect(c, &QTcpSocket::readyRead, c, [c] {
                        c->readAll();
                        c->write("HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                    });
                }
            });
            if (!s->listen(QHostAddress::LocalHost, 0))
                throw std::runtime_error("garbage server cannot listen");
            return s->serverPort();
        },
        [server] { server->reset(); });
    m_thread->startAndWait();
}

GarbageServer::~GarbageServer() = default;

quint16 GarbageServer::port() const
{
    return m_thread->port();
}

// ---- AddressServiceThread ---------------------------------------------------------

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

// ---- DeskFolder --------------------------------------------------------------------

DeskFolder::DeskFolder(bool withLocalFiles)
{
    ReleaseDM();
    ResetGolPub();
    DeskHooks::resetAll();
    TFrmMain::setSettingsRunner({});
    TFrmMain::setQuit([] {});
    TFrmMain::setCaptionEditorRunner({});

    if (withLocalFiles) {
        QDir(path()).mkpath(QStringLiteral("tmp"));
        QDir(path()).mkpath(QStringLiteral("Report"));
        Schema::buildTempDb(m_dir.file(QStringLiteral("tmp/Temp.db")));
        Schema::buildDitDb(m_dir.file(QStringLiteral("Report/dit.mdb")));
        QFile::copy(sourceDir() + QStringLiteral("/desk/files/language.ini"), m_dir.file(QStringLiteral("language.ini")));
        // The category list names of the shipped language.cs (other sections
        // stay out: captions are the design ones unless a test writes them).
        const QString categories = QStringLiteral("FrmBTypebsSkinTabControl1");
        const IniFile shipped(sourceDir() + QStringLiteral("/desk/files/language.cs"));
        IniFile local(m_dir.file(QStringLiteral("language.cs")));
        for (const QString& key : shipped.keys(categories))
            local.writeString(categories, key, shipped.readString(categories, key));
    }
    TQuoletPublic& pub = golPub();
    pub.AppDir = path();
    pub.setMessageSink([this](const QString& text, bool ask) {
        messages << text;
        return ask ? answer(text) : false;
    });
}

DeskFolder::~DeskFolder()
{
    ReleaseDM();
    ResetGolPub();
    DeskHooks::resetAll();
    TFrmMain::setSettingsRunner({});
    TFrmMain::setQuit({});
    TFrmMain::setCaptionEditorRunner({});
}

void DeskFolder::setNet(const QString& name, const QString& value)
{
    NetSettings::WriteNetSetting(name, value);
}

void DeskFolder::pointAt(quint16 port, const QString& mode)
{
    setNet(NetSettings::NetType, mode);
    setNet(NetSettings::Port, QString::number(port));
    setNet(QStringLiteral("QXoneFBServer"), QStringLiteral("127.0.0.1"));
    setNet(QStringLiteral("QXtwoFBServer"), QStringLiteral("127.0.0.1"));
    setNet(NetSettings::Key, QString::fromUtf8(HubServer::Key));
}

void DeskFolder::connect(quint16 port)
{
    RemoteConnection& con = DM().SocketCon;
    con.setHost(QStringLiteral("127.0.0.1"));
    con.setPort(port);
    con.setKey(HubServer::Key);
    con.open();
    DM().OpenDitCon(path());
}

QString DeskFolder::text(const QString& id)
{
    return IniFile(sourceDir() + QStringLiteral("/desk/files/language.ini")).readString(QStringLiteral("china"), id, id);
}

bool DeskFolder::shown(const QString& id) const
{
    const QString t = text(id);
    for (const QString& m : messages)
        if (m.startsWith(t))
            return true;
    return false;
}
