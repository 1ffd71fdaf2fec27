#pragma once
// Field values between PostgreSQL (headquarters, the server-side account
// sets) and the wire: money is numeric(19,4) there and Currency here, exactly.
#include "PgConn.h"
#include "Value.h"

#include <QVariant>
#include <vector>

namespace PgValues {

// The field type of a column of a result.
FieldType fieldType(unsigned typeOid);
// One value of a result, typed by its column.
Value value(const PgResult& r, int row, int col);
// A statement parameter: money as its exact decimal text, bytes as bytea's hex form.
QVariant param(const Value& v);
std::vector<QVariant> params(const std::vector<Value>& values);

// An identifier checked to be a plain name (letters, digits, '_', not
// starting with a digit) and quoted in the folded case the schema uses.
// Throws std::invalid_argument otherwise.
QString identifier(const QString& name);
bool isPlainName(const QString& name);

} // namespace PgValues
