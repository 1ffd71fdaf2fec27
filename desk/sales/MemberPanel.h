#pragma once
// The member card values the consumption windows show, with their captions.
#include <QString>
#include <utility>
#include <vector>

namespace SaleDesk {
// (P_VIP column, caption) in the order of the member panel.
const std::vector<std::pair<QString, QString>>& MemberPanelFields();
}
