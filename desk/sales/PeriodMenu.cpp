/*
 * Maps a preset period's tag to its first and last day, both included, and builds the menu that
 * hands such tags to a callback. The menu numbers its actions in table order and PeriodRange
 * switches on the same numbers, so the table and the cases must change together. The callback gets
 * the tag alone; turning it into dates for a given day is a separate call.
 */
#include "PeriodMenu.h"

#include <QAction>
#include <QMenu>

namespace {

QDate firstOfMonth(const QDate& d)
{
    return QDate(d.year(), d.month(), 1);
}

QDate lastOfMonth(const QDate& d)
{
    // Stepping back from the next month's first day handles every month length: 2024-02-10 gives
    // 02-01, then 03-01, then 02-29.
    return firstOfMonth(d).addMonths(1).addDays(-1);
}

// This week's Sunday (Sunday counts as weekday 1).
QDate sundayOf(const QDate& d)
{
    // Qt counts Monday as 1 and Sunday as 7. Wednesday (3) becomes 4 and goes back three days;
    // Sunday (7) becomes 1 and stays.
    const int weekday = d.dayOfWeek() % 7 + 1;
    return d.addDays(-(weekday - 1));
}

} // namespace

namespace PeriodMenu {

std::optional<Range> PeriodRange(int tag, const QDate& today)
{
    switch (tag) {
    case 0:
        return Range{today, today};
    case 1: {
        const QDate b = sundayOf(today);
        return Range{b, b.addDays(6)};
    }
    case 2:
        return Range{firstOfMonth(today), lastOfMonth(today)};
    case 3:
        return Range{QDate(today.year(), 1, 1), QDate(today.year(), 12, 31)};
    case 4: {
        const QDate b = sundayOf(today).addDays(-7);
        return Range{b, b.addDays(6)};
    }
    case 5: {
        // Going back from the first of the month also crosses the year: any day in January 2024
        // gives 2023-12-01.
        const QDate last = firstOfMonth(today).addMonths(-1);
        return Range{last, lastOfMonth(last)};
    }
    case 6:
        return Range{QDate(today.year() - 1, 1, 1), QDate(today.year() - 1, 12, 31)};
    default:
        return std::nullopt;
    }
}

QMenu* Build(QWidget* owner, const std::function<void(int tag)>& onPick)
{
    auto* menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("PMTime"));
    const struct {
        const char* name;
        const char* caption;
    } items[] = {{"PMToday", "今天"},  {"PMWeek", "本周"},    {"pmMonth", "本月"}, {"pmYear", "本年"},
                 {"pmLWeek", "上一周"}, {"pmLMonth", "上一月"}, {"pmLYear", "上一年"}};
    int tag = 0;
    for (const auto& item : items) {
        QAction* a = menu->addAction(QString::fromUtf8(item.caption));
        a->setObjectName(QString::fromLatin1(item.name));
        a->setProperty("Tag", tag);
        // The callback is captured by value because the click comes after Build has returned.
        QObject::connect(a, &QAction::triggered, menu, [a, onPick] { onPick(a->property("Tag").toInt()); });
        ++tag;
    }
    return menu;
}

} // namespace PeriodMenu
