#pragma once
// The preset periods "时段" of every window that lists rows by a date range:
// seven menu items (Tag 0..6) over one handler that sets the begin and end
// date boxes. Weeks run Sunday to Saturday.
#include <QDate>
#include <QString>
#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace PeriodMenu {

struct Range {
    QDate begin;
    QDate end;
};

// The period of an item's tag for the day `today`; nothing for a tag outside 0..6.
std::optional<Range> PeriodRange(int tag, const QDate& today);

// The menu PMTime with the items PMToday, PMWeek, pmMonth, pmYear, pmLWeek,
// pmLMonth, pmLYear (property "Tag" 0..6); a click calls onPick(tag).
QMenu* Build(QWidget* owner, const std::function<void(int tag)>& onPick);

} // namespace PeriodMenu
