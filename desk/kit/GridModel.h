#pragma once
// The table model of every list grid: columns as the window designed them
// and the desk's layout changed them, rows from a client data set (or any
// row source), sorting by its own row index, footers with sums and counts.
// No per-row objects: 100,000 rows cost one index vector.
#include "RowStore.h"
#include "Value.h"
#include "WireCodec.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ClientDataSet;

// Rows the grid shows. Row numbers are the source's visible rows.
class GridSource {
public:
    virtual ~GridSource() = default;
    virtual int rowCount() const = 0;
    virtual int fieldCount() const = 0;
    virtual QString fieldName(int field) const = 0;
    virtual FieldType fieldType(int field) const = 0;
    virtual Value value(int row, int field) const = 0;
    // The cells of one field for many rows as the source holds them; false
    // when the source has no such reading (then value() per cell).
    virtual bool cells(int /*field*/, const int* /*rows*/, int /*n*/, RowStore::CellView* /*out*/) const
    {
        return false;
    }
    virtual bool canEdit(int field) const { return false; }
    // Throws when the row or field cannot be changed.
    virtual void setValue(int row, int field, const Value& v);
    // -1 when missing; names compare case-insensitively as field names do.
    int fieldIndex(const QString& name) const;
};

// Rows held in memory (query results read once, tests, benchmarks).
class RowSetSource final : public GridSource {
public:
    explicit RowSetSource(Wire::RowSet rows) : m_rows(std::move(rows)) {}
    int rowCount() const override { return int(m_rows.rows.size()); }
    int fieldCount() const override { return int(m_rows.fields.size()); }
    QString fieldName(int f) const override { return m_rows.fields[f].name; }
    FieldType fieldType(int f) const override { return m_rows.fields[f].type; }
    Value value(int row, int f) const override { return m_rows.rows[row][f]; }
    bool canEdit(int f) const override { return !m_rows.fields[f].readOnly; }
    void setValue(int row, int f, const Value& v) override { m_rows.rows[row][f] = v; }
    const Wire::RowSet& rows() const { return m_rows; }

private:
    Wire::RowSet m_rows;
};

// The visible rows of a client data set; edits go into its change log.
class DataSetSource final : public GridSource {
public:
    explicit DataSetSource(ClientDataSet& ds) : m_ds(ds) {}
    int rowCount() const override;
    int fieldCount() const override;
    QString fieldName(int f) const override;
    FieldType fieldType(int f) const override;
    Value value(int row, int f) const override;
    bool cells(int f, const int* rows, int n, RowStore::CellView* out) const override;
    bool canEdit(int f) const override;
    void setValue(int row, int f, const Value& v) override;
    ClientDataSet& dataSet() const { return m_ds; }

private:
    ClientDataSet& m_ds;
};

// One grid column (TDBGridEh's column with the layout's switches).
struct GridColumn {
    enum class Footer { None, Sum, Count };

    QString field;
    QString title;
    int width = 80;
    bool visible = true;
    bool money = false;        // display "￥#0.00"
    bool gridMoney = false;    // ledger cells
    Footer footer = Footer::None;
    bool tabStop = true;
    bool readOnly = false;
    QString currencySymbol = QStringLiteral("￥");

    // A designed column: field (Latin-1), title (UTF-8), width, money format.
    static GridColumn of(const char* field, const char* title, int width = 80, bool money = false);
};

class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(QObject* parent = nullptr);

    // The columns as designed; an empty list shows every field of the source.
    void setColumns(std::vector<GridColumn> columns);
    const std::vector<GridColumn>& columns() const { return m_columns; }
    const GridColumn& column(int i) const { return m_columns.at(std::size_t(i)); }
    // Cells take edits only where a window asks for them: a grid shows rows,
    // and what the desk books and prints must not change by typing into one.
    void setCellEditing(bool on);
    bool cellEditing() const { return m_cellEditing; }
    // Title, formats, footer and edit switches of one column (not its width,
    // visibility or place, which the view holds).
    void setColumn(int i, const GridColumn& c);
    int columnOfField(const QString& field) const;   // -1 when missing

    // The row source; reset() after it reopened. Drops the sort order.
    void setSource(std::shared_ptr<GridSource> source);
    GridSource* source() const { return m_source.get(); }
    void reset();
    // Rows added at the end of the source while it is shown (a fetch that
    // goes on): `show` makes `count` more source rows visible. A sorted grid
    // lists them after the sorted ones until it is sorted again; footers
    // take them in without summing the earlier rows again.
    void appendRows(int count, const std::function<void()>& show);

    // The source row shown in a view row, and the field value of a cell.
    int sourceRow(int viewRow) const;
    // The view row showing a source row; -1 when it is not shown.
    int viewRow(int sourceRow) const;
    Value cellValue(int viewRow, int column) const;
    // The cells of a column for n view rows from firstViewRow (see
    // GridSource::cells); false when the source cannot give them so.
    bool cellViews(int column, int firstViewRow, int n, RowStore::CellView* out) const;
    // The display text of a value in a column (money, dates, numbers).
    QString displayText(const Value& v, int column) const;

    // Title-click sort: a first click (or a click on another column) sorts
    // ascending, each further click on the same column toggles.
    void toggleSort(int column);
    void sortBy(int column, Qt::SortOrder order);
    void clearSort();
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // Footer of a column over all rows: the sum (Currency for money, else the
    // column's number type) or the count; nullopt without a footer.
    std::optional<Value> footerValue(int column) const;
    QString footerText(int column) const;
    bool hasFooters() const;

    // How text sorts: by pinyin through the zh_CN collation (ICU), case ignored.
    static QCollator textCollator();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    void footersChanged();

private:
    void resolveFields();
    void invalidateFooters();
    FieldType typeOf(int column) const;

    std::shared_ptr<GridSource> m_source;
    std::vector<GridColumn> m_columns;
    std::vector<int> m_fieldOf;      // column -> source field (-1: none)
    bool m_autoColumns = true;
    bool m_cellEditing = false;
    std::vector<int> m_order;        // view row -> source row; empty = unsorted
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    // Per column: the footer over the first `rows` source rows.
    struct FooterValue {
        bool known = false;
        std::optional<Value> value;
        int rows = 0;
    };
    mutable std::vector<FooterValue> m_footerCache;
};
