/*
 * Turns a day and a number of days ahead into select statements with their parameters; running
 * them is left to the caller. For birthdays, birthdayWindow first walks the days into month-day
 * ranges and birthdayQuery then makes one between condition of each range.
 */
#include "Reminders.h"

#include "DateCn.h"
#include "members/MemberLookup.h"

#include <QStringList>
#include <algorithm>

namespace Reminders {

// Text that is not a whole number gives the default, while a number out of range is clamped: "45"
// becomes 30 and "-2" becomes 0.
int daysAheadFromSetting(const QString& stored)
{
    bool ok = false;
    const int n = stored.trimmed().toInt(&ok);
    if (!ok)
        return DefaultDays;
    return std::clamp(n, MinDays, MaxDays);
}

namespace {

constexpr int kLastDayOfAnyMonth = 31;

// The (month, day) of a day, or {0, 0} outside the lunar table.
MonthDay monthDayOf(const QDate& d, bool solar)
{
    if (solar)
        return {d.month(), d.day()};
    const unsigned p = DateCn::DateToLunarPacked(DateCn::toDeskDate(d));
    if (p == 0)
        return {};
    return {DateCn::packedMonth(p), DateCn::packedDay(p)};
}

// Makes one number that sorts like the pair, so 29 February is 229. It must match the
// Month*100+Day expression in birthdayQuery.
int key(const MonthDay& md) { return md.month * 100 + md.day; }

} // namespace

// From 30 December with 3 days, solar, this gives 12-30 to 12-31 and 1-1 to 1-2.
std::vector<MonthDayRange> birthdayWindow(const QDate& today, int days, bool solar)
{
    std::vector<MonthDayRange> ranges;
    days = std::clamp(days, MinDays, MaxDays);
    bool open = false;
    for (int i = 0; i <= days; ++i) {
        const MonthDay md = monthDayOf(today.addDays(i), solar);
        // Ends the range without stretching it, so the next day found in the table starts a new
        // one.
        if (md.month == 0) {
            open = false;
            continue;
        }
        if (open && ranges.back().last < md) {
            ranges.back().last = md;
            continue;
        }
        if (open) // the pairs start again: close the month the range was in
            ranges.back().last.day = kLastDayOfAnyMonth;
        ranges.push_back({md, md});
        open = true;
    }
    return ranges;
}

Query birthdayQuery(const QDate& today, int days, bool solar)
{
    const QString column = solar ? QStringLiteral("VIPBirthDate") : QStringLiteral("VIPNBirthDate");
    const std::vector<MonthDayRange> ranges = birthdayWindow(today, days, solar);
    Query q;
    // A condition that is never true still returns the usual columns, just without rows.
    if (ranges.empty()) {
        q.sql = QStringLiteral("select %1 from P_VIP where 1<>1").arg(MemberLookup::CardColumns());
        return q;
    }
    const QString pair = QStringLiteral("Month(%1)*100+Day(%1)").arg(column);
    QStringList between;
    for (const MonthDayRange& r : ranges) {
        between << QStringLiteral("%1 between ? and ?").arg(pair);
        q.params.emplace_back(key(r.first));
        q.params.emplace_back(key(r.last));
    }
    q.sql = QStringLiteral("select %1 from P_VIP where %2 is not null and (%3)")
                .arg(MemberLookup::CardColumns(), column, between.join(QStringLiteral(" or ")));
    return q;
}

Query expiryQuery(const QDate& today)
{
    // The bound is exclusive and one day later, so any time on the last day counts: on 1 March it
    // is EndDate before 1 April.
    return {QStringLiteral("select %1 from P_VIP where isXQ=true and EndDate<?").arg(MemberLookup::CardColumns()),
            {Value(today.addDays(ExpiryDays + 1))}};
}

QString weekdayColumn(int dayOfWeek)
{
    static const char* const names[7] = {"Week1", "Week2", "Week3", "week4", "week5", "week6", "week7"};
    // Any other number gives an empty string, which would break the SQL it is put into.
    return dayOfWeek >= 1 && dayOfWeek <= 7 ? QString::fromLatin1(names[dayOfWeek - 1]) : QString();
}

Query dueAppointmentsQuery(const QDate& today, int days)
{
    days = std::clamp(days, MinDays, MaxDays);
    // The values must follow the order of the question marks. With days = 0 both DDate bounds are
    // tomorrow, so no one-time appointment matches.
    return {QStringLiteral("select %2 from P_VIPDate where (DType=0 and DDate>=? and DDate<?)"
                           " or (DType=2 and MDate=?) or (DType=1 and %1=true)")
                .arg(weekdayColumn(today.dayOfWeek()), MemberLookup::ColumnsWithoutPassword(QStringLiteral("P_VIPDate"))),
            {Value(today.addDays(1)), Value(today.addDays(days + 1)), Value(today.day())}};
}

} // namespace Reminders
