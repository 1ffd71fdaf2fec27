#pragma once
// The types of a select statement's computed columns, read from the
// statement itself: a count is a whole number, a sum of money is money, a
// formatted date is text. SQLite types only a column taken straight from a
// table, and a result with no rows shows nothing else: a grouped report whose
// first run finds no rows must still know that its sums are numbers.
#include "Value.h"

#include <QString>
#include <functional>
#include <vector>

namespace JetSql {

// The declared type of table.column; Unknown when the table has no such column.
using ColumnTypeLookup = std::function<FieldType(const QString& table, const QString& column)>;

// One type per item of the outermost select list, Unknown where the
// statement does not tell (a parameter, a comparison, a function it does not
// know); empty when the text is no select, cannot be tokenized, or its list
// holds a `*` (its items are then not the result's columns one for one).
std::vector<FieldType> selectColumnTypes(const QString& jetSql, const ColumnTypeLookup& lookup);

} // namespace JetSql
