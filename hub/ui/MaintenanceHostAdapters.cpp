/*
 * Lets maintenance stop the listeners and release the account-set file through HubStartup, then
 * bring both back. pauseAll() returns the port numbers it closed, and resume() takes that list.
 */
#include "MaintenanceHostAdapters.h"

#include "HubStartup.h"
#include "listener/PortList.h"

QList<int> PortListControl::pauseAll()
{
    QList<int> open;
    PortList* ports = m_core.ports();
    for (int i = 0; ports && i < ports->count(); ++i) {
        TSocketDispatcher* d = ports->dispatcher(i);
        if (d->isOpen()) {
            open << d->port();
            d->closeListener();
        }
    }
    return open;
}

void PortListControl::resume(const QList<int>& openPorts)
{
    PortList* ports = m_core.ports();
    for (int i = 0; ports && i < ports->count(); ++i) {
        TSocketDispatcher* d = ports->dispatcher(i);
        // Listeners are matched by port number, not by position, so one that was closed before the
        // pause stays closed.
        if (openPorts.contains(d->port()))
            m_core.openDispatcher(d);
    }
}

void HubMainConnection::closeConnection()
{
    m_core.closeAccountSet();
}

void HubMainConnection::reopenConnection()
{
    m_core.reopenAccountSet();
}
