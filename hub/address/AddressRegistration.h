#pragma once
// The server's registration at the address service: the schedule, the worker
// and the status text, without any widget, so the service mode runs it too.
// It always registers the saved account (ServerFBServer, ServerFBPWD,
// ServerFBCompany), never unsaved edits of the page.
#include "RegistrationSchedule.h"
#include "VQEApp.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class AddressRegistration : public QObject {
    Q_OBJECT
public:
    // portReady: the selected listening port is open, no maintenance dialog is
    // open and no transfer runs.
    AddressRegistration(std::function<bool()> portReady, ScheduleTimerFactory timers = qtScheduleTimers(),
                        QObject* parent = nullptr);
    ~AddressRegistration() override;

    void start() { m_schedule.start(); }
    // Stops the timers and waits for a registration in flight.
    void stop();

    // One registration with the saved account, unless it is incomplete or one
    // is running. True when one started.
    bool StartIPRegistration();
    // "登陆": the account was just saved; register at once, or right after the
    // registration in flight (which may carry the old values).
    void registerAtOnce();

    VQEApp& worker() { return m_worker; }
    const QString& statusText() const { return m_status; }

signals:
    void statusTextChanged(const QString& text);

private:
    bool guard() const;

    std::function<bool()> m_portReady;
    VQEApp m_worker;
    RegistrationSchedule m_schedule;
    QString m_status;
    bool m_again = false;   // "登陆" came while a registration was running
};
