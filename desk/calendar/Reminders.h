#pragma once
// What the reminder windows list, without widgets: birthdays in the coming
// days (by the solar birth date or by the lunar one), cards about to expire,
// and appointments due. A birthday window holds the (month, day) pairs from
// its first day's to its last day's in calendar order, so a 29 February or a
// lunar 30th that this year's calendar skips is listed on the day after it;
// the days are walked one by one, so a window across a year end or into a
// lunar leap month covers its own days and not the rest of the year. Every
// date travels as a statement parameter and covers whole days.
#include "Value.h"

#include <QDate>
#include <QString>
#include <functional>
#include <vector>

namespace Reminders {

struct MonthDay {
    int month = 0;
    int day = 0;
    bool operator==(const MonthDay&) const = default;
    auto operator<=>(const MonthDay&) const = default;
};

// The pairs from first to last in calendar order, both included.
struct MonthDayRange {
    MonthDay first;
    MonthDay last;
    bool operator==(const MonthDayRange&) const = default;
    bool contains(const MonthDay& md) const { return first <= md && md <= last; }
};

// Today's date, read at each use, so a window left open past midnight
// refreshes for the new day: the clock, or a fixed day or a clock of a test's.
class Today {
public:
    Today() = default;
    Today(const QDate& fixed) : m_fixed(fixed) {}
    Today(std::function<QDate()> clock) : m_clock(std::move(clock)) {}
    QDate operator()() const { return m_clock ? m_clock() : m_fixed.isValid() ? m_fixed : QDate::currentDate(); }

private:
    QDate m_fixed;
    std::function<QDate()> m_clock;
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

// The (month, day) ranges of today ... today + days: solar, or the lunar
// month and day of each day (leap flag ignored). Between two days in a row
// the range runs on, covering a pair the calendar skips (29 February in a
// common year, the 30th of a 29-day lunar month); where the pairs start
// again (a new year, a leap month) the range is closed at the end of the
// month it was in and a new one begins. Days outside the lunar table add
// nothing.
std::vector<MonthDayRange> birthdayWindow(const QDate& today, int days, bool solar);

// Cards whose birth date (solar: VIPBirthDate, lunar: VIPNBirthDate) falls in
// one of the window's ranges, whatever its year.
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
