/*
 * Draws money amounts one character to a cell, counted from the right edge of the column. layout
 * works out characters, colours and separators without a painter; the delegate's paint draws the
 * cell background, reads the amount from the GridModel and places what layout returned.
 */
#include "LedgerMoney.h"

#include "GridModel.h"

#include <QApplication>
#include <QPainter>

namespace Ledger {

LedgerLayout layout(Currency amount, const QString& symbol, int columnWidth, int cellWidth)
{
    LedgerLayout l;
    // Keeps the division below from failing on a zero width.
    l.cellWidth = std::max(1, cellWidth);
    l.cellCount = std::max(0, columnWidth / l.cellWidth);
    l.textColor = amount.units() < 0 ? NegativeColor : DigitColor;
    for (int k = 0; k + 1 < l.cellCount; ++k) {
        // Cells 0 and 1 hold the decimals, so the left edge of cell 1 is the decimal point.
        // Thousands lines follow at k = 4, 7, 10, each after three more integer digits.
        if (k == 1)
            l.separators.push_back(PointLine);
        else if (k >= 4 && (k - 1) % 3 == 0)
            l.separators.push_back(ThousandsLine);
        else
            l.separators.push_back(PlainLine);
    }
    if (amount.isZero())
        return l;
    // The sign is dropped here, as textColor already shows it. 1234.50 with the symbol "$" becomes
    // "$123450", stored from the right as 0, 5, 4, 3, 2, 1, $.
    QString text = symbol + (amount.units() < 0 ? -amount : amount).toString(2);
    text.remove(QLatin1Char('.'));
    // In a column that is too narrow the leftmost characters are lost, the symbol first.
    for (auto it = text.crbegin(); it != text.crend() && int(l.chars.size()) < l.cellCount; ++it)
        l.chars.push_back(*it);
    return l;
}

} // namespace Ledger

void LedgerMoneyDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Background and selection as any cell, without its text.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget* w = option.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);

    const auto* model = qobject_cast<const GridModel*>(index.model());
    // A view on any other model gets the background only.
    if (!model)
        return;
    const Value v = model->cellValue(index.row(), index.column());
    const GridColumn& c = model->column(index.column());
    const int cellWidth = option.fontMetrics.horizontalAdvance(QLatin1Char('0')) + 3;
    const LedgerLayout l = Ledger::layout(v.isNull() ? Currency() : v.toCurrency(), c.currencySymbol,
                                          option.rect.width(), cellWidth);
    painter->save();
    const QRect r = option.rect;
    // QRect::right() is the last pixel inside, so 1 is added. In a rectangle from 0 to 79 with
    // cells 10 wide, cell 0 starts at 70.
    const int right = r.right() + 1;
    for (std::size_t k = 0; k < l.separators.size(); ++k) {
        painter->setPen(l.separators[k]);
        const int x = right - int(k + 1) * l.cellWidth;
        painter->drawLine(x, r.top(), x, r.bottom());
    }
    painter->setPen(l.textColor);
    for (std::size_t k = 0; k < l.chars.size(); ++k) {
        const QRect cell(right - int(k + 1) * l.cellWidth, r.top(), l.cellWidth, r.height());
        painter->drawText(cell, Qt::AlignCenter, QString(l.chars[k]));
    }
    painter->restore();
}
