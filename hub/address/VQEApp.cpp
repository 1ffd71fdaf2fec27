/*
 * Runs the blocking refresh and lookup on a pool thread and hands the address back through the
 * future watcher, whose finished signal becomes registered.
 */
#include "VQEApp.h"

#include <QtConcurrent/QtConcurrentRun>

VQEApp::VQEApp(QObject* parent)
    : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<QString>::finished, this,
            [this] { emit registered(statusText(m_watcher.result())); });
}

VQEApp::~VQEApp()
{
    m_watcher.waitForFinished();
}

bool VQEApp::start(const ServerAccount& a)
{
    if (!a.isComplete() || m_watcher.isRunning())
        return false;
    // Copied, like the account, so the worker never reads a member that setService may change
    // meanwhile.
    const std::optional<VqeService> service = m_service;
    m_watcher.setFuture(QtConcurrent::run([a, service]() -> QString {
        if (service) {
            vqerefreshIP(*service, a.company, a.account, a.password);
            return vqegetIP(*service, a.company, a.account, a.password);
        }
        vqerefreshIP(a.company, a.account, a.password);
        return vqegetIP(a.company, a.account, a.password);
    }));
    return true;
}
