#pragma once
// The category lists of B_BaseType: their names (the values of the section
// FrmBTypebsSkinTabControl1 of language.cs, one list per key), the rows of a
// list, and what still names an entry or an item before it is deleted.
//
// Rows elsewhere carry an entry's name, or an item's AG_ID with a copy of
// its code and name, not a link that the database keeps. Deleting stays
// allowed; when rows still name the entry or the item, the operator is told
// which and how many, and confirms again.
#include "Value.h"

#include <QString>
#include <QStringList>
#include <vector>

class ClientDataSet;

namespace Categories {

inline const QString Section = QStringLiteral("FrmBTypebsSkinTabControl1");

// Category list keys used by the windows.
inline const QString MemberClasses = QStringLiteral("bsSkinTabControl10");
inline const QString ItemTypes = QStringLiteral("bsSkinTabControl11");
inline const QString ItemBrands = QStringLiteral("bsSkinTabControl12");
inline const QString PartnerTypes = QStringLiteral("bsSkinTabControl13");
inline const QString Branches = QStringLiteral("bsSkinTabControl14");
inline const QString EmployeeTypes = QStringLiteral("bsSkinTabControl15");
inline const QString EmployeeDeps = QStringLiteral("bsSkinTabControl18");

// The list name of a key (ReadIni: a missing key is seeded with its name).
QString kindOf(const QString& key);
// The key whose list name is `kind`; empty when none.
QString keyOf(const QString& kind);

// The rows of a list, or all rows when the kind is empty (no tabs).
QString listSql(const QString& kind);
std::vector<Value> listParams(const QString& kind);

// One place that still names something: a table, the rows' meaning, count.
struct Use {
    QString table;
    QString what;
    qint64 count = 0;
};
// Rows that still carry the entry's name (by the list's key).
std::vector<Use> usesOfEntry(const QString& kind, const QString& name);
// Rows that still hold the item's AG_ID (bills, packages, exchanges).
std::vector<Use> usesOfItem(qint64 agId);
// "消费单 3 条、套餐 1 条"; empty when nothing uses it.
QString describe(const std::vector<Use>& uses);

// The second question before deleting something still named elsewhere:
// true at once when nothing uses it, else the operator's answer.
bool ConfirmInUse(const QString& caption, const std::vector<Use>& uses);

// The delete step of the category list: 1034, then, when rows still name it, the
// second question; Yes to both deletes the current row of `ds` and applies at
// once (1031 and the row back when the server refuses). True when deleted.
bool ConfirmAndDelete(ClientDataSet& ds, const QString& caption, const std::vector<Use>& uses);

} // namespace Categories
