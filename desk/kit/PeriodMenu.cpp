/*
 * Computes preset date periods from a tag and offers them as a menu. A click passes the tag to the
 * callback, which can hand it to apply(); that reads today's date and fills both boxes through
 * range(). Both ends of a period are inclusive.
 */
#include "PeriodMenu.h"

#include <QAction>
#include <QDateEdit>
#include <QMenu>

namespace PeriodMenu {

void month(const QDate& day, QDate& begin, QDate& end)
{
    begin = QDate(day.year(), day.month(), 1);
    // Going one month on and one day back finds the length of the month: 1 February 2024 leads to
    // 1 March, then 29 February.
    end = begin.addMonths(1).addDays(-1);
}

bool range(int tag, const QDate& today, QDate& begin, QDate& end)
{
    // Sunday counts 1 ... Saturday 7.
    const int weekday = today.dayOfWeek() % 7 + 1;
    // Qt counts Monday 1 to Sunday 7. A Wednesday (3) becomes 4 and goes back three days; a Sunday
    // (7) becomes 1 and stays.
    const QDate sunday = today.addDays(-(weekday - 1));
    switch (tag) {
    case 0: begin = today; end = today; return true;
    case 1: begin = sunday; end = begin.addDays(6); return true;
    case 2: month(today, begin, end); return true;
    case 3: begin = QDate(today.year(), 1, 1); end = QDate(today.year(), 12, 31); return true;
    case 4: begin = sunday.addDays(-7); end = begin.addDays(6); return true;
    case 5: month(QDate(today.year(), today.month(), 1).addMonths(-1), begin, end); return true;
    case 6: begin = QDate(today.year() - 1, 1, 1); end = QDate(today.year() - 1, 12, 31); return true;
    default: return false;
    }
}

void apply(int tag, QDateEdit* begin, QDateEdit* end)
{
    QDate b, e;
    if (!range(tag, QDate::currentDate(), b, e))
        return;
    begin->setDate(b);
    end->setDate(e);
}

QMenu* make(QWidget* parent, const std::function<void(int)>& chosen)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("PMTime"));
    const std::pair<const char*, const char*> items[] = {
        {"PMToday", "今天"},   {"PMWeek", "本周"},     {"pmMonth", "本月"},   {"pmYear", "本年"},
        {"pmLWeek", "上一周"}, {"pmLMonth", "上一月"}, {"pmLYear", "上一年"},
    };
    // The tag is the item's position, so the order of the items must match the cases in range().
    // Each lambda copies the tag before it is incremented.
    int tag = 0;
    for (const auto& [name, caption] : items) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setData(tag);
        QObject::connect(a, &QAction::triggered, menu, [chosen, tag] { chosen(tag); });
        ++tag;
    }
    return menu;
}

} // namespace PeriodMenu
