#include "TransferRows.h"

#include <stdexcept>

Value LocalRows::get(int row, const QString& column) const
{
    const int c = m_r.column(column);
    if (c < 0)
        throw std::runtime_error(("no column " + column + " in the local rows").toStdString());
    return PgValues::value(m_r, row, c);
}

int HqRows::index(const QString& column) const
{
    for (int i = 0; i < int(m_rs.fields.size()); ++i)
        if (m_rs.fields[i].name.compare(column, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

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
        marks << QStringLiteral("$") + QString::number(params.size());
    }
    con.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                 .arg(PgValues::identifier(table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
             params);
}
