#include "MoneyToCase.h"

#include <cstdint>

namespace {

const QString DigitNames = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
// Unit k belongs to the k-th digit from the right (分 is k = 0).
const QString Units = QStringLiteral("分角圆拾佰仟万拾佰仟亿拾佰仟万拾佰仟万");

bool isGroupUnit(QChar unit)
{
    return unit == QChar(u'万') || unit == QChar(u'圆') || unit == QChar(u'亿');
}

} // namespace

QString MoneyToCase(Currency amount)
{
    const std::int64_t units = amount.units();
    const bool negative = units < 0;
    // Magnitude in 1/10,000, then whole fen rounded half up; unsigned so the
    // smallest Currency has a magnitude too.
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(units) : std::uint64_t(units);
    const std::uint64_t fen = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);

    // Yuan digits (at least one) followed by the two decimals.
    QString digits = QString::number(fen);
    while (digits.size() < 3)
        digits.prepend(QLatin1Char('0'));

    const int n = int(digits.size());
    auto digitAt = [&](int k) { return k < n ? digits.at(n - 1 - k).unicode() - u'0' : 0; };

    QString r;
    for (int i = 0; i < n; ++i) {
        const int k = n - 1 - i;
        const int d = digitAt(k);
        const QChar unit = Units.at(k);
        if (d != 0) {
            r += DigitNames.at(d);
            r += unit;
            continue;
        }
        bool placesUnit = isGroupUnit(unit);
        // 万 stands only for a group that holds a digit: 100000000 is
        // "壹亿圆整", not "壹亿万圆整".
        if (unit == QChar(u'万')) {
            bool groupHasDigit = false;
            for (int g = k; g < k + 4 && g < n; ++g)
                groupHasDigit = groupHasDigit || digitAt(g) != 0;
            placesUnit = groupHasDigit;
        }
        if (placesUnit) {
            if (r.endsWith(QChar(u'零')))
                r[r.size() - 1] = unit;
            else
                r += unit;
        }
        if (!r.endsWith(QChar(u'零')))
            r += QChar(u'零');
    }

    if (r.endsWith(QStringLiteral("圆零")))
        r[r.size() - 1] = QChar(u'整');
    if (r.endsWith(QStringLiteral("角零")))
        r[r.size() - 1] = QChar(u'整');
    if (r.endsWith(QChar(u'零'))) {
        r.chop(1);
        r += QStringLiteral("圆整");
    }
    if (negative && fen != 0)
        r.prepend(QChar(u'负'));
    return r;
}
