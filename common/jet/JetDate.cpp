/*
 * Converts between calendar fields, text, serial numbers and whole seconds, with Parts as the form
 * in the middle. All calendar arithmetic goes through daysFromCivil and civilFromDays, which count
 * from 1970-01-01; kDayZero shifts that count to 1899-12-30 for serials and seconds. parseText
 * checks the ranges of what it reads, while the functions that take Parts do no checks of their
 * own.
 */
#include "JetDate.h"

#include <cmath>

namespace JetDate {

namespace {

constexpr std::int64_t kDayZero = -25569; // 1899-12-30 in days since 1970-01-01

bool digitsAt(std::string_view t, size_t pos, size_t count, int* value)
{
    if (pos + count > t.size())
        return false;
    int v = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        const char c = t[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// Reads 1..max digits starting at *pos.
bool number(std::string_view t, size_t* pos, int maxDigits, int* value)
{
    size_t p = *pos;
    int v = 0;
    int n = 0;
    while (p < t.size() && t[p] >= '0' && t[p] <= '9' && n < maxDigits) {
        v = v * 10 + (t[p] - '0');
        ++p;
        ++n;
    }
    if (n == 0)
        return false;
    *pos = p;
    *value = v;
    return true;
}

// Needs hours and minutes; seconds are optional and a fraction after them is read but dropped, so
// 12:30:45.9 gives second 45. Fields are written to p as they are read, even when the result is
// false, so the caller must then discard p.
bool parseClock(std::string_view t, size_t pos, Parts* p)
{
    if (!number(t, &pos, 2, &p->hour) || pos >= t.size() || t[pos] != ':')
        return false;
    ++pos;
    if (!number(t, &pos, 2, &p->minute))
        return false;
    if (pos < t.size() && t[pos] == ':') {
        ++pos;
        if (!number(t, &pos, 2, &p->second))
            return false;
        if (pos < t.size() && t[pos] == '.') {
            ++pos;
            while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9')
                ++pos;
        }
    }
    while (pos < t.size() && t[pos] == ' ')
        ++pos;
    return pos == t.size() && p->hour < 24 && p->minute < 60 && p->second < 60;
}

} // namespace

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    // The remainder keeps month 13 inside the table as January, but not month 0, so month must be
    // at least 1.
    return days[(month - 1) % 12];
}

std::int64_t daysFromCivil(int y, int m, int d)
{
    // Years are counted from March, which puts the leap day at the year's end: 1970-01-01 becomes
    // year 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * unsigned(m + (m > 2 ? -3 : 9)) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

void civilFromDays(std::int64_t z, int* y, int* m, int* d)
{
    z += 719468;
    // Rounds the era down for negative day counts too, so doe stays within 0 to 146096 and the
    // unsigned steps below hold.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(std::int64_t(yoe) + era * 400 + (*m <= 2));
}

void toStored(const Parts& p, char out[19])
{
    auto put = [&](int pos, int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[pos + i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, p.year, 4);
    out[4] = '-';
    put(5, p.month, 2);
    out[7] = '-';
    put(8, p.day, 2);
    out[10] = ' ';
    put(11, p.hour, 2);
    out[13] = ':';
    put(14, p.minute, 2);
    out[16] = ':';
    put(17, p.second, 2);
}

QString toStored(const Parts& p)
{
    char buf[19];
    toStored(p, buf);
    // The buffer has no terminating zero, so the length must be passed along.
    return QString::fromLatin1(buf, 19);
}

std::optional<Parts> parseText(std::string_view t)
{
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    Parts p;
    int y = 0;
    if (t.size() >= 5 && digitsAt(t, 0, 4, &y) && (t[4] == '-' || t[4] == '/')) {
        const char sep = t[4];
        size_t pos = 5;
        if (!number(t, &pos, 2, &p.month) || pos >= t.size() || t[pos] != sep)
            return std::nullopt;
        ++pos;
        if (!number(t, &pos, 2, &p.day))
            return std::nullopt;
        p.year = y;
        // The month is tested first because daysInMonth indexes a table with it.
        if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > daysInMonth(y, p.month))
            return std::nullopt;
        if (pos == t.size())
            return p;
        if (t[pos] != ' ' && t[pos] != 'T')
            return std::nullopt;
        while (pos < t.size() && (t[pos] == ' ' || t[pos] == 'T'))
            ++pos;
        if (!parseClock(t, pos, &p))
            return std::nullopt;
        return p;
    }
    // A lone time keeps the date that Parts starts with, 1899-12-30.
    if (parseClock(t, 0, &p))
        return p;
    return std::nullopt;
}

bool looksStored(std::string_view t)
{
    if (t.size() != 19 && t.size() != 10)
        return false;
    if (t[4] != '-' || t[7] != '-')
        return false;
    if (t.size() == 19 && (t[10] != ' ' || t[13] != ':' || t[16] != ':'))
        return false;
    return parseText(t).has_value();
}

std::int64_t toSeconds(const Parts& p)
{
    return (daysFromCivil(p.year, p.month, p.day) - kDayZero) * 86400 + p.hour * 3600 + p.minute * 60 + p.second;
}

Parts fromSeconds(std::int64_t seconds)
{
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division truncates towards zero, so a moment before day zero is moved to the day below: -1
    // becomes day -1 with 86399 seconds, 1899-12-29 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    Parts p;
    civilFromDays(days + kDayZero, &p.year, &p.month, &p.day);
    p.hour = int(rest / 3600);
    p.minute = int(rest / 60 % 60);
    p.second = int(rest % 60);
    return p;
}

double toSerial(const Parts& p)
{
    const double days = double(daysFromCivil(p.year, p.month, p.day) - kDayZero);
    const double frac = (p.hour * 3600 + p.minute * 60 + p.second) / 86400.0;
    // Jet's serials before day zero keep the time fraction positive in magnitude.
    return days < 0 ? days - frac : days + frac;
}

std::optional<Parts> fromSerial(double serial)
{
    // NaN would pass both comparisons, hence the test for finite first. The bounds run from
    // 0100-01-01 up to, but not including, 10000-01-01.
    if (!std::isfinite(serial) || serial < -657434.0 || serial >= 2958466.0)
        return std::nullopt;
    double whole = std::trunc(serial);
    // The fraction counts forward within the day whatever the sign, undoing toSerial: -1.25 is day
    // -1 at 06:00.
    double frac = std::fabs(serial - whole);
    std::int64_t secs = std::llround(frac * 86400.0);
    if (secs >= 86400) {
        secs -= 86400;
        whole += serial < 0 ? -1 : 1;
    }
    return fromSeconds(std::int64_t(whole) * 86400 + secs);
}

int weekday(const Parts& p)
{
    const std::int64_t days = daysFromCivil(p.year, p.month, p.day); // 1970-01-01 was a Thursday
    // The second remainder lifts negative results: 1899-12-30 gives -25565, remainder -1, then 6,
    // so 7 for Saturday.
    return int(((days + 4) % 7 + 7) % 7) + 1;
}

} // namespace JetDate
