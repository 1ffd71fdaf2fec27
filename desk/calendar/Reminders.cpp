#include "Reminders.h"

#include "DateCn.h"
#include "members/MemberLookup.h"

#include <QStringList>
#include <algorithm>

namespace Reminders {

int daysAheadFromSetting(const QString& stored)
{
    bool ok = false;
    const int n = stored.trimmed().toInt(&ok);
    if (!ok)
        return DefaultDays;
    return std::clamp(n, MinDays, MaxDays);
}

std::vector<MonthDay> birthdayWindow(const QDate& today, int days, bool solar)
{
    std::vector<MonthDay> pairs;
    days = std::clamp(days, MinDays, MaxDays);
    for (int i = 0; i <= days; ++i) {
        const QDate d = today.addDays(i);
        MonthDay md;
        if (solar) {
            md = {d.month(), d.day()};
        } else {
            const unsigned p = DateCn::DateToLunarPacked(DateCn::toDeskDate(d));
            if (p == 0)
                continue;
            md = {DateCn::packedMonth(p), DateCn::packedDay(p)};
        }
        if (std::find(pairs.begin(), pairs.end(), md) == pairs.end())
            pairs.push_back(md);
    }
    return pairs;
}

Query birthdayQuery(const QDate& today, int days, bool solar)
{
    const QString column = solar ? QStringLiteral("VIPBirthDate") : QStringLiteral("VIPNBirthDate");
    const std::vector<MonthDay> pairs = birthdayWindow(today, days, solar);
    Query q;
    if (pairs.empty()) {
        q.sql = QStringLiteral("select %1 from P_VIP where 1<>1").arg(MemberLookup::CardColumns());
        return q;
    }
    QStringList marks;
    for (const MonthDay& md : pairs) {
        marks << QStringLiteral("?");
        q.params.emplace_back(md.month * 100 + md.day);
    }
    q.sql = QStringLiteral("select %1 from P_VIP where %2 is not null and Month(%2)*100+Day(%2) in (%3)")
                .arg(MemberLookup::CardColumns(), column, marks.join(QStringLiteral(",")));
    return q;
}

Query expiryQuery(const QDate& today)
{
    return {QStringLiteral("select %1 from P_VIP where isXQ=true and EndDate<?").arg(MemberLookup::CardColumns()),
            {Value(today.addDays(ExpiryDays + 1))}};
}

QString weekdayColumn(int dayOfWeek)
{
    static const char* const names[7] = {"Week1", "Week2", "Week3", "week4", "week5", "week6", "week7"};
    return dayOfWeek >= 1 && dayOfWeek <= 7 ? QString::fromLatin1(names[dayOfWeek - 1]) : QString();
}

Query dueAppointmentsQuery(const QDate& today, int days)
{
    days = std::clamp(days, MinDays, MaxDays);
    return {QStringLiteral("select %2 from P_VIPDate where (DType=0 and DDate>=? and DDate<?)"
                           " or (DType=2 and MDate=?) or (DType=1 and %1=true)")
                .arg(weekdayColumn(today.dayOfWeek()), MemberLookup::ColumnsWithoutPassword(QStringLiteral("P_VIPDate"))),
            {Value(today.addDays(1)), Value(today.addDays(days + 1)), Value(today.day())}};
}

} // namespace Reminders
