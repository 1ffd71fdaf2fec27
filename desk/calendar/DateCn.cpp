/*
 * Converts day numbers, counted from 30 December 1899, into lunar dates and their Chinese or
 * numeric text. Two separate tables do the work. Table A covers the solar years 1901 to 2050 and
 * yields a signed month-and-day number, negative in a leap month, from which the Chinese names are
 * made. Table B starts at lunar new year 1990 and yields a packed number with a leap flag, from
 * which the numeric text is made. Both yield 0 for a date out of range.
 */
#include "DateCn.h"

#include <cmath>
#include <cstdlib>

namespace DateCn {

namespace {

#include "LunarTables.inc"

constexpr int kFirstYearA = 1901;
constexpr int kLastYearA = 2050;
constexpr int kFirstYearB = 1990;
constexpr int kLastYearB = 2050;
constexpr long kBaseDayB = 32900;   // 27 January 1990, lunar 1990-01-01
constexpr long kLastOffsetB = 22295;

const QDate& epoch()
{
    static const QDate e(1899, 12, 30);
    return e;
}

const char16_t* const kMonthNames[12] = {u"一", u"二", u"三", u"四", u"五", u"六",
                                         u"七", u"八", u"九", u"十", u"冬", u"蜡"};
const char16_t* const kDigits[10] = {u"", u"一", u"二", u"三", u"四", u"五", u"六", u"七", u"八", u"九"};

QString monthName(int m)
{
    return m >= 1 && m <= 12 ? QString::fromUtf16(kMonthNames[m - 1]) : QString();
}

// Days 1 to 9, 11 to 19 and 21 to 29 join a prefix and a digit, as 21 gives 廿一; 10, 20 and 30 have
// names of their own. Other numbers give an empty text.
QString dayName(int d)
{
    if (d < 1 || d > 30)
        return {};
    if (d <= 9)
        return QStringLiteral("初") + QString::fromUtf16(kDigits[d]);
    if (d == 10)
        return QStringLiteral("初十");
    if (d < 20)
        return QStringLiteral("十") + QString::fromUtf16(kDigits[d - 10]);
    if (d == 20)
        return QStringLiteral("二十");
    if (d < 30)
        return QStringLiteral("廿") + QString::fromUtf16(kDigits[d - 20]);
    return QStringLiteral("三十");
}

// One lunar year of table B, decoded.
struct LunarYearB {
    unsigned bits = 0;     // month m has 30 days when bit m-1 is set
    int leapAfter = 0;     // 0: no leap month
    int leapLength = 0;
    int shortened = 0;     // month leapAfter is one day shorter than its bit says
    int length(int m) const { return 29 + int((bits >> (m - 1)) & 1) - (m == leapAfter ? shortened : 0); }
};

LunarYearB lunarYearB(int year)
{
    LunarYearB out;
    // Years listed in the wide table bypass the packed word and its decoding below.
    for (const LunarWideYear& w : kLunarWideB)
        if (w.year == year) {
            out.bits = w.bits;
            out.leapAfter = w.leapAfter;
            out.leapLength = w.leapLength;
            return out;
        }
    // The index is not checked here: the year must lie between kFirstYearB and kLastYearB, as the
    // loop in DateToLunarPacked ensures.
    const unsigned word = kLunarTableB[year - kFirstYearB];
    int F = int(word >> 12);
    int big = 0;
    // A top field over 12 marks a 30-day leap month: 13 means a leap month after month 5, whose
    // own length is then one day less than its bit says.
    if (F > 12) {
        F -= 8;
        big = 1;
    }
    out.bits = word & 0xFFF;
    out.leapAfter = F;
    out.leapLength = 29 + big;
    out.shortened = big;
    return out;
}

} // namespace

double toDeskDate(const QDate& d) { return double(epoch().daysTo(d)); }

// Rounding down drops the time of day and also holds before the epoch: -0.25 falls on 29 December
// 1899, where truncating would give the 30th.
QDate fromDeskDate(double value) { return epoch().addDays(static_cast<qint64>(std::floor(value))); }

int GetDayOfYear(double date) { return fromDeskDate(date).dayOfYear(); }

int GetLunarMonthDay(double date)
{
    const QDate d = fromDeskDate(date);
    const int y = d.year();
    if (y < kFirstYearA || y > kLastYearA)
        return 0;
    const unsigned char* row = kLunarTableA[y - kFirstYearA];
    int M[17];
    int length[16];
    // The first byte describes 1 January: its top bit picks lunar month 12 or 11, the rest is the
    // lunar day. The next two bytes hold 16 month lengths, highest bit first, and the fourth the
    // leap month's number.
    M[0] = (row[0] & 0x80) ? 12 : 11;
    const int B = row[0] & 0x7F;
    const unsigned bits = unsigned(row[1]) * 256 + row[2];
    const int L = row[3];
    for (int k = 0; k < 16; ++k) {
        length[k] = 29 + ((bits >> (15 - k)) & 1);
        // The month after L is its leap twin, stored as -L; the one after that goes on with L + 1,
        // and 13 wraps to 1.
        if (M[k] == L)
            M[k + 1] = -L;
        else if (M[k] < 0)
            M[k + 1] = -M[k] + 1;
        else
            M[k + 1] = M[k] + 1;
        if (M[k + 1] > 12)
            M[k + 1] = 1;
    }
    const int c = d.dayOfYear() - 1;
    int month, day;
    if (c <= length[0] - B) {
        month = M[0];
        // The row has no sign for the month running on 1 January, so that of 31 December before is
        // taken over. The call nests one level only, because that day lies beyond its own year's
        // first month. The first table year has no row before it.
        if (y > kFirstYearA && GetLunarMonthDay(toDeskDate(QDate(y - 1, 12, 31))) < 0)
            month = -M[0];
        day = B + c;
    } else {
        // acc is the zero-based day of the year on which the previous month ended. With B = 5 and
        // lengths 30 and 29 it starts at 25; day 60 passes 25 + 29 = 54, so it is day 6 of M[2].
        int acc = length[0] - B;
        int i = 1;
        while (c > acc && c > acc + length[i]) {
            acc += length[i];
            ++i;
        }
        month = M[i];
        day = c - acc;
    }
    // Day 15 of leap month 4 gives -400 - 15 = -415. Dividing by 100 truncates to -4, and the
    // absolute value modulo 100 gives 15, which the name functions rely on.
    return month > 0 ? month * 100 + day : month * 100 - day;
}

QString GetLunarMonthName(double date)
{
    const int m = GetLunarMonthDay(date) / 100;
    if (m == 0)
        return {};
    return m < 0 ? QStringLiteral("闰") + monthName(-m) + QStringLiteral("月") : monthName(m) + QStringLiteral("月");
}

QString GetLunarDayName(double date)
{
    return dayName(std::abs(GetLunarMonthDay(date)) % 100);
}

QString GetLunarDateText(double date)
{
    return GetLunarMonthName(date) + GetLunarDayName(date);
}

unsigned DateToLunarPacked(double date)
{
    long d = static_cast<long>(std::floor(date)) - kBaseDayB;
    if (d < 0 || d > kLastOffsetB)
        return 0;
    // d counts the days still to go: each month's length is taken off until the rest falls inside
    // a month.
    for (int y = kFirstYearB; y <= kLastYearB; ++y) {
        const LunarYearB ly = lunarYearB(y);
        for (int m = 1; m <= 12; ++m) {
            const int len = ly.length(m);
            // The day takes the low 5 bits, the month the next 4 and the year starts at bit 9: the
            // first day of 1990 is 1990 * 512 + 32 + 1 = 1018913.
            if (d < len)
                return unsigned(y) * 512 + unsigned(m) * 32 + unsigned(d + 1);
            d -= len;
            // A leap month follows its ordinary twin under the same number; adding 2097152 sets
            // bit 21 to tell them apart.
            if (m == ly.leapAfter) {
                if (d < ly.leapLength)
                    return unsigned(y) * 512 + unsigned(m) * 32 + unsigned(d + 1) + 2097152u;
                d -= ly.leapLength;
            }
        }
    }
    return 0;
}

bool IsLunarLeap(unsigned packed) { return (packed >> 21) & 1; }

QString FormatLunarNumber(int number, int mode)
{
    if (number < 0 || number > 65535)
        return {};
    // Mode 1 gives plain digits, with 0 as empty text; other modes pad to two digits, so 7 becomes
    // 07.
    if (mode == 1)
        return number == 0 ? QString() : QString::number(number);
    return number < 10 ? QStringLiteral("0") + QString::number(number) : QString::number(number);
}

QString GetLunarDateStr(double date)
{
    const unsigned p = DateToLunarPacked(date);
    if (p == 0)
        return QStringLiteral("输入越界");
    return FormatLunarNumber(packedYear(p), 1) + u'-' + FormatLunarNumber(packedMonth(p), 2) + u'-'
        + FormatLunarNumber(packedDay(p), 3);
}

} // namespace DateCn
