#pragma once
// The member card values the consumption windows show, with their captions,
// and the default columns of their grids of consumption lines.
#include "GridModel.h"

#include <QString>
#include <utility>
#include <vector>

namespace SaleDesk {
// (P_VIP column, caption) in the order of the member panel.
const std::vector<std::pair<QString, QString>>& MemberPanelFields();
// Item, card and line columns; quantity and amount sum in the footer.
std::vector<GridColumn> LineGridColumns();
}
