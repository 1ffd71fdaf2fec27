#pragma once
// Solar to Chinese lunar dates for the birthday reminders. Two table-driven
// converters: A for Gregorian years 1901-2050 (month*100 + day, negative in a
// leap month; the month and day names build on it) and B for lunar years
// 1990-2050 counted from 27 January 1990 (a packed date; the "YYYY-MM-DD"
// text builds on it). Dates are desk date values: days since 30 December
// 1899, a fraction for the time of day. Pure functions; a date outside a
// table gives 0 or an empty text, never an index out of range.
#include <QDate>
#include <QString>

namespace DateCn {

// Desk date value of a calendar day, and back.
double toDeskDate(const QDate& d);
QDate fromDeskDate(double value);

int GetDayOfYear(double date);
int GetLunarMonthDay(double date);
QString GetLunarMonthName(double date);
QString GetLunarDayName(double date);
QString GetLunarDateText(double date);
unsigned DateToLunarPacked(double date);
bool IsLunarLeap(unsigned packed);
QString FormatLunarNumber(int number, int mode);
QString GetLunarDateStr(double date);

// The parts of a packed lunar date.
inline int packedYear(unsigned p) { return int((p >> 9) & 0xFFF); }
inline int packedMonth(unsigned p) { return int((p >> 5) & 0xF); }
inline int packedDay(unsigned p) { return int(p & 0x1F); }

} // namespace DateCn
