#include "AddressRegistration.h"

AddressRegistration::AddressRegistration(std::function<bool()> portReady, ScheduleTimerFactory timers, QObject* parent)
    : QObject(parent)
    , m_portReady(std::move(portReady))
    , m_schedule(std::move(timers), [this] { return guard(); }, [this] { StartIPRegistration(); })
{
    connect(&m_worker, &VQEApp::registered, this, [this](const QString& text) {
        m_status = text;
        emit statusTextChanged(text);
    });
}

AddressRegistration::~AddressRegistration()
{
    stop();
}

void AddressRegistration::stop()
{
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
