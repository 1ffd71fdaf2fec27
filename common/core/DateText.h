#pragma once
// The text forms of dates and times used in logs, key names, SQL and the
// status bars.
#include <QDateTime>
#include <QString>
#include <optional>

namespace DateText {

// "YYYY-MM-DD HH:MM:SS": log keys, stored Date/Time values.
QString logStamp(const QDateTime& t);
// "YYYY年MM月DD日 HH:MM:SS": the status-bar clocks.
QString chineseClock(const QDateTime& t);
// "YYYYMMDD": the daily copy's file name.
QString compactDate(const QDate& d);
// Stored form of a Date/Time value: "YYYY-MM-DD HH:MM:SS" (a date alone at 00:00:00).
QString storage(const QDateTime& t);
QString storage(const QDate& d);
// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS", also with
// '/' or 'T' separators and with a fractional second; nullopt otherwise.
std::optional<QDateTime> parse(const QString& text);

} // namespace DateText
