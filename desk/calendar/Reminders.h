#pragma once
// What the reminder windows list, without widgets: birthdays in the coming
// days (by the solar birth date or by the lunar one), cards about to expire,
// and appointments due. The days of a birthday window are walked one by one,
// so a window across a year end or a lunar leap month holds exactly its own
// (month, day) pairs; every date travels as a statement parameter and covers
// whole days.
#include "Value.h"

#include <QDate>
#include <QString>
#include <vector>

namespace Reminders {

struct MonthDay {
    int month = 0;
    int day = 0;
    bool operator==(const MonthDay&) const = default;
};

struct Query {
    QString sql;
    std::vector<Value> params;
};

// Days ahead in the reminder windows: 0 to 30, 3 when nothing is stored.
constexpr int MinDays = 0;
constexpr int MaxDays = 30;
constexpr int DefaultDays = 3;
int daysAheadFromSetting(const QString& stored);

// Expiries look a fixed 30 days ahead.
constexpr int ExpiryDays = 30;

// The distinct (month, day) pairs of today ... today + days: solar, or the
// lunar month and day of each day (leap flag ignored). Days outside the
// lunar table add nothing.
std::vector<MonthDay> birthdayWindow(const QDate& today, int days, bool solar);

// Cards whose birth date (solar: VIPBirthDate, lunar: VIPNBirthDate) falls on
// one of the window's pairs, whatever its year (29 February included).
Query birthdayQuery(const QDate& today, int days, bool solar);

// Cards with an expiry date on or before today + 30 days (whole day), expired
// and stopped ones included.
Query expiryQuery(const QDate& today);

// Appointments due: one-time ones dated after today and on or before
// today + days; monthly ones on today's day of the month; weekly ones on
// today's weekday (Monday = 1).
Query dueAppointmentsQuery(const QDate& today, int days);

// The weekday column of P_VIPDate for Monday = 1 ... Sunday = 7.
QString weekdayColumn(int dayOfWeek);

} // namespace Reminders
