/*
 * Holds a query result in a column store and lets callers walk, edit and send it back through a
 * cursor. Rows come from the connection or a background reader, and take() installs them; a fetch
 * in parts then goes on appending to the store until fetchEnded(). State, original and detail
 * entries run parallel to the store's rows, while m_view lists the store rows that are visible and
 * the cursor indexes that list. Edits mark rows and keep a copy of the old values, from which
 * changeBatch() builds what applyUpdates() sends and mergeApplied() settles. Methods that edit or
 * search call fetchAll() first.
 */
#include "ClientDataSet.h"

#include "RemoteConnection.h"

#include <algorithm>
#include <array>

using namespace Wire;

ClientDataSet::ClientDataSet(RemoteConnection& connection, QString provider)
    : m_conn(connection)
    , m_provider(std::move(provider))
{
}

ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::stopFetch()
{
    // Releasing m_fetch expires the weak pointer held by the connection's row sink, so rows of the
    // old query that still arrive are read off and dropped instead of landing in this set's store.
    m_fetch.reset();
    m_reader.reset();
}

void ClientDataSet::open()
{
    // An earlier fetch in parts must end first, or its late blocks would be appended to the rows
    // of the new query.
    stopFetch();
    m_prefetch.reset();
    // The rows go from each block as it arrives straight into the column
    // store, so the row set never exists twice nor as a Value per cell; the
    // rows held so far stay until the new ones are complete.
    RowStore store;
    bool started = false;
    RowSet rs = m_conn.openProvider(m_provider, m_commandText, m_params,
                                    [&](const std::vector<FieldMeta>& fields, Reader& r, std::uint32_t n) {
                                        if (!started) {
                                            store.reset(fields);
                                            started = true;
                                        }
                                        store.appendWireRows(r, n);
                                    });
    // No block came, so the callback never laid out the store; an empty result still gets its
    // columns from the reply.
    if (!started)
        store.reset(rs.fields);
    store.squeeze();
    take(std::move(rs.fields), std::move(store), rs);
}

// Starts reading ahead for an openInParts() with the same provider, text and parameters. A
// matching read already under way is kept, a different one is replaced, and without a connection
// nothing happens.
void ClientDataSet::prefetch(const QString& sql, std::vector<Value> params)
{
    if (!m_conn.isConnected())
        return;
    if (!m_prefetch || !m_prefetch->fetches(m_provider, sql, params))
        m_prefetch = std::make_unique<RowFetch>(m_conn, m_provider, sql, std::move(params));
}

// Opens with the first rows and returns while the rest is still coming. The handler hears only of
// what follows: Rows for later blocks, then Complete or Failed. If the whole result is there at
// once, or a filter forces a full open(), it is not called.
void ClientDataSet::openInParts(const QString& sql, std::vector<Value> params, ArrivalHandler arrived)
{
    // The prefetch is taken out of the member whether it fits or not, so it serves one open at
    // most. It has to be compared before params is moved away below.
    std::unique_ptr<RowFetch> reader = std::move(m_prefetch);
    if (reader && !reader->fetches(m_provider, sql, params))
        reader.reset();
    stopFetch();
    m_commandText = sql;
    m_params = std::move(params);
    // showArrived() adds rows to the view without testing them, so a filtered set is read whole
    // and filtered by rebuildView().
    if (m_filter)
        return open();
    // A set whose connection is down fails as before, at once, rather than
    // waiting for a second connection to the same server.
    if (!reader && !m_conn.isConnected())
        return openInPartsHere(std::move(arrived));
    if (!reader)
        reader = std::make_unique<RowFetch>(m_conn, m_provider, m_commandText, m_params);
    // The first block's rows at once (a failure throws here, as open's
    // would); the rest as they come.
    reader->wait();
    RowFetch::Taken first = reader->take(1);
    if (first.chunks.empty() && first.end == RowFetch::End::NoConnection)
        return openInPartsHere(std::move(arrived));
    // Only a failure without rows throws. If rows came before the failure, the set opens with them
    // and the reader is left to takeFetched().
    if (first.chunks.empty() && first.end == RowFetch::End::Failed)
        throw RemoteError(first.error);
    RowStore store;
    store.reset(reader->fields());
    for (RowStore& chunk : first.chunks)
        store.appendChunk(std::move(chunk));
    if (first.end == RowFetch::End::Complete) {
        store.squeeze();
        take(reader->fields(), std::move(store), first.rest);
        return;
    }
    // No detail rows are known yet; they come with the end of the fetch and are stored by
    // fetchEnded().
    RowSet none;
    take(reader->fields(), std::move(store), none);
    m_fetch = std::make_shared<Fetch>(Fetch{this, std::move(arrived)});
    m_reader = std::move(reader);
    // The wake is set last because takeFetched() returns at once unless both m_fetch and m_reader
    // are in place.
    m_reader->setWake([this] { takeFetched(); });
}

// Moves the decoded chunks into the store but leaves the view alone: the new rows become visible
// when showArrived() or fetchAll() runs.
void ClientDataSet::takeFetched()
{
    if (!m_reader || !m_fetch)
        return;
    RowFetch::Taken t = m_reader->take();
    for (RowStore& chunk : t.chunks)
        m_store.appendChunk(std::move(chunk));
    if (t.end == RowFetch::End::None) {
        // The chunks have been moved from but the vector still has its length, so empty() tells
        // whether rows came. Nothing is touched after the handler returns, since it may close or
        // reopen the set.
        if (!t.chunks.empty() && m_fetch->arrived)
            m_fetch->arrived(Arrival::Rows, QString());
        return;
    }
    // The reader has ended; what it leaves is taken here.
    const std::unique_ptr<RowFetch> ended = std::move(m_reader);
    // m_reader is already null here, so a handler that reopens the set from within fetchEnded()
    // can install a new reader, while the old one lives until this method returns.
    if (t.end == RowFetch::End::Complete)
        return fetchEnded(t.rest, nullptr);
    fetchEnded(t.rest, &t.error);
}

// Fetches in parts over the set's own connection. openProvider() returns with more set when blocks
// are still to come; the two callbacks then outlive this call and reach the set only through the
// weak pointer.
void ClientDataSet::openInPartsHere(ArrivalHandler arrived)
{
    RowStore store;
    bool started = false;
    // Before the first block is whole the rows go to the new store; after
    // it, to this set's own, as long as the fetch is still wanted.
    auto fetch = std::make_shared<Fetch>(Fetch{nullptr, std::move(arrived)});
    const std::weak_ptr<Fetch> wanted = fetch;
    // The reader outlives this call; what it captured by reference is only
    // used while the first block is read (f->set is set after it).
    const auto rows = [&store, &started, wanted](const std::vector<FieldMeta>& fields, Reader& r, std::uint32_t n) {
        const auto f = wanted.lock();
        if (!f) {
            // Closed or reopened meanwhile: the rows are read and let go.
            for (std::uint32_t i = 0; i < n; ++i)
                readRow(r, fields.size());
            return;
        }
        // A null set means the first block is still being read into the local store; afterwards
        // the rows go to the member store.
        if (f->set) {
            f->set->m_store.appendWireRows(r, n);
            if (f->arrived)
                f->arrived(Arrival::Rows, QString());
            return;
        }
        if (!started) {
            store.reset(fields);
            started = true;
        }
        store.appendWireRows(r, n);
    };
    bool more = false;
    RowSet rs = m_conn.openProvider(
        m_provider, m_commandText, m_params, rows,
        [wanted](RowSet& rest, const QString* error) {
            // If the set was closed or reopened meanwhile, the pointer no longer locks and the end
            // of the old fetch is ignored.
            if (const auto f = wanted.lock(); f && f->set)
                f->set->fetchEnded(rest, error);
        },
        &more);
    if (!started)
        store.reset(rs.fields);
    if (!more) {
        store.squeeze();
        take(std::move(rs.fields), std::move(store), rs);
        return;
    }
    take(std::move(rs.fields), std::move(store), rs);
    // Set only after take(), which replaces m_store: a block appended to the member store before
    // that would be lost.
    fetch->set = this;
    m_fetch = std::move(fetch);
}

// Finishes a fetch in parts, for both ways of reading. m_fetch is moved out first, so the set no
// longer counts as fetching when the handler runs, and the local pointer keeps the handler alive
// even if close() or a reopen happens.
void ClientDataSet::fetchEnded(RowSet& rest, const QString* error)
{
    const std::shared_ptr<Fetch> fetch = std::move(m_fetch);
    if (error) {
        // A fetch that fails midway leaves no partial result: the rows already shown go too,
        // before the handler is told.
        close();
        if (fetch->arrived)
            fetch->arrived(Arrival::Failed, *error);
        return;
    }
    if (rest.hasDetail) {
        m_detailFields = std::move(rest.detailFields);
        m_detail = std::move(rest.detailRows);
        // detailRows() indexes this by store row, so it must be as long as the store; rows without
        // details get an empty list.
        m_detail.resize(std::size_t(m_store.rowCount()));
    }
    m_store.squeeze();
    // A column still untyped after the first block, for instance because it held only nulls, can
    // get its type now that all rows are here.
    typeNumberExpressions();
    if (fetch->arrived)
        fetch->arrived(Arrival::Complete, QString());
}

// Makes rows visible that the fetch has put into the store. The length of m_state tells how many
// are already published: with 500 states and 800 stored rows, rows 500 to 799 are added as
// unchanged.
void ClientDataSet::showArrived()
{
    const int from = int(m_state.size());
    const int to = m_store.rowCount();
    if (to <= from)
        return;
    m_state.resize(std::size_t(to), RowState::Unchanged);
    m_original.resize(std::size_t(to), -1);
    if (!m_detail.empty())
        m_detail.resize(std::size_t(to));
    const bool wasEmpty = m_view.empty();
    m_view.reserve(std::size_t(to));
    for (int r = from; r < to; ++r)
        m_view.push_back(r);
    // The cursor moves only if there was no row to stand on; otherwise the user's place is kept.
    if (wasEmpty)
        setRecNo(0);
}

// Blocks until a pending fetch is over and publishes its rows; without one it changes nothing.
// Edits need this because appended rows and arriving blocks both go to the end of the store. If
// the fetch fails, fetchEnded() closes the set, so callers may go on with an empty one.
void ClientDataSet::fetchAll()
{
    // The reader's rows as it decodes them, or the connection reads the
    // rest now and this set's row sink takes them.
    while (m_fetch && m_reader) {
        m_reader->wait();
        takeFetched();
    }
    while (m_fetch && m_conn.readingRows())
        m_conn.finishRows();
    stopFetch();
    showArrived();
}

// Opens the set with the columns of the query but no rows, asking the connection for the layout
// alone; append() can then fill it.
void ClientDataSet::openEmpty(const QString& sql)
{
    stopFetch();
    m_prefetch.reset();
    m_commandText = sql;
    m_params.clear();
    std::vector<FieldMeta> fields = m_conn.layoutOf(m_provider, sql);
    RowStore store;
    store.reset(fields);
    RowSet none;
    take(std::move(fields), std::move(store), none);
}

// Opens the set from rows already in hand without asking the connection. The text and parameters
// are kept, so a later open() runs the query itself.
void ClientDataSet::openRows(const QString& sql, std::vector<Value> params, RowSet rows)
{
    stopFetch();
    m_prefetch.reset();
    m_commandText = sql;
    m_params = std::move(params);
    RowStore store;
    store.reset(rows.fields);
    for (const auto& row : rows.rows)
        store.appendRow(row);
    store.squeeze();
    rows.rows.clear();
    take(std::move(rows.fields), std::move(store), rows);
}

// Installs a complete or first part of a result and discards pending changes of the old one. The
// order matters: the name index needs the fields, the parallel arrays need the store's row count,
// and rebuildView() comes last because a filter reads values through all of them.
void ClientDataSet::take(std::vector<FieldMeta> fields, RowStore store, RowSet& rs)
{
    m_fields = std::move(fields);
    indexFields();
    m_detailFields = std::move(rs.detailFields);
    m_store = std::move(store);
    const auto n = std::size_t(m_store.rowCount());
    m_state.assign(n, RowState::Unchanged);
    m_original.assign(n, -1);
    m_originals.clear();
    m_detail.clear();
    if (rs.hasDetail) {
        m_detail = std::move(rs.detailRows);
        m_detail.resize(n);
    }
    typeNumberExpressions();
    m_open = true;
    m_lastErrors.clear();
    rebuildView();
}

void ClientDataSet::typeNumberExpressions()
{
    // Sums, counts and other computed columns come without a type; one whose
    // every value is a number is typed as a number, so grids, charts and
    // exports treat it as one: Integer when every value is whole, Currency
    // when money and whole numbers meet, else Double.
    for (int f = 0; f < int(m_fields.size()); ++f) {
        FieldMeta& field = m_fields[std::size_t(f)];
        // Only a column without both type and table is looked at; one that comes from a table
        // keeps the type it was given.
        if (field.type != FieldType::Unknown || !field.table.isEmpty())
            continue;
        bool any = false, money = false, real = false, numbers = true;
        for (int r = 0; r < m_store.rowCount() && numbers; ++r) {
            const Value v = m_store.get(r, f);
            if (v.isNull())
                continue;
            any = true;
            if (v.isCurrency())
                money = true;
            else if (v.isDouble())
                real = true;
            else if (!v.isInteger())
                numbers = false;
        }
        // Whole 2 with money 3.50 gives Currency, and a single double among them gives Double. A
        // column of nulls only stays Unknown, as does one with any value that is not a number.
        if (any && numbers)
            field.type = real ? FieldType::Double : money ? FieldType::Currency : FieldType::Integer;
    }
}

void ClientDataSet::open(const QString& sql, std::vector<Value> params)
{
    m_commandText = sql;
    m_params = std::move(params);
    open();
}

// Moves the other set's rows here together with its pending changes, and leaves it closed. This
// set keeps its own filter, which rebuildView() applies to the new rows.
void ClientDataSet::takeRows(ClientDataSet& from)
{
    // Without this test the set would move its members onto themselves and then close itself.
    if (&from == this)
        return;
    // The source must be complete, since its fetch would otherwise go on writing to a store that
    // has been moved away.
    from.fetchAll();
    stopFetch();
    m_prefetch.reset();
    m_commandText = from.m_commandText;
    m_params = std::move(from.m_params);
    m_fields = std::move(from.m_fields);
    indexFields();
    m_detailFields = std::move(from.m_detailFields);
    m_store = std::move(from.m_store);
    m_state = std::move(from.m_state);
    m_original = std::move(from.m_original);
    m_originals = std::move(from.m_originals);
    m_detail = std::move(from.m_detail);
    m_open = from.m_open;
    m_lastErrors.clear();
    from.close();
    rebuildView();
}

// Drops rows, fields and pending changes but keeps the command text and parameters, so open() can
// run the same query again.
void ClientDataSet::close()
{
    stopFetch();
    m_open = false;
    m_fields.clear();
    m_fieldByName.clear();
    m_detailFields.clear();
    m_store.clear();
    m_state.clear();
    m_original.clear();
    m_originals.clear();
    m_detail.clear();
    rebuildView();
}

std::int64_t ClientDataSet::execute()
{
    return m_conn.execute(m_provider, m_commandText, m_params);
}

// A name set explicitly wins; otherwise the first field that belongs to a table decides. In a join
// this makes the first such column's table the one that changes are written to.
QString ClientDataSet::tableName() const
{
    if (!m_table.isEmpty())
        return m_table;
    for (const auto& f : m_fields)
        if (!f.table.isEmpty())
            return f.table;
    return QString();
}

// Returns the column's name in the table, not its name in the result: for a key ID selected as
// BillID the answer is ID.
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
    // Callers name a field as the server spells it: found without folding.
    if (auto it = m_fieldByName.constFind(name); it != m_fieldByName.constEnd())
        return *it;
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void ClientDataSet::indexFields()
{
    // A few layouts come back again and again (a card, a bill's lines): the
    // index of a layout seen lately is shared instead of built again. Kept
    // per thread; the index itself is shared as any QHash is.
    struct Layout {
        std::vector<QString> names;
        QHash<QString, int> index;
    };
    static thread_local std::array<Layout, 8> recent;
    static thread_local std::size_t next = 0;
    // Names must match exactly and in order. An empty layout never matches, because unused slots
    // are empty too.
    const auto sameNames = [this](const Layout& l) {
        if (l.names.size() != m_fields.size() || l.names.empty())
            return false;
        for (std::size_t i = 0; i < l.names.size(); ++i)
            if (l.names[i] != m_fields[i].name)
                return false;
        return true;
    };
    for (const Layout& l : recent)
        if (sameNames(l)) {
            m_fieldByName = l.index;
            return;
        }
    m_fieldByName.clear();
    m_fieldByName.reserve(qsizetype(m_fields.size()));
    // Backwards, so that a name given twice keeps its first place.
    for (int i = int(m_fields.size()); i-- > 0;)
        m_fieldByName.insert(m_fields[std::size_t(i)].name, i);
    // The eight slots are overwritten in turn; a hit does not move a layout, so even one in use is
    // rebuilt after eight others were added.
    Layout& l = recent[next];
    next = (next + 1) % recent.size();
    l.names.clear();
    l.names.reserve(m_fields.size());
    for (const auto& f : m_fields)
        l.names.push_back(f.name);
    l.index = m_fieldByName;
}

int ClientDataSet::requireField(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw std::out_of_range(QStringLiteral("Field '%1' not found").arg(name).toStdString());
    return i;
}

// Recomputes the visible rows from the row states and the filter, and puts the cursor on the first
// one. Callers that want to keep the position must save it and call setRecNo() afterwards.
void ClientDataSet::rebuildView()
{
    m_view.clear();
    for (int i = 0; i < int(m_state.size()); ++i) {
        if (m_state[std::size_t(i)] == RowState::Deleted)
            continue;
        m_view.push_back(i);
    }
    if (m_filter) {
        // The predicate reads through the cursor, so test each row as current.
        std::vector<int> all = std::move(m_view);
        std::vector<int> kept;
        // The view is cut to one entry, and pointing that entry at store row r makes r the current
        // row for the predicate.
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

// Clamps to the visible rows: with five of them, 9 becomes 4 and -1 becomes 0. In an empty view
// the cursor is -1 and the set is at its end.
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

// Stepping past the last visible row first waits for a pending fetch, so a loop to the end does
// not stop at the rows shown so far.
void ClientDataSet::next()
{
    if (m_cursor + 1 >= int(m_view.size()) && m_fetch)
        fetchAll();
    // At the end the cursor stays on the last row and only the flag changes, so the current values
    // can still be read.
    if (m_cursor + 1 >= int(m_view.size()))
        m_eof = true;
    else
        ++m_cursor;
}

int ClientDataSet::currentRow() const
{
    if (m_cursor < 0 || m_cursor >= int(m_view.size()))
        throw std::out_of_range("No current record");
    return m_view[std::size_t(m_cursor)];
}

// Returns null for a row without saved values. The pointer goes into m_originals and does not
// survive another row's first edit, which may reallocate it.
const std::vector<Value>* ClientDataSet::originalOf(int row) const
{
    const int o = m_original[std::size_t(row)];
    return o < 0 ? nullptr : &m_originals[std::size_t(o)];
}

Value ClientDataSet::value(const QString& field) const
{
    const int f = requireField(field);
    return m_store.get(currentRow(), f);
}

Value ClientDataSet::value(int visibleRow, const QString& field) const
{
    if (visibleRow < 0 || visibleRow >= int(m_view.size()))
        throw std::out_of_range("No such record");
    return m_store.get(m_view[std::size_t(visibleRow)], requireField(field));
}

Value ClientDataSet::valueAt(int visibleRow, int fieldIndex) const
{
    if (visibleRow < 0 || visibleRow >= int(m_view.size()))
        throw std::out_of_range("No such record");
    if (fieldIndex < 0 || fieldIndex >= m_store.fieldCount())
        throw std::out_of_range("No such field");
    return m_store.get(m_view[std::size_t(visibleRow)], fieldIndex);
}

// Translates visible rows to store rows in a stack buffer, 256 at a time, so no memory is
// allocated here: 600 rows go as 256, 256 and 88. A bad row number throws, by which time earlier
// chunks may already be in out.
void ClientDataSet::cellsAt(int fieldIndex, const int* visibleRows, int n, RowStore::CellView* out) const
{
    if (fieldIndex < 0 || fieldIndex >= m_store.fieldCount())
        throw std::out_of_range("No such field");
    constexpr int Chunk = 256;
    int stored[Chunk];
    for (int first = 0; first < n; first += Chunk) {
        const int count = std::min(Chunk, n - first);
        for (int k = 0; k < count; ++k) {
            const int r = visibleRows[first + k];
            if (r < 0 || r >= int(m_view.size()))
                throw std::out_of_range("No such record");
            stored[k] = m_view[std::size_t(r)];
        }
        m_store.cells(fieldIndex, stored, count, out + first);
    }
}

// Searches the visible rows from the first and moves the cursor only on a match. Text is compared
// without regard to case, anything else by the equality of Value.
bool ClientDataSet::locate(const QString& field, const Value& v)
{
    fetchAll();
    const int f = requireField(field);
    for (int i = 0; i < int(m_view.size()); ++i) {
        const Value x = m_store.get(m_view[std::size_t(i)], f);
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
    // The rest of the rows must be in before the filter is set, since rebuildView() tests just the
    // rows that have a state.
    fetchAll();
    m_filter = std::move(p);
    rebuildView();
}

void ClientDataSet::append()
{
    if (!m_open)
        throw std::logic_error("The data set is not open");
    // The new row must be the last one in the store and in each parallel array; a block arriving
    // after it would break the row count showArrived() starts from.
    fetchAll();
    m_store.appendEmptyRow();
    m_state.push_back(RowState::Inserted);
    m_original.push_back(-1);
    if (!m_detail.empty())
        m_detail.emplace_back();
    // A new row stays visible whatever the filter says until it is applied.
    m_view.push_back(m_store.rowCount() - 1);
    setRecNo(int(m_view.size()) - 1);
}

void ClientDataSet::setValue(const QString& field, const Value& v)
{
    setValueAt(requireField(field), v);
}

// The first edit of an unchanged row saves a copy of the whole row; later edits leave that copy
// alone, so it stays what the server last gave. An inserted row has no copy, and its read-only
// fields may be filled.
void ClientDataSet::setValueAt(int f, const Value& v)
{
    fetchAll();
    if (f < 0 || f >= int(m_fields.size()))
        throw std::out_of_range("No such field");
    const int r = currentRow();
    RowState& state = m_state[std::size_t(r)];
    if (m_fields[std::size_t(f)].readOnly && state != RowState::Inserted)
        throw std::logic_error(QStringLiteral("Field '%1' cannot be modified").arg(m_fields[std::size_t(f)].name).toStdString());
    if (state == RowState::Unchanged) {
        // The index is taken before the push, so it is the place the copy is about to get: with
        // three originals saved, the new one is number 3.
        m_original[std::size_t(r)] = int(m_originals.size());
        m_originals.push_back(m_store.row(r));
        state = RowState::Modified;
    }
    m_store.set(r, f, v);
}

// Removes a row from the store and its parallel arrays. The view is not adjusted: the caller must
// take the row out and shift the higher numbers.
void ClientDataSet::dropRow(int row)
{
    m_store.eraseRow(row);
    m_state.erase(m_state.begin() + row);
    m_original.erase(m_original.begin() + row);
    if (!m_detail.empty())
        m_detail.erase(m_detail.begin() + row);
}

void ClientDataSet::deleteRecord()
{
    fetchAll();
    const int row = currentRow();
    const RowState state = m_state[std::size_t(row)];
    if (state == RowState::Inserted) {
        // Never sent: the row just leaves the change log (a delete of it
        // would find nothing on the server and fail the batch).
        const int keep = m_cursor;
        dropRow(row);
        m_view.erase(m_view.begin() + m_cursor);
        // The store closed the gap, so later rows moved up by one: removing store row 1 from the
        // view 0, 1, 2, 3 leaves 0, 2, 3, which becomes 0, 1, 2.
        for (int& v : m_view)
            if (v > row)
                --v;
        setRecNo(std::min(keep, int(m_view.size()) - 1));
        return;
    }
    // The old values go back before the row is marked, because changeBatch() takes a deleted row's
    // key from the store and an edited key would not name the server's record.
    if (state == RowState::Modified)
        m_store.setRow(row, *originalOf(row));
    m_state[std::size_t(row)] = RowState::Deleted;
    const int keep = m_cursor;
    m_view.erase(m_view.begin() + m_cursor);
    // The cursor lands on the row that followed, or on the new last one: after deleting the last
    // of four rows, position 3 becomes 2.
    setRecNo(std::min(keep, int(m_view.size()) - 1));
}

// Keeps the store rows flagged true, one flag per row, and packs the parallel arrays alike. Saved
// originals are renumbered in row order, so indexes -1, 2, 0 become -1, 0, 1 and unreferenced
// copies vanish. The view still holds old row numbers until rebuildView() runs.
void ClientDataSet::keepRows(const std::vector<bool>& keep)
{
    m_store.keepRows(keep);
    std::vector<RowState> state;
    std::vector<int> original;
    std::vector<std::vector<Value>> originals;
    std::vector<std::vector<std::vector<Value>>> detail;
    for (std::size_t i = 0; i < m_state.size(); ++i) {
        if (!keep[i])
            continue;
        state.push_back(m_state[i]);
        if (m_original[i] >= 0) {
            original.push_back(int(originals.size()));
            originals.push_back(std::move(m_originals[std::size_t(m_original[i])]));
        } else {
            original.push_back(-1);
        }
        if (!m_detail.empty())
            detail.push_back(std::move(m_detail[i]));
    }
    m_state = std::move(state);
    m_original = std::move(original);
    m_originals = std::move(originals);
    if (!m_detail.empty())
        m_detail = std::move(detail);
}

int ClientDataSet::changeCount() const
{
    // The records changeBatch would send, counted without copying rows:
    // a row inserted or deleted is one, a modified row is one when a written
    // field differs from its original.
    int n = 0;
    bool keyChecked = false;
    for (int ri = 0; ri < int(m_state.size()); ++ri) {
        const RowState state = m_state[std::size_t(ri)];
        if (state == RowState::Unchanged)
            continue;
        if (!keyChecked) {
            // Called for its exception only: changes that could not be sent fail here as they
            // would in changeBatch(), while a set without changes needs no key.
            applyKeyIndex();
            keyChecked = true;
        }
        if (state == RowState::Modified) {
            const std::vector<Value>& original = *originalOf(ri);
            bool changed = false;
            for (int i = 0; i < int(m_fields.size()) && !changed; ++i)
                changed = isTableField(i) && m_store.get(ri, i) != original[std::size_t(i)];
            if (!changed)
                continue;
        }
        ++n;
    }
    return n;
}

// Puts saved values back, removes inserted rows and makes deleted ones visible again by marking
// them unchanged. The cursor returns to the first row.
void ClientDataSet::cancelUpdates()
{
    fetchAll();
    std::vector<bool> keep(m_state.size(), true);
    for (std::size_t i = 0; i < m_state.size(); ++i) {
        if (m_state[i] == RowState::Inserted) {
            keep[i] = false;
            continue;
        }
        if (const auto* o = originalOf(int(i)))
            m_store.setRow(int(i), *o);
        m_state[i] = RowState::Unchanged;
        m_original[i] = -1;
    }
    keepRows(keep);
    rebuildView();
}

// Tells whether a field can be written: it is not read-only, has a column behind it and belongs to
// the table being updated. Columns joined from other tables are left out.
bool ClientDataSet::isTableField(int i) const
{
    const auto& f = m_fields[i];
    return !f.readOnly && !f.originName.isEmpty() && f.table.compare(tableName(), Qt::CaseInsensitive) == 0;
}

// Finds the key by its column name and table, so an alias does not matter. The tests for empty
// names are needed because a field with neither column nor table would match an empty key and
// table.
int ClientDataSet::applyKeyIndex() const
{
    const QString table = tableName();
    const QString key = keyField();
    int keyIndex = -1;
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (m_fields[i].originName.compare(key, Qt::CaseInsensitive) == 0
            && m_fields[i].table.compare(table, Qt::CaseInsensitive) == 0)
            keyIndex = i;
    if (table.isEmpty() || key.isEmpty() || keyIndex < 0)
        throw std::logic_error("The data set has no table or key field to apply its changes to");
    return keyIndex;
}

// Turns the marked rows into change records in store order. Since other rows are skipped,
// rowOfRecord maps each record back to its row: changes in rows 2 and 5 give 2, 5, which
// mergeApplied() uses to place the server's answers.
UpdateBatch ClientDataSet::changeBatch(std::vector<int>* rowOfRecord) const
{
    UpdateBatch b;
    b.table = tableName();
    b.keyColumn = keyField();
    rowOfRecord->clear();
    int keyIndex = -1;
    // Which fields are written is the same for every row: told once, not per
    // cell. A column the select list holds twice is written from its first
    // field: the server refuses a record that names a column twice.
    std::vector<char> written(m_fields.size());
    for (int i = 0; i < int(m_fields.size()); ++i) {
        written[std::size_t(i)] = isTableField(i);
        for (int j = 0; j < i && written[std::size_t(i)]; ++j)
            if (written[std::size_t(j)] && m_fields[j].originName.compare(m_fields[i].originName, Qt::CaseInsensitive) == 0)
                written[std::size_t(i)] = 0;
    }
    for (int ri = 0; ri < int(m_state.size()); ++ri) {
        const RowState state = m_state[std::size_t(ri)];
        if (state == RowState::Unchanged)
            continue;
        // Looked up at the first changed row, so a set without table or key throws only when there
        // is something to send.
        if (keyIndex < 0)
            keyIndex = applyKeyIndex();
        const std::vector<Value> values = m_store.row(ri);
        const std::vector<Value>* original = originalOf(ri);
        ChangeRecord rec;
        switch (state) {
        case RowState::Inserted:
            rec.kind = ChangeKind::Insert;
            // Null fields are left out of an insert rather than sent as null.
            for (int i = 0; i < int(m_fields.size()); ++i)
                if (written[std::size_t(i)] && !values[i].isNull())
                    rec.changes.push_back({m_fields[i].originName, values[i], Value()});
            // An auto-increment key is not given as the record's key; a key returned in newKeys is
            // stored by mergeApplied().
            if (!m_fields[keyIndex].autoInc)
                rec.key = values[keyIndex];
            break;
        case RowState::Modified:
            rec.kind = ChangeKind::Modify;
            // The record is found by its old key: when key 7 was edited to 9, the key sent is 7
            // and the 9 travels among the changes.
            rec.key = (*original)[keyIndex];
            for (int i = 0; i < int(m_fields.size()); ++i)
                if (written[std::size_t(i)] && values[i] != (*original)[i])
                    rec.changes.push_back({m_fields[i].originName, values[i], (*original)[i]});
            // A field set and then set back leaves the row marked but nothing to write; continue
            // goes on with the next row, so no record is added.
            if (rec.changes.empty())
                continue;
            break;
        case RowState::Deleted:
            rec.kind = ChangeKind::Delete;
            rec.key = values[keyIndex];
            break;
        case RowState::Unchanged:
            break;
        }
        b.records.push_back(std::move(rec));
        rowOfRecord->push_back(ri);
    }
    return b;
}

// Settles the rows the server accepted; failed ones keep their state and originals and can be sent
// again. The row numbers come from changeBatch(), so the store must not have changed since.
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
    // The new keys are written while the row numbers still hold; keepRows() below may renumber the
    // rows.
    for (const auto& k : result.newKeys)
        if (k.index < rowOfRecord.size() && keyIndex >= 0)
            m_store.set(rowOfRecord[k.index], keyIndex, Value(k.key));
    std::vector<bool> keep(m_state.size(), true);
    for (std::size_t i = 0; i < rowOfRecord.size(); ++i) {
        if (failed[i])
            continue;
        const auto row = std::size_t(rowOfRecord[i]);
        // Tested before the state is overwritten: an accepted delete leaves the store for good.
        if (m_state[row] == RowState::Deleted)
            keep[row] = false;
        m_state[row] = RowState::Unchanged;
        m_original[row] = -1;
    }
    keepRows(keep);
    // rebuildView() resets the cursor, so the position is saved and then clamped to the rows that
    // remain.
    const int cur = m_cursor;
    rebuildView();
    setRecNo(cur);
}

int ClientDataSet::applyUpdates(int maxErrors)
{
    fetchAll();
    std::vector<int> rowOfRecord;
    const UpdateBatch batch = changeBatch(&rowOfRecord);
    m_lastErrors.clear();
    if (batch.records.empty())
        return 0;
    const ApplyResult res = m_conn.applyUpdates(m_provider, maxErrors, batch);
    m_lastErrors = res.failed;
    // With a limit of 0, one error means nothing was kept, so all changes stay pending; with a
    // limit of 5 and two errors, the other records are merged. A negative limit never counts as
    // rolled back.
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

// Returns a reference into the set, valid until its rows change, or a shared empty list when the
// result came without details.
const std::vector<std::vector<Value>>& ClientDataSet::detailRows(int visibleRow) const
{
    if (visibleRow < 0 || visibleRow >= int(m_view.size()))
        throw std::out_of_range("No such record");
    static const std::vector<std::vector<Value>> none;
    return m_detail.empty() ? none : m_detail[std::size_t(m_view[std::size_t(visibleRow)])];
}
