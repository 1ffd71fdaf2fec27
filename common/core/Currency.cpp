/*
 * Does money arithmetic on a 64-bit count of ten-thousandths, where a result that does not fit
 * throws instead of wrapping. Sums and whole-number multiples go through overflow-checked
 * operations, while products and quotients of two amounts are widened to 128 bits and come back
 * through one rounding division. Text is read in a single pass over its characters that reports
 * bad input as nullopt, and doubles take that same pass unless they already lie next to a whole
 * ten-thousandth. Output rounds first and then splits the integer, so floating point plays no part
 * in it.
 */
#include "Currency.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

std::int64_t checkedAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        throw std::overflow_error("Currency overflow");
    return r;
}

std::int64_t checkedMul(std::int64_t a, std::int64_t b)
{
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        throw std::overflow_error("Currency overflow");
    return r;
}

// Divides rounding half away from zero.
std::int64_t divRound(__int128 num, __int128 den)
{
    if (den == 0)
        throw std::domain_error("Currency division by zero");
    bool neg = (num < 0) != (den < 0);
    __int128 an = num < 0 ? -num : num;
    __int128 ad = den < 0 ? -den : den;
    // Half the divisor is added to the magnitude before the truncating division, and the sign goes
    // back on afterwards, so halves move away from zero: 25000 by 10000 gives 30000 / 10000 = 3,
    // and -25000 gives -3.
    __int128 q = (an + ad / 2) / ad;
    if (neg)
        q = -q;
    if (q > std::numeric_limits<std::int64_t>::max() || q < std::numeric_limits<std::int64_t>::min())
        throw std::overflow_error("Currency overflow");
    return std::int64_t(q);
}

constexpr std::int64_t pow10(int n)
{
    std::int64_t r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

} // namespace

Currency Currency::fromInt(std::int64_t whole)
{
    return fromUnits(checkedMul(whole, Scale));
}

Currency Currency::fromDouble(double value)
{
    if (!std::isfinite(value))
        throw std::overflow_error("Currency from a value that is not finite");
    // Round through a decimal text of the double so that 0.1 + 0.2 style noise
    // (0.30000000000000004) rounds to the four decimals a person would expect.
    const double scaled = value * double(Scale);
    // This bound lies just under the 64-bit limit of about 9.22e18, so the conversions to an
    // integer below cannot overflow.
    if (std::fabs(scaled) >= 9.2e18)
        throw std::overflow_error("Currency overflow");
    // Within a thousandth of a unit of whole ten-thousandths (nearly every
    // amount), the text below rounds to those: taken without making it.
    if (std::fabs(scaled) < 1e12) {
        // A tie is never settled here: 0.00005 scales to 0.5, half a unit from a whole number, and
        // goes on to the text, which rounds it up to 1 unit.
        const double units = std::nearbyint(scaled);
        if (std::fabs(scaled - units) < 1e-3)
            return fromUnits(std::int64_t(units));
    }
    const auto text = QString::number(value, 'f', 6);
    if (auto c = parse(text))
        return *c;
    return fromUnits(std::int64_t(std::llround(scaled)));
}

std::optional<Currency> Currency::parse(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool neg = false;
    qsizetype i = 0;
    if (text[0] == u'-' || text[0] == u'+') {
        neg = text[0] == u'-';
        ++i;
    }
    __int128 whole = 0;
    __int128 frac = 0;
    int fracDigits = 0;
    bool anyDigit = false;
    bool inFrac = false;
    // The fifth decimal alone decides the rounding; later digits are only checked to be digits.
    // 1.23456 keeps 2345, sees the 6 and ends as 12346 units.
    int roundDigit = -1;
    // Thousands separators only between digits and before groups of three:
    // "1,2" is a typing error, not 12.
    int groupDigits = -1; // digits since the last ',' (-1: no ',' yet)
    int wholeDigits = 0;
    for (; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == u',' && !inFrac) {
            if (wholeDigits == 0 || (groupDigits >= 0 && groupDigits != 3))
                return std::nullopt;
            groupDigits = 0;
            continue;
        }
        // A second point, or a comma after the point, fails both tests and is refused by the digit
        // check.
        if (ch == u'.' && !inFrac) {
            if (groupDigits >= 0 && groupDigits != 3)
                return std::nullopt;
            inFrac = true;
            continue;
        }
        if (ch.unicode() < '0' || ch.unicode() > '9')
            return std::nullopt;
        anyDigit = true;
        const int d = ch.unicode() - '0';
        if (!inFrac) {
            ++wholeDigits;
            if (groupDigits >= 0)
                ++groupDigits;
            whole = whole * 10 + d;
            // Checked after each digit, so that text of any length cannot overflow the 128-bit
            // total.
            if (whole > (__int128)std::numeric_limits<std::int64_t>::max())
                return std::nullopt;
        } else if (fracDigits < 4) {
            frac = frac * 10 + d;
            ++fracDigits;
        } else if (roundDigit < 0) {
            roundDigit = d;
        }
    }
    if (!anyDigit || (!inFrac && groupDigits >= 0 && groupDigits != 3))
        return std::nullopt;
    // Pads to ten-thousandths: ".5" turns 5 into 5000.
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    __int128 units = whole * Scale + frac;
    // Rounding the magnitude before the sign is applied moves halves away from zero, and a carry
    // runs into the whole part: 0.99996 gives 9999 + 1 = 10000 units.
    if (roundDigit >= 5)
        units += 1;
    if (neg)
        units = -units;
    if (units > std::numeric_limits<std::int64_t>::max() || units < std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return fromUnits(std::int64_t(units));
}

QString Currency::toString() const
{
    QString s = toString(4);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    return s;
}

QString Currency::toString(int decimals) const
{
    decimals = std::clamp(decimals, 0, 4);
    const std::int64_t r = rounded(decimals).m_units;
    const bool neg = r < 0;
    // Unsigned negation also gives the right magnitude for the smallest 64-bit value, which has no
    // positive signed counterpart.
    const unsigned long long a = neg ? 0ULL - (unsigned long long)r : (unsigned long long)r;
    const unsigned long long whole = a / Scale;
    // The digits cut off here are already zero after rounding: 1.255 at two decimals is 12600
    // units, and 2600 / 100 gives 26.
    const unsigned long long frac = (a % Scale) / pow10(4 - decimals);
    QString s = QString::number(whole);
    if (decimals > 0)
        s += u'.' + QString::number(frac).rightJustified(decimals, u'0');
    if (neg)
        s.prepend(u'-');
    return s;
}

Currency Currency::rounded(int decimals) const
{
    decimals = std::clamp(decimals, 0, 4);
    const std::int64_t step = pow10(4 - decimals);
    // Multiplying back can overflow when an amount near the limit rounds outwards, so this and the
    // text forms built on it may throw.
    return fromUnits(checkedMul(divRound(m_units, step), step));
}

Currency Currency::operator-() const
{
    if (m_units == std::numeric_limits<std::int64_t>::min())
        throw std::overflow_error("Currency overflow");
    return fromUnits(-m_units);
}

Currency Currency::operator+(Currency o) const { return fromUnits(checkedAdd(m_units, o.m_units)); }
Currency Currency::operator-(Currency o) const
{
    std::int64_t r;
    if (__builtin_sub_overflow(m_units, o.m_units, &r))
        throw std::overflow_error("Currency overflow");
    return fromUnits(r);
}

Currency Currency::operator*(Currency o) const
{
    // Both factors carry the scale, so one is divided out: 1.5 * 0.85 is 15000 * 8500 / 10000 =
    // 12750 units, or 1.275.
    return fromUnits(divRound((__int128)m_units * o.m_units, Scale));
}

Currency Currency::operator*(std::int64_t n) const { return fromUnits(checkedMul(m_units, n)); }

Currency Currency::operator/(Currency o) const
{
    return fromUnits(divRound((__int128)m_units * Scale, o.m_units));
}
