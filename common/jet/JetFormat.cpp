/*
 * Turns dates and numbers into text by a pattern. Names such as Currency are first swapped by
 * named for a picture; formatNumber answers a few others itself. A date picture is split into
 * tokens by dateTokens and then walked by renderDate. A number picture is split at its semicolons
 * by sections, formatNumber picks one by the sign of the value, and renderNumber fills it.
 * isNumberPattern tells whether a pattern is meant for numbers.
 */
#include "JetFormat.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace JetFormat {

namespace {

const char16_t* const kMonthNames[] = {u"一月", u"二月", u"三月", u"四月",   u"五月",   u"六月",
                                       u"七月", u"八月", u"九月", u"十月", u"十一月", u"十二月"};
const char16_t* const kWeekdayShort[] = {u"周日", u"周一", u"周二", u"周三", u"周四", u"周五", u"周六"};
const char16_t* const kWeekdayLong[] = {u"星期日", u"星期一", u"星期二", u"星期三", u"星期四", u"星期五", u"星期六"};

// The lookup ignores case and outer spaces, but a pattern that is no known name comes back as it
// was, since the case of its AM/PM mark still counts.
QString named(const QString& pattern)
{
    const QString p = pattern.trimmed().toLower();
    if (p == u"general date")
        return QStringLiteral("c");
    if (p == u"long date")
        return QStringLiteral("yyyy\"年\"m\"月\"d\"日\"");
    if (p == u"medium date" || p == u"short date")
        return QStringLiteral("yyyy-mm-dd");
    if (p == u"long time")
        return QStringLiteral("hh:nn:ss");
    if (p == u"medium time")
        return QStringLiteral("hh:nn AM/PM");
    if (p == u"short time")
        return QStringLiteral("hh:nn");
    // The second section serves negative values: -5 is passed on as 5 and gives ¥-5.00.
    if (p == u"currency")
        return QStringLiteral("¥#,##0.00;¥-#,##0.00");
    if (p == u"fixed")
        return QStringLiteral("0.00");
    if (p == u"standard")
        return QStringLiteral("#,##0.00");
    if (p == u"percent")
        return QStringLiteral("0.00%");
    return pattern;
}

QString pad(int v, int width)
{
    return QString::number(v).rightJustified(width, u'0');
}

// Element kinds of a date pattern, so that 'm' can look at its neighbours.
struct DateTok {
    QChar letter;  // 0 for a literal
    // Length of the run of letters; for the AM/PM and A/P marks it is 1 for upper case and 0 for
    // lower.
    int count = 0;
    QString literal;
};

std::vector<DateTok> dateTokens(const QString& p)
{
    std::vector<DateTok> out;
    const int n = int(p.size());
    for (int i = 0; i < n;) {
        const QChar c = p[i];
        DateTok t;
        if (c == u'"') {
            const int end = int(p.indexOf(u'"', i + 1));
            t.literal = p.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? n : end + 1;
        } else if (c == u'\\' && i + 1 < n) {
            t.literal = p.mid(i + 1, 1);
            i += 2;
        } else if (p.mid(i, 5).compare(u"am/pm", Qt::CaseInsensitive) == 0) {
            // Capital A and P stand for the marks and cannot clash with the other letters, which
            // are stored in lower case. The first character decides the case of the output.
            t.letter = u'A';
            t.count = p.at(i).isUpper() ? 1 : 0;
            i += 5;
        } else if (p.mid(i, 3).compare(u"a/p", Qt::CaseInsensitive) == 0) {
            t.letter = u'P';
            t.count = p.at(i).isUpper() ? 1 : 0;
            i += 3;
        } else if (QStringView(u"ymdhnsqwc").contains(c.toLower()) || (c.toLower() == u't' && p.mid(i, 5).toLower() == u"ttttt")) {
            // A run of one letter in either case is one token whose length picks the form. A t
            // gets here only at the head of five; a shorter run stays literal.
            const QChar l = c.toLower();
            int j = i;
            while (j < n && p[j].toLower() == l)
                ++j;
            t.letter = l;
            t.count = j - i;
            i = j;
        } else {
            t.literal = QString(c);
            ++i;
        }
        out.push_back(std::move(t));
    }
    return out;
}

QString renderDate(const JetDate::Parts& p, const std::vector<DateTok>& toks)
{
    // A mark may stand after the hour it changes, as in hh:nn AM/PM, so the whole list is searched
    // before anything is written.
    bool twelveHour = false;
    for (const DateTok& t : toks)
        if (t.letter == u'A' || t.letter == u'P')
            twelveHour = true;
    QString out;
    QChar lastLetter;
    for (size_t k = 0; k < toks.size(); ++k) {
        const DateTok& t = toks[k];
        if (t.letter.isNull()) {
            out += t.literal;
            continue;
        }
        const int c = t.count;
        switch (t.letter.unicode()) {
        case u'y':
            if (c >= 3)
                out += pad(p.year, 4);
            else if (c == 2)
                out += pad(p.year % 100, 2);
            else
                out += QString::number(JetDate::daysFromCivil(p.year, p.month, p.day)
                                       - JetDate::daysFromCivil(p.year, 1, 1) + 1);
            break;
        case u'm': {
            // Here m means minutes when the last letter before it was h, or the next one after it
            // is s, with literals skipped on both sides. So hh:mm:ss shows minutes and yyyy-mm-dd
            // the month.
            bool minute = lastLetter == u'h';
            for (size_t j = k + 1; !minute && j < toks.size(); ++j) {
                if (toks[j].letter.isNull())
                    continue;
                minute = toks[j].letter == u's';
                break;
            }
            if (minute && c <= 2)
                out += c == 2 ? pad(p.minute, 2) : QString::number(p.minute);
            else if (c >= 3)
                out += QString::fromUtf16(kMonthNames[p.month - 1]);
            else
                out += c == 2 ? pad(p.month, 2) : QString::number(p.month);
            break;
        }
        case u'd':
            if (c == 1)
                out += QString::number(p.day);
            else if (c == 2)
                out += pad(p.day, 2);
            else if (c == 3)
                out += QString::fromUtf16(kWeekdayShort[JetDate::weekday(p) - 1]);
            else if (c == 4)
                out += QString::fromUtf16(kWeekdayLong[JetDate::weekday(p) - 1]);
            else if (c == 5)
                out += pad(p.year, 4) + u'-' + pad(p.month, 2) + u'-' + pad(p.day, 2);
            else
                out += QString::number(p.year) + QStringLiteral("年") + QString::number(p.month) + QStringLiteral("月")
                       + QString::number(p.day) + QStringLiteral("日");
            break;
        case u'h': {
            int h = p.hour;
            if (twelveHour) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += c >= 2 ? pad(h, 2) : QString::number(h);
            break;
        }
        case u'n':
            out += c >= 2 ? pad(p.minute, 2) : QString::number(p.minute);
            break;
        case u's':
            out += c >= 2 ? pad(p.second, 2) : QString::number(p.second);
            break;
        case u'q':
            out += QString::number((p.month - 1) / 3 + 1);
            break;
        case u'w':
            if (c >= 2) {
                const int jan1 = JetDate::weekday({p.year, 1, 1, 0, 0, 0});
                // Weeks start on Sunday and week 1 holds January 1. In 2024 that day is a Monday,
                // so jan1 is 2; January 7 has doy 6, and (6 + 2 - 1) / 7 + 1 gives week 2.
                const int doy = int(JetDate::daysFromCivil(p.year, p.month, p.day) - JetDate::daysFromCivil(p.year, 1, 1));
                out += QString::number((doy + jan1 - 1) / 7 + 1);
            } else {
                out += QString::number(JetDate::weekday(p));
            }
            break;
        case u'c':
        case u't': {
            // Day zero stands for a time with no date. With c the date is then left out, and so is
            // a time of midnight, unless nothing would remain: day zero at midnight shows
            // 00:00:00.
            const bool hasDate = !(p.year == 1899 && p.month == 12 && p.day == 30);
            const bool hasTime = p.hour || p.minute || p.second;
            QString s;
            if (t.letter == u'c' && hasDate)
                s = pad(p.year, 4) + u'-' + pad(p.month, 2) + u'-' + pad(p.day, 2);
            if (t.letter == u't' || hasTime || !hasDate) {
                if (!s.isEmpty())
                    s += u' ';
                s += pad(p.hour, 2) + u':' + pad(p.minute, 2) + u':' + pad(p.second, 2);
            }
            out += s;
            break;
        }
        case u'A':
        case u'P': {
            const bool pm = p.hour >= 12;
            QString s = t.letter == u'A' ? (pm ? QStringLiteral("PM") : QStringLiteral("AM"))
                                         : (pm ? QStringLiteral("P") : QStringLiteral("A"));
            out += t.count ? s : s.toLower();
            break;
        }
        default:
            break;
        }
        // Literals skip this through the continue above, so the h in h:m is still remembered at
        // the m.
        lastLetter = t.letter;
    }
    return out;
}

// Splits on ';' outside quotes.
QStringList sections(const QString& p)
{
    QStringList out;
    QString curr;
    bool quoted = false;
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == u'"')
            quoted = !quoted;
        if (c == u'\\' && i + 1 < p.size()) {
            // The backslash is kept because renderNumber has yet to read the escape; an escaped
            // quote does not toggle quoted.
            curr += c;
            curr += p[++i];
            continue;
        }
        if (c == u';' && !quoted) {
            out << curr;
            curr.clear();
            continue;
        }
        curr += c;
    }
    out << curr;
    return out;
}

// Reads the section once, counting placeholders and gathering literals, then builds the digits
// from those counts. Literals before the first placeholder go in front of the number, later ones
// behind it. formatNumber passes withSign false when the section itself stands for negative or
// zero values.
QString renderNumber(double v, const QString& section, bool withSign)
{
    QString prefix, suffix;
    int intZeros = 0, intPlaces = 0, decZeros = 0, decPlaces = 0;
    bool seenPlaceholder = false, seenPoint = false, grouping = false, percent = false;
    int sciDigits = -1;
    bool sciPlus = false;
    const int n = int(section.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = section[i];
        QString literal;
        if (c == u'0' || c == u'#') {
            seenPlaceholder = true;
            if (sciDigits >= 0)
                ++sciDigits;
            else if (seenPoint) {
                ++decPlaces;
                // Remembers the place of the last 0, so 0.0# has two places of which one is kept.
                if (c == u'0')
                    decZeros = decPlaces;
            } else {
                ++intPlaces;
                if (c == u'0')
                    ++intZeros;
            }
            continue;
        }
        if (c == u'.' && !seenPoint && sciDigits < 0) {
            seenPoint = true;
            seenPlaceholder = true;
            continue;
        }
        if (c == u',' && seenPlaceholder && !seenPoint) {
            grouping = true;
            continue;
        }
        if ((c == u'E' || c == u'e') && seenPlaceholder && i + 1 < n && (section[i + 1] == u'+' || section[i + 1] == u'-')) {
            sciPlus = section[i + 1] == u'+';
            sciDigits = 0;
            ++i;
            continue;
        }
        // No continue here: the percent sign also has to reach the output as a literal.
        if (c == u'%')
            percent = true;
        if (c == u'"') {
            const int end = int(section.indexOf(u'"', i + 1));
            literal = section.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? n : end;
        } else if (c == u'\\' && i + 1 < n) {
            literal = section.mid(++i, 1);
        } else {
            literal = QString(c);
        }
        (seenPlaceholder ? suffix : prefix) += literal;
    }
    if (!seenPlaceholder)
        return prefix + suffix;
    if (percent)
        v *= 100;
    const bool negative = v < 0;
    double a = std::fabs(v);
    QString number;
    if (sciDigits >= 0) {
        int exp = a == 0 ? 0 : int(std::floor(std::log10(a)));
        double mant = a / std::pow(10.0, exp);
        mant = std::round(mant * std::pow(10.0, decPlaces)) / std::pow(10.0, decPlaces);
        // Rounding can carry the mantissa to 10: 999.6 in 0.00E+00 starts as 9.996 with exponent 2
        // and ends as 1.00E+03.
        if (mant >= 10) {
            mant /= 10;
            ++exp;
        }
        number = QString::number(mant, 'f', decPlaces) + u'E' + QString(exp < 0 ? QStringLiteral("-") : sciPlus ? QStringLiteral("+") : QString())
                 + QString::number(std::abs(exp)).rightJustified(std::max(1, sciDigits), u'0');
    } else {
        // Format rounds half away from zero, judging the tie on the decimal
        // value (1.005 is a tie) rather than on its binary approximation.
        const double scale = std::pow(10.0, decPlaces);
        const double scaled = a * scale;
        double rounded = std::floor(scaled);
        // The tolerance grows with the value. For 1.005 and two places, scaled falls just short of
        // 100.5 and still rounds to 101, giving 1.01.
        if (scaled - rounded >= 0.5 - 1e-9 * std::max(1.0, scaled))
            rounded += 1;
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", decPlaces, rounded / scale);
        QString digits = QString::fromLatin1(buf);
        QString intPart = digits.section(u'.', 0, 0);
        QString frac = decPlaces > 0 ? digits.section(u'.', 1, 1) : QString();
        // Drops zeros only from places marked #: 1.5 gives 1.5 in 0.0# and 1.50 in 0.00.
        while (frac.size() > decZeros && frac.endsWith(u'0'))
            frac.chop(1);
        // Without a 0 before the point a lone zero vanishes: 0.5 in #.## gives .5.
        if (intPart == u"0" && intZeros == 0)
            intPart.clear();
        intPart = intPart.rightJustified(intZeros, u'0');
        if (grouping) {
            // Runs after the padding, so padded zeros are grouped as well, and from the right, so
            // an inserted comma does not shift the places still to come: 5 in 0,000 gives 0,005.
            for (int k = int(intPart.size()) - 3; k > 0; k -= 3)
                intPart.insert(k, u',');
        }
        number = intPart;
        if (seenPoint)
            number += u'.' + frac;
        if (negative && withSign) {
            // A value that rounds to zero loses its sign: -0.001 in 0.00 gives 0.00, not -0.00.
            const bool allZero = number.count(u'0') + number.count(u'.') + number.count(u',') == number.size();
            if (!allZero)
                number.prepend(u'-');
        }
    }
    if (negative && withSign && sciDigits >= 0)
        number.prepend(u'-');
    return prefix + number + suffix;
}

} // namespace

QString numberText(long long v)
{
    return QString::number(v);
}

QString numberText(double v)
{
    // Whole numbers below 1e15 are written in full, without an exponent. The rest get 15
    // significant digits, which hides binary residue, so 0.1 + 0.2 shows as 0.3.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(static_cast<long long>(v));
    QString s = QString::number(v, 'g', 15).toUpper();
    return s;
}

bool isNumberPattern(const QString& pattern)
{
    const QString p = named(pattern);
    if (p == u"c")
        return false;
    // A 0 or # inside quotes or after a backslash is mere text and does not count.
    bool quoted = false;
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == u'"')
            quoted = !quoted;
        else if (c == u'\\')
            ++i;
        else if (!quoted && (c == u'0' || c == u'#'))
            return true;
    }
    // formatNumber answers these names itself and named leaves them as they are, so no placeholder
    // gave them away above.
    const QString lower = pattern.trimmed().toLower();
    return lower == u"general number" || lower == u"scientific" || lower == u"yes/no" || lower == u"true/false"
           || lower == u"on/off";
}

QString formatDate(const JetDate::Parts& p, const QString& pattern)
{
    if (pattern.isEmpty())
        return renderDate(p, dateTokens(QStringLiteral("c")));
    return renderDate(p, dateTokens(named(pattern)));
}

QString formatNumber(double v, const QString& pattern)
{
    const QString lower = pattern.trimmed().toLower();
    if (pattern.isEmpty() || lower == u"general number")
        return numberText(v);
    if (lower == u"scientific")
        return formatNumber(v, QStringLiteral("0.00E+00"));
    if (lower == u"yes/no")
        return v != 0 ? QStringLiteral("Yes") : QStringLiteral("No");
    if (lower == u"true/false")
        return v != 0 ? QStringLiteral("True") : QStringLiteral("False");
    if (lower == u"on/off")
        return v != 0 ? QStringLiteral("On") : QStringLiteral("Off");
    const QStringList secs = sections(named(pattern));
    // The section carries its own mark for negatives, so the sign is dropped: -5 in 0;(0) gives
    // (5). An empty section falls through to the first, with sign.
    if (v < 0 && secs.size() >= 2 && !secs[1].isEmpty())
        return renderNumber(-v, secs[1], false);
    if (v == 0 && secs.size() >= 3 && !secs[2].isEmpty())
        return renderNumber(0, secs[2], false);
    return renderNumber(v, secs[0], true);
}

} // namespace JetFormat
