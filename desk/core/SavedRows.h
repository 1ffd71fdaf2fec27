#pragma once
// Whose booking is saved under a bill number?
//
// Bill numbers are the operator's id and the desk's own counter, so two desks
// under one operator draw the same numbers. When a booking is refused because
// its number is already saved, the rows under that number are either this
// desk's own earlier call, whose answer was lost, or another desk's booking.
// They are told apart by their whole content: the rows stored under the
// number must be exactly the rows this call writes, column by column (times to
// the second, as the account set keeps them). Those rows carry the card, the
// amounts, the operator, the time the entry was begun and, where the table has
// it, the desk's own shift; another desk's booking differs in them. Nothing is
// added to the account set, so every other window reads it as before.
//
//     if (SavedRows::AreThese(con, "P_VIPMoney", "PYID", billNo, {columnsWritten}))
//         ...   // our own lost reply: saved
//     else
//         ...   // another desk's: draw a new number and book again
#include "Value.h"

#include <QString>
#include <utility>
#include <vector>

class ClientDataSet;
class RemoteConnection;

namespace SavedRows {

// One row as this desk writes it: column and value.
using Row = std::vector<std::pair<QString, Value>>;

// A value as written against the same column as stored.
bool Same(const Value& written, const Value& stored);

// True when the rows of `table` whose `billColumn` is billNo are exactly
// `rows` (in any order; columns written as null are not compared).
bool AreThese(RemoteConnection& con, const QString& table, const QString& billColumn, const QString& billNo,
              const std::vector<Row>& rows);

// The rows of ds that are inserted and not yet sent, as its batch writes them.
std::vector<Row> Inserted(const ClientDataSet& ds);

} // namespace SavedRows
