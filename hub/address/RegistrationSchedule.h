#pragma once
// When the server refreshes its address-service entry: a first registration
// once the guard holds (checked every 20 seconds), then one every minute while
// the guard holds. The guard is "the listening port is open, no maintenance
// dialog is open, no transfer runs and the saved account is complete".
//
// Both timers are injected so that tests drive the schedule with a clock of
// their own instead of waiting for it.
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

// A repeating timer.
class ScheduleTimer {
public:
    virtual ~ScheduleTimer() = default;
    virtual void start(std::chrono::milliseconds interval, std::function<void()> onTick) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};
using ScheduleTimerFactory = std::function<std::unique_ptr<ScheduleTimer>()>;

// QTimer-backed timers (the program's).
ScheduleTimerFactory qtScheduleTimers();

class RegistrationSchedule {
public:
    static constexpr std::chrono::milliseconds FirstInterval{20000};
    static constexpr std::chrono::milliseconds RefreshInterval{60000};

    RegistrationSchedule(ScheduleTimerFactory timers, std::function<bool()> guard, std::function<void()> registerNow);

    // Starts both timers (window creation).
    void start();
    void stop();
    // A registration asked for by the operator ("登陆"): it runs at once and
    // counts as the first, so the minute count starts from it.
    void registerAtOnce();

    bool firstDone() const { return !m_first->isActive(); }

private:
    void firstTick();
    void refreshTick();

    std::unique_ptr<ScheduleTimer> m_first;    // Timer1
    std::unique_ptr<ScheduleTimer> m_refresh;  // Timer3
    std::function<bool()> m_guard;
    std::function<void()> m_register;
};
