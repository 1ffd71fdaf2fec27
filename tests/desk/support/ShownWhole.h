#pragma once
// Texts of a grid that would show cut ("138000000…"): each is compared with
// the room its cell, row number or footer cell gives it.
#include "kit/GridModel.h"
#include "kit/ListGrid.h"

#include <QHeaderView>
#include <QStringList>
#include <QStyle>

namespace ShownWhole {

// A cell's text keeps a few pixels from its edges.
constexpr int CellMargins = 8;

// The cells of a column whose text is wider than the column leaves it.
inline QStringList cutCells(const ListGrid& grid, int logical)
{
    QStringList cut;
    const QFontMetrics fm = grid.view()->fontMetrics();
    const int room = grid.view()->columnWidth(logical) - CellMargins;
    for (int r = 0; r < grid.model()->rowCount(); ++r) {
        const QString text = grid.model()->index(r, logical).data().toString();
        if (fm.horizontalAdvance(text) > room)
            cut << QStringLiteral("%1 (%2 of %3 px)").arg(text).arg(room).arg(fm.horizontalAdvance(text));
    }
    return cut;
}

// The highest row number fits the row-number column.
inline bool rowNumbersWhole(const ListGrid& grid)
{
    const QHeaderView* rows = grid.view()->verticalHeader();
    const int margins = 2 * rows->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, rows);
    const QString highest = QString::number(grid.model()->rowCount());
    return rows->fontMetrics().horizontalAdvance(highest) <= rows->width() - margins;
}

// The footer text of a column fits its cell.
inline bool footerWhole(const ListGrid& grid, int logical)
{
    const QString text = grid.model()->footerText(logical);
    return grid.footer()->fontMetrics().horizontalAdvance(text) <= grid.view()->columnWidth(logical) - CellMargins;
}

} // namespace ShownWhole
