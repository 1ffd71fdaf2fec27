#pragma once
// TFrmBaseVIPDateAlter: appointments due today (weekly, monthly) and
// one-time ones in the coming days. Stays on top, one at a time; opened by
// module 2009 and at start-up when VIPDateAlter is "true".
#include "ReminderWindow.h"

class TFrmBaseVIPDateAlter : public TFrmReminderBase {
    Q_OBJECT
public:
    explicit TFrmBaseVIPDateAlter(QWidget* parent = nullptr, Reminders::Today today = {});

    void RefreshDueAppointments();

    // The appointment editor for an Aut_ID (installed with the editor).
    using AppointmentEditor = std::function<void(QWidget* owner, qint64 autId)>;
    static void setAppointmentEditor(AppointmentEditor editor);

protected:
    void OpenRow(int page, qint64 autId) override;
    void RefreshLists() override;

private:
    Reminders::Today m_today;
};
