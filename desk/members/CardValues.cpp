/*
 * Reads a price factor as empty, allowed or refused. A refused one, such as 1.5 or plain words,
 * leaves both the value and the empty flag unset.
 */
#include "CardValues.h"

namespace CardValues {

bool DiscountAllowed(const Currency& factor)
{
    // Compares whole units, so 0 and 1 themselves pass exactly.
    return factor.units() >= MinDiscount.units() && factor.units() <= MaxDiscount.units();
}

Factor ParseDiscount(const Value& v)
{
    Factor f;
    if (v.isNull() || (v.isText() && v.toString().trimmed().isEmpty())) {
        f.empty = true;
        return f;
    }
    std::optional<Currency> c;
    if (v.isText()) {
        c = Currency::parse(v.toString().trimmed());
    } else {
        c = v.toCurrency();
    }
    if (c && DiscountAllowed(*c))
        f.value = c;
    return f;
}

} // namespace CardValues
