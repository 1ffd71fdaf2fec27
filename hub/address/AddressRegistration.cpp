/*
 * Connects the registration schedule to the worker and keeps the last status text. A save during a
 * running registration sets m_again, and the `registered` handler then starts one more run, which
 * reads the account afresh.
 */
#include "AddressRegistration.h"

AddressRegistration::AddressRegistration(std::function<bool()> portReady, ScheduleTimerFactory timers, QObject* parent)
    : QObject(parent)
    , m_portReady(std::move(portReady))
    , m_schedule(std::move(timers), [this] { return guard(); }, [this] { StartIPRegistration(); })
{
    connect(&m_worker, &VQEApp::registered, this, [this](const QString& text) {
        m_status = text;
        emit statusTextChanged(text);
        if (m_again) {
            m_again = false;
            StartIPRegistration();
        }
    });
}

AddressRegistration::~AddressRegistration()
{
    stop();
}

void AddressRegistration::registerAtOnce()
{
    m_again = m_worker.isRunning();
    m_schedule.registerAtOnce();
}

void AddressRegistration::stop()
{
    // Cleared before the wait, so a result delivered late starts no further registration.
    m_again = false;
    m_schedule.stop();
    m_worker.waitForFinished();
}

bool AddressRegistration::guard() const
{
    return m_portReady() && readServerAccount().isComplete();
}

bool AddressRegistration::StartIPRegistration()
{
    return m_worker.start(readServerAccount());
}
