#pragma once
// Small helpers of the named transfers: rows read by column name from either
// side, target rows built as column/value lists, and the statements that
// store them (values always bound).
#include "PgConn.h"
#include "PgValues.h"
#include "WireCodec.h"

#include <QStringList>
#include <vector>

// Rows of a local statement, read by column name.
class LocalRows {
public:
    explicit LocalRows(PgResult r) : m_r(std::move(r)) {}
    int size() const { return m_r.rows(); }
    bool has(const QString& column) const { return m_r.column(column) >= 0; }
    Value get(int row, const QString& column) const;
    QString text(int row, const QString& column) const { return get(row, column).toString(); }

private:
    PgResult m_r;
};

// Rows of a headquarters row set, read by column name.
class HqRows {
public:
    HqRows(const Wire::RowSet& rs) : m_rs(rs) {}
    int size() const { return int(m_rs.rows.size()); }
    bool has(const QString& column) const { return index(column) >= 0; }
    int index(const QString& column) const;
    Value get(int row, const QString& column) const;
    QString text(int row, const QString& column) const { return get(row, column).toString(); }
    const std::vector<Value>& row(int r) const { return m_rs.rows.at(r); }
    const Wire::RowSet& set() const { return m_rs; }

private:
    const Wire::RowSet& m_rs;
};

// One target row: column names and values in order.
struct TargetRow {
    QStringList columns;
    std::vector<Value> values;
    // Sets a column's value; a column set again keeps its place and takes the new value.
    void set(const QString& column, const Value& v)
    {
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].compare(column, Qt::CaseInsensitive) == 0) {
                values[i] = v;
                return;
            }
        columns << column;
        values.push_back(v);
    }
    template <class Rows>
    void copy(const Rows& from, int row, const QStringList& cols)
    {
        for (const QString& c : cols)
            set(c, from.get(row, c));
    }
    // An insert record of an update batch (null values left to the table's defaults).
    Wire::ChangeRecord insertRecord() const;
};

// INSERT of one row into a local table (null values left to the defaults).
void insertLocal(PgConn& con, const QString& table, const TargetRow& row);

// UPDATE of the rows that match where (its parameters $1..$n first) with the row's values.
void updateLocal(PgConn& con, const QString& table, const QString& where, std::vector<QVariant> whereParams,
                 const TargetRow& row);
// Array texts for "= ANY($n::int[])" and "= ANY($n::text[])" parameters.
QString intArray(const std::vector<std::int64_t>& values);
QString textArray(const QStringList& values);
// A modify record of an update batch: the row's values where they differ from original.
Wire::ChangeRecord modifyRecord(const Value& key, const TargetRow& row, const HqRows& original, int originalRow);

// The items of one headquarters transaction: a row batch, or a statement with its values.
Wire::TransactionItem batchItem(const QString& provider, Wire::UpdateBatch b);
Wire::TransactionItem statementItem(const QString& provider, const QString& sql, std::vector<Value> params);
