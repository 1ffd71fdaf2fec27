#pragma once
// The checks of the level rules (P_VIPUpgrade) without a window: the missing
// values of one row (messages 2047-2050) and the rules as a whole. A rule
// writes its factor onto cards, so it keeps the card editor's limits (0 to
// 1). The settlement run gives each card the lowest factor among the rules
// it reaches (the first in stored order among equal factors), so a rule that
// another rule with a threshold no higher undercuts could never stay on a
// card: the editor refuses it. The run applies only complete rules within
// the limits and skips the rest.
#include "Currency.h"

#include <QString>
#include <optional>
#include <vector>

class ClientDataSet;

struct TVIPUpgradeRule {
    std::optional<Currency> RecordTotal;   // points threshold
    QString VIPType;
    QString VIPClass;
    std::optional<Currency> Discount;      // price factor, 1 = none
    int row = 0;                           // place in the list (1-based), for the message
};

namespace VIPUpgradeRules {

// Message ids of a row with a missing value, in the order the window checks them.
inline const QString MsgNoRecordTotal = QStringLiteral("2047");
inline const QString MsgNoVIPType = QStringLiteral("2048");
inline const QString MsgNoVIPClass = QStringLiteral("2049");
inline const QString MsgNoDiscount = QStringLiteral("2050");
// Whole-list refusals (texts in language.ini; the message names the rows).
inline const QString MsgBadDiscount = QStringLiteral("2170");
inline const QString MsgSameThreshold = QStringLiteral("2171");
inline const QString MsgOverlap = QStringLiteral("2172");

// The first missing value of a row: its message id, or empty.
QString MissingValue(const TVIPUpgradeRule& r);
// Complete and within the card limits: a rule the run may apply.
bool Applicable(const TVIPUpgradeRule& r);

struct Refusal {
    QString id;      // message id
    QString detail;  // the rows concerned, e.g. "第2行、第3行"
};
// The first problem of the whole list (rows with missing values are skipped:
// MissingValue reports them), or nothing.
std::optional<Refusal> CheckRules(const std::vector<TVIPUpgradeRule>& rules);

// The first row (index into `rules`) with a missing value, or -1.
int FirstIncomplete(const std::vector<TVIPUpgradeRule>& rules);

// The rows of an open data set of P_VIPUpgrade (visible rows, in order).
std::vector<TVIPUpgradeRule> FromDataSet(const ClientDataSet& ds);

} // namespace VIPUpgradeRules
