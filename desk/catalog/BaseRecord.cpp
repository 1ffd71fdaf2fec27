/*
 * Saves one catalog record whose code and name must be unique within a scope. Save first runs
 * Check, which gives the user an early answer, and then Apply, which sends the row together with
 * two guard statements in one transaction. The guards catch a duplicate that another user stored
 * after the check.
 */
#include "BaseRecord.h"

#include "ClientDataSet.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"

#include <optional>

BaseRecordSave::BaseRecordSave(TDataSource& source, UniqueFields fields, RemoteConnection& con)
    : m_source(source)
    , m_f(std::move(fields))
    , m_con(con)
{
}

// Inserts nothing while the value is unique. If rows 12 and 40 share it, the statement tries to
// insert key 12 again, which the table refuses, and that failure stops the transaction. It relies
// on the key column being unique.
QString BaseRecordSave::guardSql(const UniqueFields& f, const QString& column)
{
    QString sql = QStringLiteral("insert into %1 (%2) select min(%2) from %1 where %3 = ?").arg(f.table, f.keyColumn, column);
    if (!f.scope.isEmpty())
        sql += QStringLiteral(" and (%1)").arg(f.scope);
    return sql + QStringLiteral(" group by %1 having count(*) > 1").arg(column);
}

BaseRecordSave::Outcome BaseRecordSave::Check()
{
    TQuoletPublic& pub = golPub();
    if (m_source.FieldText(m_f.nameColumn).trimmed().isEmpty()) {
        pub.ShowMsg(m_f.nameMissingMsg);
        return Outcome::NameMissing;
    }
    const Value key = m_source.Field(m_f.keyColumn);
    // A new row has no key yet, so there is no record of its own to name to RecordExists.
    const std::optional<Value> editing = key.isNull() ? std::nullopt : std::optional<Value>(key);
    if (pub.RecordExists(editing, m_f.table, m_f.scope, m_f.scopeParams, m_source.Field(m_f.codeColumn), m_f.codeColumn,
                         m_f.keyColumn)) {
        pub.ShowMsg(QStringLiteral("3001"));
        return Outcome::CodeTaken;
    }
    if (pub.RecordExists(editing, m_f.table, m_f.scope, m_f.scopeParams, m_source.Field(m_f.nameColumn), m_f.nameColumn,
                         m_f.keyColumn)) {
        pub.ShowMsg(QStringLiteral("3002"));
        return Outcome::NameTaken;
    }
    return Outcome::Passed;
}

BaseRecordSave::Outcome BaseRecordSave::Apply()
{
    // Has to come before the count, or an edit still in progress would look like nothing to save.
    m_source.PostIfPending();
    ClientDataSet& ds = m_source.DataSet();
    if (ds.changeCount() == 0)
        return Outcome::NothingPending;

    using Step = RemoteConnection::Step;
    const QString provider = ds.provider();
    auto guard = [&](const QString& column) {
        // The value as it now stands in the row being sent.
        std::vector<Value> params{ds.value(column)};
        // The column value comes first and the scope values after it, as guardSql places its
        // question marks.
        params.insert(params.end(), m_f.scopeParams.begin(), m_f.scopeParams.end());
        return Step::statement(provider, guardSql(m_f, column), std::move(params));
    };
    // The batch goes first so that the guards see the new row. The position in this list is what
    // failedItem reports: 1 is the code guard, 2 the name guard.
    const Wire::TransactionResult r = m_con.applyInTransaction(
        std::vector<Step>{Step::batch(ds), guard(m_f.codeColumn), guard(m_f.nameColumn)});
    TQuoletPublic& pub = golPub();
    if (r.committed) {
        pub.ShowMsg(QStringLiteral("1029"));
        m_source.Refresh();
        return Outcome::Saved;
    }
    if (r.failedItem == 1) {
        pub.ShowMsg(QStringLiteral("3001"));
        return Outcome::CodeTaken;
    }
    if (r.failedItem == 2) {
        pub.ShowMsg(QStringLiteral("3002"));
        return Outcome::NameTaken;
    }
    // Reached for any other failure, such as the batch itself being refused.
    pub.ShowMsg(QStringLiteral("1030"));
    return Outcome::Failed;
}

BaseRecordSave::Outcome BaseRecordSave::Save()
{
    const Outcome checked = Check();
    return checked == Outcome::Passed ? Apply() : checked;
}

namespace BaseRecord {

QString NextCode(const QString& last, const QString& table, const QString& field)
{
    // A last code that is empty or does not end in a digit cannot be counted on, so "A0X" gives an
    // empty string while "A09" goes to GetNextCode.
    if (last.isEmpty() || !TQuoletPublic::IsNumber(last.right(1)))
        return QString();
    return golPub().GetNextCode(last, table, field);
}

} // namespace BaseRecord
