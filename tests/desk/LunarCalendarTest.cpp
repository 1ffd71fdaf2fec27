// The lunar converters against the published Chinese calendar on every day of
// their ranges, and the dates the desk's reminders were written around.
#include "calendar/DateCn.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace DateCn;

namespace {

// Checks the lunar converters day by day against a table of published month starts, then on picked
// dates, names and inputs outside the tables. Each PublishedLunarMonth row gives the Gregorian
// first day of one lunar month, and PublishedCalendar turns a date into a LunarDay by counting
// from that first day. The two daily tests rely on rows that are in order and without gaps, which
// the first test asserts. They count every mismatch but print only ten, so a broken table does not
// flood the log.
struct PublishedLunarMonth {
    int gy, gm, gd; // first day
    int year, month;
    bool leap;
};

#include "LunarMonthsPublished.inc"

// The converters' own tables, to check their first rows against the ones the
// desk was given.
namespace tables {
#include "calendar/LunarTables.inc"
}

struct LunarDay {
    int year, month, day;
    bool leap;
};

// Walks the published months day by day.
class PublishedCalendar {
public:
    // Dates must be asked in ascending order and not before the first row, because m_next never
    // moves back. For 19 April 2023 the row starting 22 March (leap month 2) applies: 28 days on,
    // plus 1, gives day 29.
    LunarDay of(const QDate& d)
    {
        // Stops at the first row that starts after d, so the row before it holds d. Past the last
        // row nothing ends the month and the day number would simply keep growing.
        while (m_next < std::size(kPublishedLunarMonths) && first(m_next) <= d)
            ++m_next;
        const PublishedLunarMonth& m = kPublishedLunarMonths[m_next - 1];
        return {m.year, m.month, int(first(m_next - 1).daysTo(d)) + 1, m.leap};
    }

private:
    static QDate first(size_t i)
    {
        const PublishedLunarMonth& m = kPublishedLunarMonths[i];
        return QDate(m.gy, m.gm, m.gd);
    }
    // Starts at 1 so that m_next - 1 is a valid row before any step. Each test needs a fresh
    // object, since the position cannot be rewound.
    size_t m_next = 1;
};

double day(int y, int m, int d) { return toDeskDate(QDate(y, m, d)); }

} // namespace

TEST(LunarCalendar, PublishedMonthsCoverBothRangesWithoutGaps)
{
    ASSERT_LE(QDate(kPublishedLunarMonths[0].gy, kPublishedLunarMonths[0].gm, kPublishedLunarMonths[0].gd),
              QDate(1901, 1, 1));
    const PublishedLunarMonth& last = kPublishedLunarMonths[std::size(kPublishedLunarMonths) - 1];
    // The last row starts the day after the final day asked of converter B, so it closes the last
    // month of lunar 2050.
    EXPECT_EQ(QDate(last.gy, last.gm, last.gd), QDate(2051, 2, 11));
    EXPECT_EQ(last.year, 2051);
    for (size_t i = 1; i < std::size(kPublishedLunarMonths); ++i) {
        const PublishedLunarMonth& a = kPublishedLunarMonths[i - 1];
        const PublishedLunarMonth& b = kPublishedLunarMonths[i];
        // A lunar month has 29 or 30 days. A missing row would give about 59 and a repeated one 0,
        // so both fail here.
        const qint64 len = QDate(a.gy, a.gm, a.gd).daysTo(QDate(b.gy, b.gm, b.gd));
        EXPECT_TRUE(len == 29 || len == 30) << b.gy << "-" << b.gm << "-" << b.gd;
    }
}

TEST(LunarCalendar, ConverterAMatchesThePublishedCalendarOnEveryDayOf1901To2050)
{
    PublishedCalendar published;
    int mismatches = 0;
    for (QDate d(1901, 1, 1); d <= QDate(2050, 12, 31); d = d.addDays(1)) {
        const LunarDay l = published.of(d);
        // Converter A returns month * 100 + day, negative in a leap month: 1 of leap month 2 is
        // -201, and 29 of month 12 is 1229.
        const int want = (l.leap ? -1 : 1) * (l.month * 100 + l.day);
        const int got = GetLunarMonthDay(toDeskDate(d));
        if (got != want && ++mismatches <= 10)
            ADD_FAILURE() << d.toString(Qt::ISODate).toStdString() << ": " << got << " published " << want;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(LunarCalendar, ConverterBMatchesThePublishedCalendarOnEveryDayOfLunar1990To2050)
{
    PublishedCalendar published;
    int mismatches = 0;
    // These are the first day of lunar 1990 and the last of lunar 2050. The walker passes all
    // earlier rows on its first call.
    for (QDate d(1990, 1, 27); d <= QDate(2051, 2, 10); d = d.addDays(1)) {
        const LunarDay l = published.of(d);
        const unsigned p = DateToLunarPacked(toDeskDate(d));
        const bool ok = packedYear(p) == l.year && packedMonth(p) == l.month && packedDay(p) == l.day
            && IsLunarLeap(p) == l.leap;
        if (!ok && ++mismatches <= 10)
            ADD_FAILURE() << d.toString(Qt::ISODate).toStdString() << ": " << packedYear(p) << "-"
                          << packedMonth(p) << "-" << packedDay(p) << (IsLunarLeap(p) ? " leap" : "")
                          << " published " << l.year << "-" << l.month << "-" << l.day << (l.leap ? " leap" : "");
    }
    EXPECT_EQ(mismatches, 0);
    // The days either side of lunar 1990-2050 are outside the table.
    EXPECT_EQ(DateToLunarPacked(day(1990, 1, 26)), 0u);
    EXPECT_EQ(DateToLunarPacked(day(2051, 2, 11)), 0u);
    // The packed value is year * 512 + month * 32 + day, so this one is 1049600 + 384 + 29 =
    // 1050013.
    EXPECT_EQ(DateToLunarPacked(day(2051, 2, 10)), 2050u * 512 + 12 * 32 + 29);
}

TEST(LunarCalendar, TablesStartWithTheRowsTheDeskWasGiven)
{
    const unsigned char rowsA[4][4] = {
        {0x0B, 0x52, 0xBA, 0x00}, {0x16, 0xA9, 0x5D, 0x00}, {0x83, 0xA9, 0x37, 0x05}, {0x0E, 0x74, 0x9B, 0x00}};
    for (int y = 0; y < 4; ++y)
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(tables::kLunarTableA[y][b], rowsA[y][b]) << 1901 + y << " byte " << b;
    struct Word {
        int year;
        unsigned short word;
    } words[] = {{1990, 0x5F52}, {1991, 0x0E92}, {1992, 0x0D26}, {1993, 0x352E}, {2017, 0xEEAA}};
    // Rows are found by year - 1990, so 2017 is row 27.
    for (const Word& w : words)
        EXPECT_EQ(tables::kLunarTableB[w.year - 1990], w.word) << w.year;
}

// Months where computed calendars are known to part from the published one.
TEST(LunarCalendar, PublishedMonthsWhereComputedCalendarsDiffer)
{
    struct Case {
        int y, m, d, monthDay;
        const char* text;
    } cases[] = {
        {1917, 3, 23, -201, "闰二月初一"}, {1917, 4, 21, 301, "三月初一"},   {1922, 6, 25, -501, "闰五月初一"},
        {1933, 7, 22, -530, "闰五月三十"}, {1933, 7, 23, 601, "六月初一"},   {1954, 2, 3, 101, "一月初一"},
        {1987, 7, 26, -601, "闰六月初一"}, {2018, 11, 7, 930, "九月三十"},   {2027, 2, 5, 1229, "蜡月廿九"},
        {2027, 2, 6, 101, "一月初一"},     {2030, 2, 2, 1230, "蜡月三十"},   {2030, 2, 3, 101, "一月初一"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetLunarMonthDay(day(c.y, c.m, c.d)), c.monthDay) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(GetLunarDateText(day(c.y, c.m, c.d)), QString::fromUtf8(c.text)) << c.y << "-" << c.m << "-" << c.d;
    }
    // The year printed is the lunar one: 5 February 2027 still belongs to lunar 2026, and the new
    // year begins a day later.
    EXPECT_EQ(GetLunarDateStr(day(2027, 2, 6)), "2027-01-01");
    EXPECT_EQ(GetLunarDateStr(day(2027, 2, 5)), "2026-12-29");
    EXPECT_EQ(GetLunarDateStr(day(2030, 2, 3)), "2030-01-01");
    EXPECT_EQ(GetLunarDateStr(day(2030, 2, 2)), "2029-12-30");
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

    // 1990 * 512 + 1 * 32 + 1.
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
    // The string form drops the leap mark, so this date and 20 February both read 2023-02-01. Only
    // the text form tells them apart, with 闰.
    EXPECT_EQ(GetLunarDateStr(day(2023, 3, 22)), "2023-02-01");
    EXPECT_EQ(GetLunarDateStr(day(2023, 2, 20)), "2023-02-01");
    EXPECT_EQ(GetLunarDateStr(day(1990, 1, 1)), "输入越界");
    EXPECT_EQ(GetLunarDateText(day(2023, 3, 22)), "闰二月初一");
    EXPECT_EQ(GetLunarDateText(day(2024, 9, 17)), "八月十五");
    EXPECT_EQ(GetLunarDateText(day(2024, 2, 8)), "蜡月廿九");
    EXPECT_EQ(GetLunarDateText(day(2024, 1, 11)), "蜡月初一");
    EXPECT_EQ(GetLunarDayName(day(2024, 3, 10)), "初一");

    // Zero gives an empty text, and the second argument only pads up to two digits here: 7 with 2
    // becomes 07, while 12 with 3 stays 12.
    EXPECT_EQ(FormatLunarNumber(0, 1), "");
    EXPECT_EQ(FormatLunarNumber(7, 2), "07");
    EXPECT_EQ(FormatLunarNumber(12, 3), "12");
    EXPECT_EQ(GetDayOfYear(day(2024, 12, 31)), 366);
    EXPECT_EQ(GetDayOfYear(day(2023, 3, 1)), 60);
}

TEST(LunarCalendar, OutsideTheTablesIsEmptyNeverOutOfRange)
{
    // The first two dates lie one day outside converter A's range. The last two are raw desk date
    // numbers far beyond any table, one of them negative.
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
