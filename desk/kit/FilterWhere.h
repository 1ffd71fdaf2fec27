#pragma once
// Search fields of a list window (rows of S_FrmFilter) and the condition they
// give. Widget-free: the panel hands over what each editor holds, this turns
// it into a condition whose values are all parameters.
#include "SqlSafe.h"

#include <QDate>
#include <QString>
#include <vector>

// One row of S_FrmFilter.
struct FilterField {
    enum Kind { Text = 1, Number = 2, Date = 3, Lookup = 4, DropDown = 5, Check = 6 };

    int autId = 0;
    QString rid;
    int order = 0;
    QString fieldName;
    QString fieldTitle;
    int dataType = Text;
    int width = 120;
    QString tabName;    // value list table (4, 5)
    QString keyField;
    QString listField;
    QString where;      // condition on the value list, parsed by SqlSafe
};

// What one editor holds when the search runs.
struct FilterInput {
    FilterField field;
    QString text;          // text, number, date ("yyyy-MM-dd" or the empty mask), drop-down text
    bool checked = false;  // check box
};

// The date editor's empty mask.
inline const QString EmptyDateMask = QStringLiteral("    -  -  ");

namespace FilterWhere {

// The condition of the editors in order, joined with " and ":
//   text      [f] like ?            (SqlSafe::containing: '%' + text + '%')
//   number    [f] = ?               (integer, or Currency with decimals)
//   date      [f] >= ? and [f] < ?  (the whole day: from its 00:00:00 to the next day's)
//   drop-down [f] = ?               (text)
//   check     [f] = ?               (true / false: an unticked box restricts too)
//   lookup    nothing
// Empty editors add nothing. Throws DefinitionError for a field name that is
// not an identifier and std::invalid_argument for a number or date that does
// not read (the editors' validators normally prevent both).
SqlCondition build(const std::vector<FilterInput>& inputs);

// A date range from `from` to `to`, both days whole: [f] >= from 00:00:00 and
// [f] < the day after `to` 00:00:00. Either end may be null (open).
SqlCondition dateRange(const QString& fieldName, const QDate& from, const QDate& to);

// [f] = ? with the value as a parameter (tree nodes).
SqlCondition equals(const QString& fieldName, const Value& value);

// The condition as the operator reads it: each parameter written in its
// place as a literal ('text', #date#, numbers, True/False, Null). For showing
// only; the statement itself keeps its parameters.
QString shownText(const SqlCondition& condition);

// baseQuery + " where " + condition, or the base query alone.
QString withCondition(const QString& baseQuery, const SqlCondition& condition);

} // namespace FilterWhere
