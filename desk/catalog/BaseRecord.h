#pragma once
// The save rule the base-data editors share (categories, items, partners,
// employees): the name is required, the code and the name are unique (within
// a scope such as a category kind), and the row is sent in one transaction
// that checks both again, so two desks saving the same new code at once
// cannot both succeed: the second one gets the duplicate message.
//
// Messages: the editor's "name missing" id, 3001 code taken, 3002 name
// taken, 1029 saved, 1030 save failed.
#include "DataBinding.h"
#include "Value.h"

#include <QString>
#include <vector>

class RemoteConnection;

struct UniqueFields {
    QString table;
    QString keyColumn;
    QString codeColumn;
    QString nameColumn;
    QString nameMissingMsg;
    // Extra condition of both checks ("BType = ?") and its parameters.
    QString scope;
    std::vector<Value> scopeParams;
};

class BaseRecordSave {
public:
    enum class Outcome { Passed, NothingPending, Saved, NameMissing, CodeTaken, NameTaken, Failed };

    // con: the connection the source's data set runs on.
    BaseRecordSave(TDataSource& source, UniqueFields fields, RemoteConnection& con);

    // The checks before sending (messages shown): Passed, NameMissing,
    // CodeTaken or NameTaken.
    Outcome Check();
    // Posts the buffer and sends what the data set holds in one transaction
    // with the duplicate checks repeated inside it. NothingPending (no
    // message) when there is nothing to send; a failure leaves the row posted
    // for correction.
    Outcome Apply();
    // OK's rule: Check(), then Apply().
    Outcome Save();

    // The statement that fails inside the transaction when `column` holds a
    // value twice in the scope: it re-inserts an existing key, which the
    // primary key refuses. Parameters: the value, then the scope's.
    static QString guardSql(const UniqueFields& f, const QString& column);

private:
    TDataSource& m_source;
    UniqueFields m_f;
    RemoteConnection& m_con;
};

namespace BaseRecord {
// The next code after `last` (GetNextCode), or empty without a message when
// `last` is empty or does not end in a digit: the operator types one.
QString NextCode(const QString& last, const QString& table, const QString& field);
}
