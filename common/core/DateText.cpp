/*
 * Formats dates and times into fixed text forms and reads such text back through one pattern,
 * leaving calendar and clock ranges to Qt's validity checks.
 */
#include "DateText.h"

#include <QRegularExpression>

namespace DateText {

QString logStamp(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString chineseClock(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy年MM月dd日 HH:mm:ss"));
}

QString compactDate(const QDate& d) { return d.toString(QStringLiteral("yyyyMMdd")); }

QString storage(const QDateTime& t) { return logStamp(t); }

QString storage(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"); }

std::optional<QDateTime> parse(const QString& text)
{
    // An hour needs its minutes, seconds are optional, and a fractional second is matched but not
    // captured, so it is dropped.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*([0-9]{4})[-/]([0-9]{1,2})[-/]([0-9]{1,2})(?:[ T]([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2})(?:\.[0-9]+)?)?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern lets 2025-02-30 through; it is refused here.
    if (!d.isValid())
        return std::nullopt;
    QTime tm(0, 0, 0);
    if (m.capturedLength(4) > 0) {
        tm = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.capturedLength(6) > 0 ? m.captured(6).toInt() : 0);
        if (!tm.isValid())
            return std::nullopt;
    }
    return QDateTime(d, tm);
}

} // namespace DateText
