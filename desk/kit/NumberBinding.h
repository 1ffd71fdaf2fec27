#pragma once
// A number box bound to a money, points or count column (Currency): whole
// numbers or up to four decimals, optionally limited to a range. Typing
// changes the row's buffer like the other bound controls; an empty box is a
// null field.
//
//     NumberBinding::bind(binder, ui->edtDiscount, "Discount", 4, Currency::fromInt(0), Currency::fromInt(1));
#include "Currency.h"
#include "Value.h"

#include <QString>
#include <optional>

class QLineEdit;
class TDataBinder;

namespace NumberBinding {

void bind(TDataBinder& binder, QLineEdit* edit, const QString& field, int decimals,
          std::optional<Currency> min = std::nullopt, std::optional<Currency> max = std::nullopt);

// The box's text as the column's value (null when empty or not a number).
Value valueOf(const QString& text);

} // namespace NumberBinding
