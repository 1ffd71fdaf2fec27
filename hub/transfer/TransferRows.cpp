/*
 * Moves values between local PostgreSQL rows, headquarters row sets and the records or statements
 * that store them. Rows are read by column name through LocalRows or HqRows, gathered in a
 * TargetRow, and then written by insertLocal or updateLocal, or turned into change records for a
 * headquarters batch. An insert leaves null values out, while an update or modify record carries
 * them, since there a null may be the new value.
 */
#include "TransferRows.h"

#include <stdexcept>

// A missing column throws instead of reading as null, so a misspelt name cannot pass for an empty
// value.
Value LocalRows::get(int row, const QString& column) const
{
    const int c = m_r.column(column);
    if (c < 0)
        throw std::runtime_error(("no column " + column + " in the local rows").toStdString());
    return PgValues::value(m_r, row, c);
}

// Ignores case, and the first match wins when two fields share a name.
int HqRows::index(const QString& column) const
{
    for (int i = 0; i < int(m_rs.fields.size()); ++i)
        if (m_rs.fields[i].name.compare(column, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The at() calls throw on a row number out of range and on a row shorter than the field list.
Value HqRows::get(int row, const QString& column) const
{
    const int c = index(column);
    if (c < 0)
        throw std::runtime_error(("no column " + column + " in the headquarters rows").toStdString());
    return m_rs.rows.at(row).at(c);
}

Wire::ChangeRecord TargetRow::insertRecord() const
{
    Wire::ChangeRecord rec;
    rec.kind = Wire::ChangeKind::Insert;
    for (int i = 0; i < columns.size(); ++i)
        if (!values[i].isNull())
            rec.changes.push_back({columns[i], values[i], Value()});
    return rec;
}

void insertLocal(PgConn& con, const QString& table, const TargetRow& row)
{
    QStringList cols, marks;
    std::vector<QVariant> params;
    for (int i = 0; i < row.columns.size(); ++i) {
        if (row.values[i].isNull())
            continue;
        cols << PgValues::identifier(row.columns[i]);
        params.push_back(PgValues::param(row.values[i]));
        // Numbered from the parameters pushed so far, not from i, so skipped nulls leave no gap:
        // for the values 5, null, 7 the marks are $1 and $2.
        marks << QStringLiteral("$") + QString::number(params.size());
    }
    con.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                 .arg(PgValues::identifier(table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
             params);
}

// The where text goes in as it stands and its parameters come first, so with two of them the first
// SET value is $3. Nulls are written here, unlike in insertLocal.
void updateLocal(PgConn& con, const QString& table, const QString& where, std::vector<QVariant> params,
                 const TargetRow& row)
{
    QStringList sets;
    for (int i = 0; i < row.columns.size(); ++i) {
        params.push_back(PgValues::param(row.values[i]));
        sets << PgValues::identifier(row.columns[i]) + QStringLiteral("=$") + QString::number(params.size());
    }
    // An UPDATE with an empty SET list is a syntax error, so a row without columns sends nothing.
    if (sets.isEmpty())
        return;
    con.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                 .arg(PgValues::identifier(table), sets.join(QLatin1Char(',')), where),
             params);
}

// The values 3 and 8 give {3,8}; an empty list gives {}, which matches no row under = ANY.
QString intArray(const std::vector<std::int64_t>& values)
{
    QStringList parts;
    for (std::int64_t v : values)
        parts << QString::number(v);
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString textArray(const QStringList& values)
{
    QStringList parts;
    for (QString v : values) {
        // Backslashes are doubled before quotes are escaped; the other way round, the backslash
        // added for a quote would itself be doubled.
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        v.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        parts << QLatin1Char('"') + v + QLatin1Char('"');
    }
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Each change keeps the old value beside the new one. A row equal to the original gives a record
// without changes, and a column the original lacks throws.
Wire::ChangeRecord modifyRecord(const Value& key, const TargetRow& row, const HqRows& original, int originalRow)
{
    Wire::ChangeRecord rec;
    rec.kind = Wire::ChangeKind::Modify;
    rec.key = key;
    for (int i = 0; i < row.columns.size(); ++i) {
        const Value old = original.get(originalRow, row.columns[i]);
        if (old != row.values[i])
            rec.changes.push_back({row.columns[i], row.values[i], old});
    }
    return rec;
}

Wire::TransactionItem batchItem(const QString& provider, Wire::UpdateBatch b)
{
    Wire::TransactionItem it;
    it.isBatch = true;
    it.provider = provider;
    it.batch = std::move(b);
    return it;
}

Wire::TransactionItem statementItem(const QString& provider, const QString& sql, std::vector<Value> params)
{
    Wire::TransactionItem it;
    it.isBatch = false;
    it.provider = provider;
    it.commandText = sql;
    it.params = std::move(params);
    return it;
}
