/*
 * Shows a month calendar with lunar days in the cells and a line describing the selected day. The
 * grid calls CellText for each cell it paints, while a change of selection goes through showDay to
 * DayDescription. Both texts are static and depend on the date alone, so they need no window.
 */
#include "FrmCDate.h"

#include "DateCn.h"

#include <cstdlib>

#include <QCalendarWidget>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A month grid whose cells also carry the lunar day.
class LunarCalendarWidget : public QCalendarWidget {
public:
    using QCalendarWidget::QCalendarWidget;

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override
    {
        // The base class paints background and day number first; the lunar text goes on top.
        QCalendarWidget::paintCell(painter, rect, date);
        const QString lunar = TFrmCDate::CellText(date);
        if (lunar.isEmpty())
            return;
        painter->save();
        QFont f = painter->font();
        // Three quarters of the cell's font, so 12 points become 9. save and restore keep font and
        // pen from leaking into the next cell.
        f.setPointSizeF(f.pointSizeF() * 0.75);
        painter->setFont(f);
        painter->setPen(date.month() == monthShown() ? QColor(0xB0, 0x30, 0x30) : QColor(Qt::gray));
        painter->drawText(rect.adjusted(0, 0, 0, -2), Qt::AlignHCenter | Qt::AlignBottom, lunar);
        painter->restore();
    }
};

} // namespace

TFrmCDate::TFrmCDate(QWidget* parent)
    : TFrmBase(parent)
{
    setObjectName(QStringLiteral("FrmCDate"));
    setWindowTitle(QStringLiteral("万年历"));
    Calendar = new LunarCalendarWidget(this);
    Calendar->setObjectName(QStringLiteral("Calendar"));
    Calendar->setGridVisible(true);
    // The limits match the Gregorian years of the month*100 + day table.
    Calendar->setMinimumDate(QDate(1901, 1, 1));
    Calendar->setMaximumDate(QDate(2050, 12, 31));
    Calendar->setFirstDayOfWeek(Qt::Monday);
    Calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    DayText = new QLabel(this);
    DayText->setObjectName(QStringLiteral("DayText"));
    DayText->setAlignment(Qt::AlignCenter);
    DayText->setProperty("dataField", QStringLiteral("day")); // a value, not a caption
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(Calendar, 1);
    lay->addWidget(DayText);
    resize(640, 480);
    connect(Calendar, &QCalendarWidget::selectionChanged, this, [this] { showDay(Calendar->selectedDate()); });
    // selectionChanged is not sent for the initial selection, so the text is set once by hand.
    showDay(Calendar->selectedDate());
}

QString TFrmCDate::CellText(const QDate& day)
{
    const double d = DateCn::toDeskDate(day);
    const int md = DateCn::GetLunarMonthDay(d);
    if (md == 0)
        return {};
    // The first day of a month shows the month's name instead of the day's. abs is needed for leap
    // months: -401 gives 401, and 401 % 100 is 1.
    return std::abs(md) % 100 == 1 ? DateCn::GetLunarMonthName(d) : DateCn::GetLunarDayName(d);
}

QString TFrmCDate::DayDescription(const QDate& day)
{
    const double d = DateCn::toDeskDate(day);
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so Sunday takes the character at index 6.
    QString text = QStringLiteral("新历 %1 星期%2").arg(day.toString(QStringLiteral("yyyy年M月d日")),
                                                       QStringLiteral("一二三四五六日").mid(day.dayOfWeek() - 1, 1));
    const QString lunar = DateCn::GetLunarDateText(d);
    if (!lunar.isEmpty())
        text += QStringLiteral("    农历 ") + lunar;
    return text;
}

void TFrmCDate::showDay(const QDate& day)
{
    DayText->setText(DayDescription(day));
}

void TFrmCDate::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    if (QMdiSubWindow* frame = MdiFrame())
        frame->showMaximized();
}
