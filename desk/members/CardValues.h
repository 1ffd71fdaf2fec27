#pragma once
// The limits of the values a member card holds, checked wherever a card (or
// a level rule that copies its values onto cards) is written: the card
// editor, batch card creation, spreadsheet imports and the level rules.
#include "Currency.h"
#include "Value.h"

#include <QString>
#include <optional>

namespace CardValues {

// Price factor: 0 (free) to 1 (no discount), four decimals.
inline const Currency MinDiscount = Currency();
inline const Currency MaxDiscount = Currency::fromInt(1);
// What a new card gets when nothing is given.
inline const Currency NewCardDiscount = Currency::fromInt(1);
// "折扣必须在0到1之间" (the message of every refused factor).
inline const QString MsgBadDiscount = QStringLiteral("2170");

bool DiscountAllowed(const Currency& factor);

// A factor as typed or read from a sheet: an empty value is `empty` (the
// caller gives what a new card gets); a text that is no number or a factor
// out of range leaves `value` unset.
struct Factor {
    std::optional<Currency> value;   // an allowed factor
    bool empty = false;
};
Factor ParseDiscount(const Value& v);

} // namespace CardValues
