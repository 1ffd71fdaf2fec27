#pragma once
// A client data set: the rows of one provider's command text held at the
// client, read by field name, located, filtered, edited with a change log and
// sent back as one self-describing update batch.
#include "RowFetch.h"
#include "RowStore.h"
#include "WireCodec.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class RemoteConnection;

class ClientDataSet {
public:
    ClientDataSet(RemoteConnection& connection, QString provider);
    ClientDataSet(ClientDataSet&&) = default;
    ~ClientDataSet();

    const QString& provider() const { return m_provider; }
    RemoteConnection& connection() const { return m_conn; }
    void setCommandText(const QString& sql) { m_commandText = sql; }
    const QString& commandText() const { return m_commandText; }
    void setParams(std::vector<Value> params) { m_params = std::move(params); }

    // Runs the command text on the provider and holds its rows. Throws RemoteError.
    void open();
    void open(const QString& sql, std::vector<Value> params = {});
    // Opens as open() does but returns once the first block of rows is in
    // (a list's first page); the rest of a large row set come as the event
    // loop runs. Each block's rows wait, decoded but not yet visible, until
    // showArrived(); `arrived` is told after each block (Rows), once all are
    // in (Complete), or when the fetch failed (Failed: the set is closed, the
    // message given). Whole-set operations (locate, next past the rows shown,
    // filters, edits) first wait for every row; close() or another open stops
    // the fetch, the rest of the row set being let go.
    enum class Arrival { Rows, Complete, Failed };
    using ArrivalHandler = std::function<void(Arrival, const QString& error)>;
    // The rows are read and decoded off this thread, on a connection of
    // their own, while this thread takes them in block by block; where no
    // second connection can be had, they come on this set's connection.
    void openInParts(const QString& sql, std::vector<Value> params, ArrivalHandler arrived);
    // Starts reading the rows of an openInParts to come (a window about to
    // show them), so the server works while the window is still being
    // built; the next openInParts of the same text and parameters takes what
    // came, another open lets it go.
    void prefetch(const QString& sql, std::vector<Value> params);
    bool fetching() const { return bool(m_fetch); }
    // Rows decoded and not yet visible; showArrived() appends them to the visible rows.
    int arrivedCount() const { return m_store.rowCount() - int(m_state.size()); }
    void showArrived();
    // Waits for the rest of a fetch under way and shows every row.
    void fetchAll();
    // Opens with the columns of a command text that selects no rows and no
    // rows, the columns as the connection keeps them (see layoutOf): for a
    // set that starts empty and is filled by append.
    void openEmpty(const QString& sql);
    // Holds rows already read for this command text (a read step of a
    // transaction), as if open(sql, params) had brought them.
    void openRows(const QString& sql, std::vector<Value> params, Wire::RowSet rows);
    // Holds the rows `from` holds, as if opened here: a set fetched on another
    // connection to the same server (off the window's thread) handed over in
    // one move. `from` is left closed.
    void takeRows(ClientDataSet& from);
    void close();
    bool isOpen() const { return m_open; }
    // Runs the command text as a statement without a result; rows affected.
    std::int64_t execute();

    // The table and key column the change log is written for: by default the
    // origin table of the first table column and its key field.
    void setTableName(const QString& t) { m_table = t; }
    void setKeyField(const QString& f) { m_keyField = f; }
    QString tableName() const;
    QString keyField() const;

    const std::vector<Wire::FieldMeta>& fields() const { return m_fields; }
    int fieldIndex(const QString& name) const;  // -1 when missing

    // Cursor over the visible (filtered, not deleted) rows.
    int recordCount() const { return int(m_view.size()); }
    int recNo() const { return m_cursor; }  // 0-based; -1 when empty
    void setRecNo(int i);
    void first() { setRecNo(0); }
    void next();
    bool eof() const { return m_eof; }

    // Field of the current row; throws std::out_of_range for an unknown name.
    Value value(const QString& field) const;
    Value value(int visibleRow, const QString& field) const;
    // By field index, for grids and sorting that read every cell: no name lookup.
    Value valueAt(int visibleRow, int fieldIndex) const;
    // One field of many visible rows as the store holds them (see RowStore::cells).
    void cellsAt(int fieldIndex, const int* visibleRows, int n, RowStore::CellView* out) const;
    QString asString(const QString& field) const { return value(field).toString(); }
    Currency asCurrency(const QString& field) const { return value(field).toCurrency(); }
    std::int64_t asInt(const QString& field) const { return value(field).toInt(); }

    // Moves to the first visible row whose field equals v (text: case-insensitive).
    bool locate(const QString& field, const Value& v);
    using Predicate = std::function<bool(const ClientDataSet&)>;  // reads value(...) of the current row
    void setFilter(Predicate p);

    // Editing: edits change the current row; append adds a row and makes it current.
    void append();
    void setValue(const QString& field, const Value& v);
    // The same by the field's index (fieldIndex), for rows written in bulk.
    void setValueAt(int fieldIndex, const Value& v);
    void deleteRecord();
    int changeCount() const;
    void cancelUpdates();

    // Detail rows of a master-detail provider for a visible row.
    const std::vector<Wire::FieldMeta>& detailFields() const { return m_detailFields; }
    const std::vector<std::vector<Value>>& detailRows(int visibleRow) const;

    // Sends the change log as one batch. maxErrors 0: no error allowed (the
    // first failed record rolls the batch back); -1: every record is tried.
    // Returns the error count; failures are in lastErrors(). Applied records
    // leave the change log, failed ones stay.
    int applyUpdates(int maxErrors);
    const std::vector<Wire::FailedRecord>& lastErrors() const { return m_lastErrors; }
    QString lastErrorText() const;

    // For RemoteConnection::applyInTransaction: the batch, and the rows behind its records.
    Wire::UpdateBatch changeBatch(std::vector<int>* rowOfRecord) const;
    // The key field the changes are applied by (the last of its name in the
    // set's table); throws std::logic_error when there is no table or key.
    int applyKeyIndex() const;
    void mergeApplied(const std::vector<int>& rowOfRecord, const Wire::ApplyResult& result);

private:
    enum class RowState : std::uint8_t { Unchanged, Inserted, Modified, Deleted };

    // Holds `store` (with these fields) as the loaded rows, nothing changed.
    void take(std::vector<Wire::FieldMeta> fields, RowStore store, Wire::RowSet& rest);
    void stopFetch();
    void fetchEnded(Wire::RowSet& rest, const QString* error);
    // The rows of openInParts on this set's own connection.
    void openInPartsHere(ArrivalHandler arrived);
    // Appends what the reader decoded (and ends the fetch when it has ended).
    void takeFetched();
    int requireField(const QString& name) const;
    void indexFields();
    void typeNumberExpressions();
    int currentRow() const;  // index into the stored rows
    const std::vector<Value>* originalOf(int row) const;
    void dropRow(int row);
    void keepRows(const std::vector<bool>& keep);
    void rebuildView();
    bool isTableField(int i) const;

    RemoteConnection& m_conn;
    QString m_provider;
    QString m_commandText;
    std::vector<Value> m_params;
    bool m_open = false;
    QString m_table;
    QString m_keyField;
    std::vector<Wire::FieldMeta> m_fields;
    QHash<QString, int> m_fieldByName;   // name as spelt -> index in m_fields (the first of it)
    std::vector<Wire::FieldMeta> m_detailFields;
    // The rows column by column, and beside them per row: its state, its
    // values as loaded when it was changed (index into m_originals, -1 none)
    // and, for master-detail providers only, its detail rows.
    RowStore m_store;
    std::vector<RowState> m_state;
    std::vector<int> m_original;
    std::vector<std::vector<Value>> m_originals;
    std::vector<std::vector<std::vector<Value>>> m_detail;
    std::vector<int> m_view;
    int m_cursor = -1;
    bool m_eof = true;
    Predicate m_filter;
    std::vector<Wire::FailedRecord> m_lastErrors;
    // A fetch under way: the connection's row reader holds it weakly, so a
    // set closed or gone lets the rest of its rows go.
    struct Fetch {
        ClientDataSet* set;
        ArrivalHandler arrived;
    };
    std::shared_ptr<Fetch> m_fetch;
    // The reader of the fetch under way, when it reads off this thread, and
    // one started ahead of its openInParts.
    std::unique_ptr<RowFetch> m_reader;
    std::unique_ptr<RowFetch> m_prefetch;
};
