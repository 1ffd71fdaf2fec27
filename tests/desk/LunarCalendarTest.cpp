// The lunar converters against ICU's Chinese calendar on every day of their
// ranges, and the dates the desk's reminders were written around.
#include "calendar/DateCn.h"

#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>

#include <memory>

using namespace DateCn;

namespace {

struct IcuLunar {
    int year, month, day;
    bool leap;
};

class IcuChinese {
public:
    IcuChinese()
    {
        UErrorCode st = U_ZERO_ERROR;
        m_cal.reset(icu::Calendar::createInstance(icu::TimeZone::createTimeZone("Asia/Shanghai"),
                                                  icu::Locale("zh_CN@calendar=chinese"), st));
        m_greg = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone("Asia/Shanghai"), st);
        EXPECT_TRUE(U_SUCCESS(st));
    }
    IcuLunar of(const QDate& d)
    {
        UErrorCode st = U_ZERO_ERROR;
        m_greg->clear();
        m_greg->set(d.year(), d.month() - 1, d.day(), 12, 0, 0);
        m_cal->setTime(m_greg->getTime(st), st);
        IcuLunar l{m_cal->get(UCAL_EXTENDED_YEAR, st) - 2637, m_cal->get(UCAL_MONTH, st) + 1,
                   m_cal->get(UCAL_DATE, st), m_cal->get(UCAL_IS_LEAP_MONTH, st) != 0};
        EXPECT_TRUE(U_SUCCESS(st));
        return l;
    }

private:
    std::unique_ptr<icu::Calendar> m_cal;
    std::unique_ptr<icu::GregorianCalendar> m_greg;
};

double day(int y, int m, int d) { return toDeskDate(QDate(y, m, d)); }

} // namespace

TEST(LunarCalendar, ConverterAMatchesIcuOnEveryDayOf1901To2050)
{
    IcuChinese icu;
    int mismatches = 0;
    for (QDate d(1901, 1, 1); d <= QDate(2050, 12, 31); d = d.addDays(1)) {
        const IcuLunar l = icu.of(d);
        const int want = (l.leap ? -1 : 1) * (l.month * 100 + l.day);
        const int got = GetLunarMonthDay(toDeskDate(d));
        if (got != want && ++mismatches <= 10)
            ADD_FAILURE() << d.toString(Qt::ISODate).toStdString() << ": " << got << " ICU " << want;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(LunarCalendar, ConverterBMatchesIcuOnEveryDayOfItsRange)
{
    IcuChinese icu;
    int mismatches = 0;
    QDate d(1990, 1, 27);
    for (; d <= QDate(2052, 1, 1); d = d.addDays(1)) {
        const IcuLunar l = icu.of(d);
        if (l.year > 2050)
            break;
        const unsigned p = DateToLunarPacked(toDeskDate(d));
        const bool ok = packedYear(p) == l.year && packedMonth(p) == l.month && packedDay(p) == l.day
            && IsLunarLeap(p) == l.leap;
        if (!ok && ++mismatches <= 10)
            ADD_FAILURE() << d.toString(Qt::ISODate).toStdString() << ": " << packedYear(p) << "-"
                          << packedMonth(p) << "-" << packedDay(p) << (IsLunarLeap(p) ? " leap" : "")
                          << " ICU " << l.year << "-" << l.month << "-" << l.day << (l.leap ? " leap" : "");
    }
    EXPECT_EQ(mismatches, 0);
    // The first day after lunar 2050 is outside the table.
    EXPECT_EQ(d, QDate(2051, 2, 11));
    EXPECT_EQ(DateToLunarPacked(toDeskDate(d)), 0u);
    EXPECT_EQ(DateToLunarPacked(toDeskDate(d.addDays(-1))), 2050u * 512 + 12 * 32 + 29);
}

TEST(LunarCalendar, KnownDatesAndNames)
{
    struct Case {
        int y, m, d, monthDay;
    } cases[] = {
        {1901, 1, 1, 1111}, {1901, 1, 20, 1201}, {2023, 1, 22, 101}, {2023, 3, 21, 230}, {2023, 3, 22, -201},
        {2023, 4, 19, -229}, {2023, 4, 20, 301}, {2024, 2, 10, 101}, {2024, 2, 8, 1229}, {2025, 1, 29, 101},
        {2025, 7, 25, -601}, {2026, 2, 17, 101}, {2050, 12, 31, 1118},
        // 1 January inside a leap eleventh month
        {2034, 1, 1, -1111},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetLunarMonthDay(day(c.y, c.m, c.d)), c.monthDay) << c.y << "-" << c.m << "-" << c.d;

    EXPECT_EQ(DateToLunarPacked(day(1990, 1, 27)), 1018913u);
    EXPECT_EQ(DateToLunarPacked(day(1990, 1, 26)), 0u);
    const unsigned leap2023 = DateToLunarPacked(day(2023, 3, 22));
    EXPECT_EQ(packedYear(leap2023), 2023);
    EXPECT_EQ(packedMonth(leap2023), 2);
    EXPECT_EQ(packedDay(leap2023), 1);
    EXPECT_TRUE(IsLunarLeap(leap2023));
    const unsigned leap2025 = DateToLunarPacked(day(2025, 7, 25));
    EXPECT_EQ(packedMonth(leap2025), 6);
    EXPECT_TRUE(IsLunarLeap(leap2025));
    const unsigned end = DateToLunarPacked(day(2050, 12, 31));
    EXPECT_EQ(packedYear(end), 2050);
    EXPECT_EQ(packedMonth(end), 11);
    EXPECT_EQ(packedDay(end), 18);

    EXPECT_EQ(GetLunarDateStr(day(2024, 2, 10)), "2024-01-01");
    EXPECT_EQ(GetLunarDateStr(day(2023, 3, 22)), "2023-02-01");
    EXPECT_EQ(GetLunarDateStr(day(2023, 2, 20)), "2023-02-01");
    EXPECT_EQ(GetLunarDateStr(day(1990, 1, 1)), "输入越界");
    EXPECT_EQ(GetLunarDateText(day(2023, 3, 22)), "闰二月初一");
    EXPECT_EQ(GetLunarDateText(day(2024, 9, 17)), "八月十五");
    EXPECT_EQ(GetLunarDateText(day(2024, 2, 8)), "蜡月廿九");
    EXPECT_EQ(GetLunarDateText(day(2024, 1, 11)), "蜡月初一");
    EXPECT_EQ(GetLunarDayName(day(2024, 3, 10)), "初一");

    EXPECT_EQ(FormatLunarNumber(0, 1), "");
    EXPECT_EQ(FormatLunarNumber(7, 2), "07");
    EXPECT_EQ(FormatLunarNumber(12, 3), "12");
    EXPECT_EQ(GetDayOfYear(day(2024, 12, 31)), 366);
    EXPECT_EQ(GetDayOfYear(day(2023, 3, 1)), 60);
}

TEST(LunarCalendar, OutsideTheTablesIsEmptyNeverOutOfRange)
{
    for (double d : {day(1900, 12, 31), day(2051, 1, 1), day(1800, 1, 1), day(9999, 12, 31), -1e6, 1e7}) {
        EXPECT_EQ(GetLunarMonthDay(d), 0);
        EXPECT_EQ(GetLunarMonthName(d), "");
        EXPECT_EQ(GetLunarDayName(d), "");
        EXPECT_EQ(GetLunarDateText(d), "");
    }
    EXPECT_EQ(DateToLunarPacked(day(2051, 2, 11)), 0u);
    EXPECT_EQ(DateToLunarPacked(1e9), 0u);
    EXPECT_EQ(GetLunarDateStr(day(2060, 1, 1)), "输入越界");
}
