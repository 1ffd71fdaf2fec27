/*
 * Scope guards that pause the ports, close the main connection or raise the dialog flag, and undo
 * it on every way out of the scope, exceptions included. A null pointer or empty function turns
 * the guard into a no-op.
 */
#include "MaintenanceHost.h"

#include "ErrorLog.h"

#include <exception>

PortsPaused::PortsPaused(ListenerControl* listeners)
    : m_listeners(listeners)
{
    if (m_listeners)
        m_ports = m_listeners->pauseAll();
}

PortsPaused::~PortsPaused()
{
    if (m_listeners)
        m_listeners->resume(m_ports);
}

MainConnectionClosed::MainConnectionClosed(MainConnection* con, QString errorLogPath)
    : m_con(con)
    , m_errorLogPath(std::move(errorLogPath))
{
    if (m_con)
        m_con->closeConnection();
}

MainConnectionClosed::~MainConnectionClosed()
{
    if (!m_con)
        return;
    // Destructors are noexcept by default, so an escaping exception would end the program.
    try {
        m_con->reopenConnection();
    } catch (const std::exception& e) {
        ErrorLog(m_errorLogPath, QStringLiteral("FDServer")).write(QString::fromUtf8(e.what()));
    }
}

DialogOpen::DialogOpen(std::function<void(bool)> setFlag)
    : m_setFlag(std::move(setFlag))
{
    if (m_setFlag)
        m_setFlag(true);
}

DialogOpen::~DialogOpen()
{
    if (m_setFlag)
        m_setFlag(false);
}
