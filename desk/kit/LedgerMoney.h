#pragma once
// Ledger-style money cells, as on paper account books: one cell per
// character of the currency symbol and of the amount "0.00", drawn from the
// right; the decimal point and a minus sign take no cell.
#include "Currency.h"

#include <QColor>
#include <QStyledItemDelegate>
#include <vector>

struct LedgerLayout {
    int cellWidth = 0;
    int cellCount = 0;
    std::vector<QChar> chars;       // index 0 = rightmost cell; fewer than cellCount
    QColor textColor;               // blue, red for a negative amount
    std::vector<QColor> separators; // index k: line on the left edge of cell k (k < cellCount - 1)
};

namespace Ledger {

inline const QColor DigitColor{0, 0, 255};
inline const QColor NegativeColor{255, 0, 0};
inline const QColor PointLine{255, 0, 0};         // at the decimal point
inline const QColor ThousandsLine{0, 128, 128};   // before every third integer digit
inline const QColor PlainLine{192, 220, 192};

// cellWidth is the width of a "0" plus 3 pixels; columnWidth decides the
// number of cells. A zero amount gets only the separators.
LedgerLayout layout(Currency amount, const QString& symbol, int columnWidth, int cellWidth);

} // namespace Ledger

class LedgerMoneyDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
