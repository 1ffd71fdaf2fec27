#include "ClientDataSet.h"

#include "RemoteConnection.h"

using namespace Wire;

ClientDataSet::ClientDataSet(RemoteConnection& connection, QString provider)
    : m_conn(connection)
    , m_provider(std::move(provider))
{
}

void ClientDataSet::open()
{
    RowSet rs = m_conn.openProvider(m_provider, m_commandText, m_params);
    m_fields = std::move(rs.fields);
    m_detailFields = std::move(rs.detailFields);
    m_rows.clear();
    m_rows.reserve(rs.rows.size());
    for (std::size_t i = 0; i < rs.rows.size(); ++i) {
        Row r;
        r.values = std::move(rs.rows[i]);
        if (rs.hasDetail && i < rs.detailRows.size())
            r.detail = std::move(rs.detailRows[i]);
        m_rows.push_back(std::move(r));
    }
    m_open = true;
    m_lastErrors.clear();
    rebuildView();
}

void ClientDataSet::open(const QString& sql, std::vector<Value> params)
{
    m_commandText = sql;
    m_params = std::move(params);
    open();
}

void ClientDataSet::close()
{
    m_open = false;
    m_fields.clear();
    m_detailFields.clear();
    m_rows.clear();
    rebuildView();
}

std::int64_t ClientDataSet::execute()
{
    return m_conn.execute(m_provider, m_commandText, m_params);
}

QString ClientDataSet::tableName() const
{
    if (!m_table.isEmpty())
        return m_table;
    for (const auto& f : m_fields)
        if (!f.table.isEmpty())
            return f.table;
    return QString();
}

QString ClientDataSet::keyField() const
{
    if (!m_keyField.isEmpty())
        return m_keyField;
    const QString t = tableName();
    for (const auto& f : m_fields)
        if (f.key && f.table.compare(t, Qt::CaseInsensitive) == 0)
            return f.originName;
    return QString();
}

int ClientDataSet::fieldIndex(const QString& name) const
{
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int ClientDataSet::requireField(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw std::out_of_range(QStringLiteral("Field '%1' not found").arg(name).toStdString());
    return i;
}

void ClientDataSet::rebuildView()
{
    m_view.clear();
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if (m_rows[i].state == RowState::Deleted)
            continue;
        m_view.push_back(i);
    }
    if (m_filter) {
        // The predicate reads through the cursor, so test each row as current.
        std::vector<int> all = std::move(m_view);
        std::vector<int> kept;
        m_view = {0};
        for (int r : all) {
            m_view[0] = r;
            m_cursor = 0;
            if (m_filter(*this))
                kept.push_back(r);
        }
        m_view = std::move(kept);
    }
    m_cursor = m_view.empty() ? -1 : 0;
    m_eof = m_view.empty();
}

void ClientDataSet::setRecNo(int i)
{
    if (m_view.empty()) {
        m_cursor = -1;
        m_eof = true;
        return;
    }
    m_cursor = std::clamp(i, 0, int(m_view.size()) - 1);
    m_eof = false;
}

void ClientDataSet::next()
{
    if (m_cursor + 1 >= int(m_view.size()))
        m_eof = true;
    else
        ++m_cursor;
}

ClientDataSet::Row& ClientDataSet::currentRow()
{
    if (m_cursor < 0 || m_cursor >= int(m_view.size()))
        throw std::out_of_range("No current record");
    return m_rows[m_view[m_cursor]];
}

const ClientDataSet::Row& ClientDataSet::currentRow() const
{
    return const_cast<ClientDataSet*>(this)->currentRow();
}

Value ClientDataSet::value(const QString& field) const
{
    return currentRow().values[requireField(field)];
}

Value ClientDataSet::value(int visibleRow, const QString& field) const
{
    if (visibleRow < 0 || visibleRow >= int(m_view.size()))
        throw std::out_of_range("No such record");
    return m_rows[m_view[visibleRow]].values[requireField(field)];
}

const Value& ClientDataSet::valueAt(int visibleRow, int fieldIndex) const
{
    if (visibleRow < 0 || visibleRow >= int(m_view.size()))
        throw std::out_of_range("No such record");
    const auto& values = m_rows[m_view[visibleRow]].values;
    if (fieldIndex < 0 || fieldIndex >= int(values.size()))
        throw std::out_of_range("No such field");
    return values[std::size_t(fieldIndex)];
}

bool ClientDataSet::locate(const QString& field, const Value& v)
{
    const int f = requireField(field);
    for (int i = 0; i < int(m_view.size()); ++i) {
        const Value& x = m_rows[m_view[i]].values[f];
        const bool same = (x.isText() && v.isText()) ? x.toString().compare(v.toString(), Qt::CaseInsensitive) == 0 : x == v;
        if (same) {
            setRecNo(i);
            return true;
        }
    }
    return false;
}

void ClientDataSet::setFilter(Predicate p)
{
    m_filter = std::move(p);
    rebuildView();
}

void ClientDataSet::append()
{
    if (!m_open)
        throw std::logic_error("The data set is not open");
    Row r;
    r.values.resize(m_fields.size());
    r.state = RowState::Inserted;
    m_rows.push_back(std::move(r));
    // A new row stays visible whatever the filter says until it is applied.
    m_view.push_back(int(m_rows.size()) - 1);
    setRecNo(int(m_view.size()) - 1);
}

void ClientDataSet::setValue(const QString& field, const Value& v)
{
    const int f = requireField(field);
    Row& r = currentRow();
    if (m_fields[f].readOnly && r.state != RowState::Inserted)
        throw std::logic_error(QStringLiteral("Field '%1' cannot be modified").arg(field).toStdString());
    if (r.state == RowState::Unchanged) {
        r.original = r.values;
        r.state = RowState::Modified;
    }
    r.values[f] = v;
}

void ClientDataSet::deleteRecord()
{
    Row& r = currentRow();
    if (r.state == RowState::Inserted) {
        // Never sent: the row just leaves the change log (a delete of it
        // would find nothing on the server and fail the batch).
        const int row = m_view[m_cursor];
        const int keep = m_cursor;
        m_rows.erase(m_rows.begin() + row);
        m_view.erase(m_view.begin() + m_cursor);
        for (int& v : m_view)
            if (v > row)
                --v;
        setRecNo(std::min(keep, int(m_view.size()) - 1));
        return;
    }
    if (r.state == RowState::Modified)
        r.values = r.original;
    r.state = RowState::Deleted;
    const int keep = m_cursor;
    m_view.erase(m_view.begin() + m_cursor);
    setRecNo(std::min(keep, int(m_view.size()) - 1));
}

int ClientDataSet::changeCount() const
{
    std::vector<int> map;
    return int(changeBatch(&map).records.size());
}

void ClientDataSet::cancelUpdates()
{
    std::vector<Row> kept;
    for (auto& r : m_rows) {
        if (r.state == RowState::Inserted)
            continue;
        if (r.state == RowState::Modified || (r.state == RowState::Deleted && !r.original.empty()))
            r.values = r.original;
        r.state = RowState::Unchanged;
        r.original.clear();
        kept.push_back(std::move(r));
    }
    m_rows = std::move(kept);
    rebuildView();
}

bool ClientDataSet::isTableField(int i) const
{
    const auto& f = m_fields[i];
    return !f.readOnly && !f.originName.isEmpty() && f.table.compare(tableName(), Qt::CaseInsensitive) == 0;
}

UpdateBatch ClientDataSet::changeBatch(std::vector<int>* rowOfRecord) const
{
    UpdateBatch b;
    b.table = tableName();
    b.keyColumn = keyField();
    rowOfRecord->clear();
    int keyIndex = -1;
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (m_fields[i].originName.compare(b.keyColumn, Qt::CaseInsensitive) == 0
            && m_fields[i].table.compare(b.table, Qt::CaseInsensitive) == 0)
            keyIndex = i;
    for (int ri = 0; ri < int(m_rows.size()); ++ri) {
        const Row& r = m_rows[ri];
        if (r.state == RowState::Unchanged)
            continue;
        if (b.table.isEmpty() || b.keyColumn.isEmpty() || keyIndex < 0)
            throw std::logic_error("The data set has no table or key field to apply its changes to");
        ChangeRecord rec;
        switch (r.state) {
        case RowState::Inserted:
            rec.kind = ChangeKind::Insert;
            for (int i = 0; i < int(m_fields.size()); ++i)
                if (isTableField(i) && !r.values[i].isNull())
                    rec.changes.push_back({m_fields[i].originName, r.values[i], Value()});
            if (!m_fields[keyIndex].autoInc)
                rec.key = r.values[keyIndex];
            break;
        case RowState::Modified:
            rec.kind = ChangeKind::Modify;
            rec.key = r.original[keyIndex];
            for (int i = 0; i < int(m_fields.size()); ++i)
                if (isTableField(i) && r.values[i] != r.original[i])
                    rec.changes.push_back({m_fields[i].originName, r.values[i], r.original[i]});
            if (rec.changes.empty())
                continue;
            break;
        case RowState::Deleted:
            rec.kind = ChangeKind::Delete;
            rec.key = r.values[keyIndex];
            break;
        case RowState::Unchanged:
            break;
        }
        b.records.push_back(std::move(rec));
        rowOfRecord->push_back(ri);
    }
    return b;
}

void ClientDataSet::mergeApplied(const std::vector<int>& rowOfRecord, const ApplyResult& result)
{
    std::vector<bool> failed(rowOfRecord.size(), false);
    for (const auto& f : result.failed)
        if (f.index < failed.size())
            failed[f.index] = true;
    int keyIndex = -1;
    const QString key = keyField();
    const QString table = tableName();
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (m_fields[i].originName.compare(key, Qt::CaseInsensitive) == 0
            && m_fields[i].table.compare(table, Qt::CaseInsensitive) == 0)
            keyIndex = i;
    for (const auto& k : result.newKeys)
        if (k.index < rowOfRecord.size() && keyIndex >= 0)
            m_rows[rowOfRecord[k.index]].values[keyIndex] = Value(k.key);
    std::vector<bool> drop(m_rows.size(), false);
    for (std::size_t i = 0; i < rowOfRecord.size(); ++i) {
        if (failed[i])
            continue;
        Row& r = m_rows[rowOfRecord[i]];
        if (r.state == RowState::Deleted)
            drop[rowOfRecord[i]] = true;
        r.state = RowState::Unchanged;
        r.original.clear();
    }
    std::vector<Row> kept;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (!drop[i])
            kept.push_back(std::move(m_rows[i]));
    m_rows = std::move(kept);
    const int cur = m_cursor;
    rebuildView();
    setRecNo(cur);
}

int ClientDataSet::applyUpdates(int maxErrors)
{
    std::vector<int> rowOfRecord;
    const UpdateBatch batch = changeBatch(&rowOfRecord);
    m_lastErrors.clear();
    if (batch.records.empty())
        return 0;
    const ApplyResult res = m_conn.applyUpdates(m_provider, maxErrors, batch);
    m_lastErrors = res.failed;
    const bool rolledBack = maxErrors >= 0 && res.errorCount > maxErrors;
    if (!rolledBack)
        mergeApplied(rowOfRecord, res);
    return res.errorCount;
}

QString ClientDataSet::lastErrorText() const
{
    QStringList parts;
    for (const auto& e : m_lastErrors)
        parts << e.message;
    return parts.join(QLatin1Char('\n'));
}

const std::vector<std::vector<Value>>& ClientDataSet::detailRows(int visibleRow) const
{
    if (visibleRow < 0 || visibleRow >= int(m_view.size()))
        throw std::out_of_range("No such record");
    return m_rows[m_view[visibleRow]].detail;
}
