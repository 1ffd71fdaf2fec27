#pragma once
// TFrmBaseVIPAlter: members' birthdays in the coming days (by the solar or
// the lunar birth date) and cards expiring within 30 days. Stays on top,
// one at a time; opened by module 3006 and at start-up when VIPAlter is "true".
#include "ReminderWindow.h"

class TFrmBaseVIPAlter : public TFrmReminderBase {
    Q_OBJECT
public:
    explicit TFrmBaseVIPAlter(QWidget* parent = nullptr, Reminders::Today today = {});

    QCheckBox* bsSkinCheckRadioBox2; // birthdays by the solar date

    void RefreshReminders(int days);
    // The caption's tail: today in both calendars.
    static QString TodayText(const QDate& today);

protected:
    void showEvent(QShowEvent* e) override;
    void OpenRow(int page, qint64 autId) override;
    void RefreshLists() override;

private:
    void showTodayInCaption(const QDate& today);
    Reminders::Today m_today;
    QString m_captionBase; // the caption without today's tail, once shown
    bool m_shown = false;
};
