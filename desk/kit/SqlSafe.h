#pragma once
// Names and conditions that come from definition tables (S_FrmFilter,
// S_RepFilter, report groups) reach SQL only in checked form: a field or
// table name must be an identifier and is written [bracketed]; a stored
// condition ("FieldName='VIPtype'") is parsed into comparisons whose values
// travel as parameters. Anything else is refused, never pasted.
#include "Value.h"

#include <QString>
#include <stdexcept>
#include <vector>

class DefinitionError : public std::runtime_error {
public:
    explicit DefinitionError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// A condition text with its positional (?) parameters, in order.
struct SqlCondition {
    QString text;
    std::vector<Value> params;

    bool isEmpty() const { return text.isEmpty(); }
    // Joins with " and ", keeping the parameters in text order.
    void andWith(const SqlCondition& other);
};

namespace SqlSafe {

// "VIPType", "a.VIPType", "[会员 名]" are identifiers (letters, digits, '_',
// CJK letters; one optional qualifier); "x;drop", "a b", "1a" are not.
bool isIdentifier(const QString& name);
// The identifier written [part].[part]; throws DefinitionError when invalid.
QString quoted(const QString& name);

// Parses a stored condition of the form
//   name op literal [and name op literal ...]
// with op one of = <> < > <= >= like, and literal a '...' or "..." string,
// a number, true or false. The result has each literal as a parameter.
// An empty text gives an empty condition; any other form throws DefinitionError.
SqlCondition parseCondition(const QString& text);

// "select distinct [key],[list] from [table]" + " where " + the parsed
// condition: the value list of a lookup or drop-down search field.
SqlCondition valueListQuery(const QString& table, const QString& keyField, const QString& listField,
                            const QString& where);

// The LIKE pattern that finds an operator's text anywhere in a field:
// '%' + text + '%', with each '[' written "[[]", so that it is searched for
// as typed instead of opening a character list. % and _ stay wildcards.
Value containing(const QString& text);

} // namespace SqlSafe
