#pragma once
// The "时段" menu of every window that lists rows by a date range: seven
// preset periods (tags 0-6) that set a begin and an end date. Weeks run
// Sunday to Saturday.
#include <QDate>
#include <functional>

class QDateEdit;
class QMenu;
class QWidget;

namespace PeriodMenu {

// Tag 0 today, 1 this week, 2 this month, 3 this year, 4 last week, 5 last
// month, 6 last year; false (dates untouched) for any other tag.
bool range(int tag, const QDate& today, QDate& begin, QDate& end);
// The first and last day of the month of `day`.
void month(const QDate& day, QDate& begin, QDate& end);

// Sets the two date boxes to the tag's period around today; any other tag
// leaves them as they are.
void apply(int tag, QDateEdit* begin, QDateEdit* end);

// The menu PMTime (items PMToday ... pmLYear, each with its tag as data);
// a click calls `chosen` with the tag.
QMenu* make(QWidget* parent, const std::function<void(int)>& chosen);

} // namespace PeriodMenu
