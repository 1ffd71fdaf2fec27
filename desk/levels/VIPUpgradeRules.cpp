/*
 * Turns the rows of the level-rule data set into plain structs and judges them, first one by one,
 * then against each other. FromDataSet keeps a missing number apart from 0, and the other checks
 * all go through MissingValue, so they agree on which rows are complete. CheckRules passes over
 * incomplete rows, so a caller that must refuse them also needs FirstIncomplete or MissingValue.
 */
#include "VIPUpgradeRules.h"

#include "ClientDataSet.h"
#include "members/CardValues.h"

#include <algorithm>

namespace VIPUpgradeRules {

namespace {

QString rowText(int row) { return QStringLiteral("第%1行").arg(row); }

std::optional<Currency> number(const Value& v)
{
    if (v.isNull())
        return std::nullopt;
    if (v.isText()) {
        if (v.toString().trimmed().isEmpty())
            return std::nullopt;
        return Currency::parse(v.toString());
    }
    return v.toCurrency();
}

} // namespace

QString MissingValue(const TVIPUpgradeRule& r)
{
    if (!r.RecordTotal)
        return MsgNoRecordTotal;
    if (r.VIPType.trimmed().isEmpty())
        return MsgNoVIPType;
    if (r.VIPClass.trimmed().isEmpty())
        return MsgNoVIPClass;
    if (!r.Discount)
        return MsgNoDiscount;
    return {};
}

bool Applicable(const TVIPUpgradeRule& r)
{
    // The order matters: Discount may be dereferenced only once MissingValue has found it present.
    return MissingValue(r).isEmpty() && CardValues::DiscountAllowed(*r.Discount);
}

int FirstIncomplete(const std::vector<TVIPUpgradeRule>& rules)
{
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (!MissingValue(rules[i]).isEmpty())
            return int(i);
    return -1;
}

std::optional<Refusal> CheckRules(const std::vector<TVIPUpgradeRule>& rules)
{
    std::vector<const TVIPUpgradeRule*> complete;
    for (const TVIPUpgradeRule& r : rules) {
        if (!MissingValue(r).isEmpty())
            continue;
        // Returns at once, so a bad factor in any complete row is reported before any overlap.
        if (!CardValues::DiscountAllowed(*r.Discount))
            return Refusal{MsgBadDiscount, rowText(r.row)};
        complete.push_back(&r);
    }
    // A card that reaches a rule also reaches every rule with a threshold no
    // higher; one of those with a lower factor always takes its place.
    for (const TVIPUpgradeRule* r : complete)
        for (const TVIPUpgradeRule* lower : complete) {
            // Skips pairs that can coexist. Row 1 (1000 points, 0.9) against row 2 (500 points,
            // 0.8) gets past this: 500 is not above 1000 and 0.8 is below 0.9, so row 2 undercuts
            // row 1.
            if (lower == r || lower->RecordTotal->units() > r->RecordTotal->units()
                || lower->Discount->units() >= r->Discount->units())
                continue;
            const auto pair = [](int a, int b) { return rowText(a) + QStringLiteral("、") + rowText(b); };
            if (lower->RecordTotal->units() == r->RecordTotal->units())
                return Refusal{MsgSameThreshold, pair(std::min(lower->row, r->row), std::max(lower->row, r->row))};
            // The undercutting row is named first, here "第2行、第1行"; equal thresholds are named in
            // list order instead.
            return Refusal{MsgOverlap, pair(lower->row, r->row)};
        }
    return std::nullopt;
}

std::vector<TVIPUpgradeRule> FromDataSet(const ClientDataSet& ds)
{
    std::vector<TVIPUpgradeRule> out;
    for (int i = 0; i < ds.recordCount(); ++i) {
        TVIPUpgradeRule r;
        r.RecordTotal = number(ds.value(i, QStringLiteral("RecordTotal")));
        r.VIPType = ds.value(i, QStringLiteral("VIPType")).toString();
        r.VIPClass = ds.value(i, QStringLiteral("VIPClass")).toString();
        r.Discount = number(ds.value(i, QStringLiteral("Discount")));
        r.row = i + 1;
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace VIPUpgradeRules
