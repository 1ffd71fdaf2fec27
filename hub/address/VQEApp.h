#pragma once
// The registration worker: refreshes this server's entry at the address
// service (vqerefreshIP) and asks for the address now registered (vqegetIP),
// off the main thread so the window stays responsive. At most one
// registration runs at a time; each library call is bounded by the service's
// time bound, and the object waits for a running one when it is destroyed, so
// none outlives the program.
#include "NetValues.h"
#include "vqenet.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <optional>

class VQEApp : public QObject {
    Q_OBJECT
public:
    explicit VQEApp(QObject* parent = nullptr);
    ~VQEApp() override;

    // An explicit service (tests, tools); without it the settings store names it.
    void setService(std::optional<VqeService> service) { m_service = std::move(service); }

    // Starts one registration with these values. False (nothing started) when
    // a value is empty or a registration is still running.
    bool start(const ServerAccount& account);
    bool isRunning() const { return m_watcher.isRunning(); }
    void waitForFinished() { m_watcher.waitForFinished(); }

    // "[本地]" followed by the address.
    static QString statusText(const QString& address) { return QStringLiteral("[本地]") + address; }

signals:
    // On the main thread, when a registration ends: the status text.
    void registered(const QString& statusText);

private:
    QFutureWatcher<QString> m_watcher;
    std::optional<VqeService> m_service;
};
