/*
 * Runs registrations from two repeating timers that start together. The first polls the guard
 * until it holds, registers and stops; from then on the refresh timer registers on each tick where
 * the guard holds. Whether the first timer is active is the only record of the current phase.
 */
#include "RegistrationSchedule.h"

#include <QTimer>

namespace {

class QtScheduleTimer final : public ScheduleTimer {
public:
    void start(std::chrono::milliseconds interval, std::function<void()> onTick) override
    {
        // start() is also used to restart a timer; without this, each restart would add another
        // callback per tick.
        QObject::disconnect(&m_timer, nullptr, nullptr, nullptr);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onTick));
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

ScheduleTimerFactory qtScheduleTimers()
{
    return [] { return std::make_unique<QtScheduleTimer>(); };
}

RegistrationSchedule::RegistrationSchedule(ScheduleTimerFactory timers, std::function<bool()> guard,
                                           std::function<void()> registerNow)
    : m_first(timers())
    , m_refresh(timers())
    , m_guard(std::move(guard))
    , m_register(std::move(registerNow))
{
}

void RegistrationSchedule::start()
{
    m_first->start(FirstInterval, [this] { firstTick(); });
    m_refresh->start(RefreshInterval, [this] { refreshTick(); });
}

void RegistrationSchedule::stop()
{
    m_first->stop();
    m_refresh->stop();
}

void RegistrationSchedule::registerAtOnce()
{
    // The guard is not asked on this path.
    m_first->stop();
    m_refresh->start(RefreshInterval, [this] { refreshTick(); });
    m_register();
}

void RegistrationSchedule::firstTick()
{
    // Example: a guard that first holds at 50 s is seen by the tick at 60 s, and the next refresh
    // follows at 120 s.
    if (!m_guard())
        return;
    m_first->stop();
    // The minute count starts from the first registration.
    m_refresh->start(RefreshInterval, [this] { refreshTick(); });
    m_register();
}

void RegistrationSchedule::refreshTick()
{
    // Until the first registration has run, the first timer owns the start.
    if (m_first->isActive() || !m_guard())
        return;
    m_register();
}
