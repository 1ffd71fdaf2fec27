#pragma once
// TFrmCDate "万年历": a month calendar that shows each day's lunar date (and
// the lunar month on its first day), with the chosen day written out in both
// calendars. Built on the desk's own lunar converters; no web page needed.
#include "FrmBase.h"

#include <QDate>

class QCalendarWidget;
class QLabel;

class TFrmCDate : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmCDate(QWidget* parent = nullptr);

    QCalendarWidget* Calendar;
    QLabel* DayText;

    // The text under the calendar for a day.
    static QString DayDescription(const QDate& day);
    // The small lunar text in a day's cell: the month name on day 1, else the day name.
    static QString CellText(const QDate& day);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void showDay(const QDate& day);
};
