/*
 * Runs test servers in threads of their own, so a test can make blocking calls to them.
 * ServerThread calls a factory inside the new thread, publishes the port, runs the event loop
 * until it is told to quit and then runs the cleanup. The hub and the address service each share a
 * holder between factory and cleanup, so the server object is both created and destroyed in the
 * thread that serves it.
 */
#include "HubTestServer.h"

#include "AddressService.h"
#include "Schema.h"
#include "SqliteDb.h"
#include "Template.h"
#include "listener/SocketDispatcher.h"

#include <QDir>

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
    // An exception leaving run() would end the process, so its text is kept and startAndWait()
    // throws it again in the starter's thread.
    try {
        m_port = m_make();
    } catch (const std::exception& e) {
        m_error = QString::fromUtf8(e.what());
    }
    // Tell the starter (it waits on started + the port).
    m_ready = true;
    if (m_error.isEmpty())
        exec();
    // This also runs after a failed make, where it releases a server that was created but could
    // not open.
    if (m_cleanup)
        m_cleanup();
}

void ServerThread::startAndWait()
{
    start();
    // run() sets m_ready after the port or the error text, so both can be read once this loop
    // ends.
    while (!m_ready)
        QThread::msleep(5);
    if (!m_error.isEmpty())
        throw std::runtime_error(m_error.toStdString());
}

void ServerThread::stop()
{
    if (isRunning()) {
        quit();
        // Returns after cleanup has run, so the server object is gone by then.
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
    {
        // As memberhub's start does for a set that has none yet.
        SqliteDb db(databasePath());
        Schema::ensureSetId(db);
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
    // For example, the first start asks for port 0 and is given 40001; m_port keeps that, and a
    // start after stop() asks for 40001 again.
    const quint16 wanted = m_port;   // a restart takes the same port
    // std::function needs copyable captures, which a bare unique_ptr is not; the shared holder
    // also lets both lambdas reach the same dispatcher.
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

void HubServer::restartAt(quint16 port)
{
    // Without the stop, start() would return early and leave the old port in service.
    stop();
    m_port = port;
    start();
}

void HubServer::stop()
{
    if (m_thread) {
        m_thread->stop();
        m_thread.reset();
    }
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
