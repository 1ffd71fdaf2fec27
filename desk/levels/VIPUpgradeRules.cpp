#include "VIPUpgradeRules.h"

#include "ClientDataSet.h"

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

std::optional<Refusal> CheckRules(const std::vector<TVIPUpgradeRule>& rules)
{
    std::vector<const TVIPUpgradeRule*> complete;
    for (const TVIPUpgradeRule& r : rules) {
        if (!MissingValue(r).isEmpty())
            continue;
        if (r.Discount->units() <= 0 || r.Discount->units() > Currency::Scale)
            return Refusal{MsgBadDiscount, rowText(r.row)};
        complete.push_back(&r);
    }
    std::stable_sort(complete.begin(), complete.end(), [](const TVIPUpgradeRule* a, const TVIPUpgradeRule* b) {
        return a->RecordTotal->units() < b->RecordTotal->units();
    });
    for (std::size_t i = 1; i < complete.size(); ++i) {
        const TVIPUpgradeRule& lower = *complete[i - 1];
        const TVIPUpgradeRule& higher = *complete[i];
        const QString pair = rowText(lower.row) + QStringLiteral("、") + rowText(higher.row);
        if (lower.RecordTotal->units() == higher.RecordTotal->units())
            return Refusal{MsgSameThreshold, pair};
        // A card over the higher threshold also reaches the lower one and
        // keeps the lower factor: the higher rule would never apply.
        if (higher.Discount->units() >= lower.Discount->units())
            return Refusal{MsgOverlap, pair};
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
