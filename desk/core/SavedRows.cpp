/*
 * Decides whether the rows stored under a bill number are the ones this desk wrote. Inserted turns
 * a dataset's pending inserts into column and value pairs, and AreThese fetches the stored rows
 * and pairs them one to one with such a list. The pairing rests on matches for a row and on Same
 * for a value.
 */
#include "SavedRows.h"

#include "ClientDataSet.h"
#include "RemoteConnection.h"

namespace SavedRows {

namespace {

// Cuts the milliseconds, so 10:15:30.750 equals a stored 10:15:30. An invalid date passes through
// unchanged.
QDateTime toSecond(const Value& v)
{
    QDateTime d = v.toDateTime();
    if (d.isValid())
        d.setTime(QTime(d.time().hour(), d.time().minute(), d.time().second()));
    return d;
}

bool numeric(const Value& v)
{
    return v.isCurrency() || v.isInteger() || v.isDouble();
}

// The stored row matches the written one in every column written.
bool matches(const Row& written, const Wire::RowSet& stored, std::size_t row)
{
    for (const auto& [column, value] : written) {
        if (value.isNull())
            continue;
        // Column names match in any case. A written column absent from the result counts as a
        // difference.
        std::size_t i = 0;
        while (i < stored.fields.size() && stored.fields[i].name.compare(column, Qt::CaseInsensitive) != 0)
            ++i;
        if (i == stored.fields.size() || !Same(value, stored.rows[row][i]))
            return false;
    }
    return true;
}

} // namespace

// The type on either side picks the comparison, so an integer 5 equals a stored currency 5.0000.
bool Same(const Value& written, const Value& stored)
{
    if (written.isDateTime() || stored.isDateTime())
        return toSecond(written) == toSecond(stored);
    if (written.isBool() || stored.isBool())
        return written.toBool() == stored.toBool();
    if (numeric(written) || numeric(stored))
        return written.toCurrency() == stored.toCurrency();
    if (written.isBlob() || stored.isBlob())
        return written.toBlob() == stored.toBlob();
    return written.toString() == stored.toString();
}

bool AreThese(RemoteConnection& con, const QString& table, const QString& billColumn, const QString& billNo,
              const std::vector<Row>& rows)
{
    const Wire::RowSet stored = con.openProvider(
        QStringLiteral("DPSQL"), QStringLiteral("select * from %1 where %2 = ?").arg(table, billColumn), {Value(billNo)});
    if (stored.rows.size() != rows.size() || rows.empty())
        return false;
    // Each stored row pairs with one written row of its own.
    std::vector<bool> taken(rows.size(), false);
    // Equal counts plus one claim per written row make the match exact: written A, A against
    // stored A, B fails, as B finds no partner.
    for (std::size_t s = 0; s < stored.rows.size(); ++s) {
        bool found = false;
        for (std::size_t w = 0; w < rows.size() && !found; ++w)
            if (!taken[w] && matches(rows[w], stored, s))
                taken[w] = found = true;
        if (!found)
            return false;
    }
    return true;
}

std::vector<Row> Inserted(const ClientDataSet& ds)
{
    std::vector<Row> rows;
    std::vector<int> rowOfRecord;
    for (const Wire::ChangeRecord& r : ds.changeBatch(&rowOfRecord).records) {
        if (r.kind != Wire::ChangeKind::Insert)
            continue;
        Row row;
        for (const Wire::ColumnChange& c : r.changes)
            row.emplace_back(c.column, c.newValue);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace SavedRows
