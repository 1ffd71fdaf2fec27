/*
 * Presents a row source as a Qt table that can be sorted, edited and totalled without moving the
 * source's rows. A cell is found in two steps: m_order turns the view row into a source row, and
 * m_fieldOf turns the column into a source field. Replacing the columns or the source rebuilds
 * m_fieldOf between the reset signals and drops the cached footers afterwards. An edit passes
 * flags(), then setData(), and ends in the source's setValue(). Footers are computed on request
 * and cached with the number of rows they cover, which lets appendRows() keep them.
 */
#include "GridModel.h"

#include "ClientDataSet.h"

#include <QBrush>
#include <QLocale>
#include <algorithm>
#include <numeric>
#include <stdexcept>

GridColumn GridColumn::of(const char* field, const char* title, int width, bool money)
{
    GridColumn c;
    c.field = QString::fromLatin1(field);
    c.title = QString::fromUtf8(title);
    c.width = width;
    c.money = money;
    return c;
}

// --- Sources -------------------------------------------------------------------

void GridSource::setValue(int, int, const Value&)
{
    // Reached by a source that does not override setValue. The base canEdit() answers false, so
    // setData() refuses the cell before it gets here unless a source overrides only canEdit().
    throw std::logic_error("This grid cannot be edited");
}

int GridSource::fieldIndex(const QString& name) const
{
    // The first match wins when two names differ only in case.
    for (int i = 0; i < fieldCount(); ++i)
        if (fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int DataSetSource::rowCount() const
{
    // A closed data set counts as empty, so the grid shows no rows instead of reading from it.
    return m_ds.isOpen() ? m_ds.recordCount() : 0;
}

int DataSetSource::fieldCount() const
{
    return int(m_ds.fields().size());
}

QString DataSetSource::fieldName(int f) const
{
    return m_ds.fields()[std::size_t(f)].name;
}

FieldType DataSetSource::fieldType(int f) const
{
    return m_ds.fields()[std::size_t(f)].type;
}

Value DataSetSource::value(int row, int f) const
{
    return m_ds.valueAt(row, f);
}

bool DataSetSource::cells(int f, const int* rows, int n, RowStore::CellView* out) const
{
    m_ds.cellsAt(f, rows, n, out);
    return true;
}

bool DataSetSource::canEdit(int f) const
{
    return !m_ds.fields()[std::size_t(f)].readOnly;
}

void DataSetSource::setValue(int row, int f, const Value& v)
{
    // setValue names a field but no row, so the data set is first moved to the row being edited.
    // It stays on that row afterwards.
    m_ds.setRecNo(row);
    m_ds.setValue(m_ds.fields()[std::size_t(f)].name, v);
}

// --- Model ---------------------------------------------------------------------

namespace {

bool isNumberType(FieldType t)
{
    return t == FieldType::Integer || t == FieldType::AutoInc || t == FieldType::Double || t == FieldType::Currency;
}

QString dateText(const QDateTime& d)
{
    if (!d.isValid())
        return QString();
    // A time of exactly midnight is taken as a plain date: 2024-03-05 00:00:00 shows as
    // "2024-03-05", while 14:30 on that day shows as "2024-03-05 14:30:00".
    return d.time() == QTime(0, 0) ? d.date().toString(QStringLiteral("yyyy-MM-dd"))
                                   : d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// "￥#0.00": a negative amount puts its sign before the symbol ("-￥3.00").
QString moneyText(const QString& symbol, Currency c)
{
    if (c.units() < 0)
        return QStringLiteral("-") + symbol + (-c).toString(2);
    return symbol + c.toString(2);
}

} // namespace

GridModel::GridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

QCollator GridModel::textCollator()
{
    // ICU's collation for zh_CN orders Han characters by pinyin; Latin
    // letters sort alongside, case ignored.
    QCollator c{QLocale(QLocale::Chinese, QLocale::China)};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    // With numeric mode off, digits compare as characters, so the text "10" sorts before "9".
    c.setNumericMode(false);
    return c;
}

void GridModel::setColumns(std::vector<GridColumn> columns)
{
    beginResetModel();
    // Has to be read before the move on the next line empties the parameter. It decides whether
    // resolveFields() may build the columns from the source.
    m_autoColumns = columns.empty();
    m_columns = std::move(columns);
    m_order.clear();
    m_sortColumn = -1;
    resolveFields();
    endResetModel();
    invalidateFooters();
}

void GridModel::setColumn(int i, const GridColumn& c)
{
    m_columns.at(std::size_t(i)) = c;
    resolveFields();
    emit headerDataChanged(Qt::Horizontal, i, i);
    // Without rows the last index would be row -1, which is not a valid index.
    if (rowCount() > 0)
        emit dataChanged(index(0, i), index(rowCount() - 1, i));
    invalidateFooters();
}

int GridModel::columnOfField(const QString& field) const
{
    for (int i = 0; i < int(m_columns.size()); ++i)
        if (m_columns[std::size_t(i)].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void GridModel::setSource(std::shared_ptr<GridSource> source)
{
    beginResetModel();
    m_source = std::move(source);
    // The order holds row numbers of the old source. Kept, it could point past the end of the new
    // one.
    m_order.clear();
    m_sortColumn = -1;
    resolveFields();
    endResetModel();
    invalidateFooters();
}

void GridModel::reset()
{
    beginResetModel();
    // After a reopening the row count may differ, so the old row order cannot be used any more.
    m_order.clear();
    m_sortColumn = -1;
    resolveFields();
    endResetModel();
    invalidateFooters();
}

void GridModel::appendRows(int count, const std::function<void()>& show)
{
    // Qt's insert signals need at least one row, so with nothing to add `show` still runs, but no
    // insertion is announced.
    if (count <= 0) {
        show();
        return;
    }
    // Taken before show() runs, because rowCount() asks the source and would already include the
    // new rows afterwards.
    const int first = rowCount();
    beginInsertRows({}, first, first + count - 1);
    show();
    // A sorted grid looks up each view row in m_order, so the new rows need entries there. With 3
    // rows shown and 2 added, source rows 3 and 4 are appended. An empty order already stands for
    // them.
    if (!m_order.empty())
        for (int r = first; r < first + count; ++r)
            m_order.push_back(r);
    endInsertRows();
    // Sends the signal without invalidateFooters(), so the cached sums survive and footerValue()
    // adds just the new rows.
    emit footersChanged();
}

void GridModel::resolveFields()
{
    if (m_autoColumns && m_source) {
        // A grid without designed columns shows every field, 80 pixels each.
        m_columns.clear();
        for (int f = 0; f < m_source->fieldCount(); ++f) {
            GridColumn c;
            c.field = m_source->fieldName(f);
            c.title = c.field;
            m_columns.push_back(c);
        }
    }
    // Sized to the columns even without a source, since typeOf(), flags() and others index it by
    // column. -1 marks a column whose field is not in the source; such a column shows blank cells.
    m_fieldOf.assign(m_columns.size(), -1);
    if (!m_source)
        return;
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        m_fieldOf[i] = m_source->fieldIndex(m_columns[i].field);
}

void GridModel::invalidateFooters()
{
    m_footerCache.assign(m_columns.size(), FooterValue{});
    emit footersChanged();
}

FieldType GridModel::typeOf(int column) const
{
    const int f = m_fieldOf[std::size_t(column)];
    return (f < 0 || !m_source) ? FieldType::Unknown : m_source->fieldType(f);
}

int GridModel::sourceRow(int viewRow) const
{
    // An empty order means unsorted, and view and source rows are then the same number.
    return m_order.empty() ? viewRow : m_order[std::size_t(viewRow)];
}

int GridModel::viewRow(int sourceRow) const
{
    if (sourceRow < 0 || sourceRow >= rowCount())
        return -1;
    if (m_order.empty())
        return sourceRow;
    // A linear search, as the order maps only from view to source. sortBy() builds the reverse map
    // when it has many rows to translate.
    const auto at = std::find(m_order.begin(), m_order.end(), sourceRow);
    return at == m_order.end() ? -1 : int(at - m_order.begin());
}

Value GridModel::cellValue(int viewRow, int column) const
{
    // at() throws for a column out of range, while a column without a field gives a null value.
    const int f = m_fieldOf.at(std::size_t(column));
    if (f < 0 || !m_source)
        return Value();
    return m_source->value(sourceRow(viewRow), f);
}

bool GridModel::cellViews(int column, int firstViewRow, int n, RowStore::CellView* out) const
{
    const int f = m_fieldOf.at(std::size_t(column));
    if (f < 0 || !m_source)
        return false;
    // The source knows nothing of the sort order, so the view rows are translated first. A
    // negative n is raised to 0, because converted to size_t it would ask for a huge vector.
    std::vector<int> rows(std::size_t(std::max(n, 0)));
    for (int k = 0; k < n; ++k)
        rows[std::size_t(k)] = sourceRow(firstViewRow + k);
    return m_source->cells(f, rows.data(), n, out);
}

QString GridModel::displayText(const Value& v, int column) const
{
    const GridColumn& c = m_columns.at(std::size_t(column));
    // Nulls go first, so an empty amount stays blank instead of being formatted as money. The
    // column's money switches come before the value's own type, so a plain number in a money
    // column also gets the symbol.
    if (v.isNull())
        return QString();
    if (c.money || c.gridMoney)
        return moneyText(QStringLiteral("￥"), v.toCurrency());
    if (v.isCurrency())
        return v.toCurrency().toString(2);
    if (v.isDateTime())
        return dateText(v.toDateTime());
    if (v.isBool())
        return QString();   // shown as a check box
    return v.toString();
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a cell, and cells of a table have no children, so Qt's model rules ask
    // for 0 here.
    return (parent.isValid() || !m_source) ? 0 : m_source->rowCount();
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_source)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        return displayText(cellValue(index.row(), index.column()), index.column());
    }
    // Text for the editor: the same as the display but without the currency symbol, because
    // setData() converts the typed text back to the field's type.
    case Qt::EditRole: {
        const Value v = cellValue(index.row(), index.column());
        if (v.isCurrency())
            return v.toCurrency().toString(2);
        if (v.isDateTime())
            return dateText(v.toDateTime());
        if (v.isBool())
            return v.toBool();
        return v.toString();
    }
    case Qt::CheckStateRole:
        // Other types return nothing here, since a view draws a check box wherever a check state
        // is given.
        if (typeOf(index.column()) == FieldType::Boolean)
            return cellValue(index.row(), index.column()).toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (isNumberType(typeOf(index.column())))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // The row-number column "序" counts the rows as shown.
        if (role == Qt::DisplayRole)
            return section + 1;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    if (section < 0 || section >= int(m_columns.size()))
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[std::size_t(section)].title;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

void GridModel::setCellEditing(bool on)
{
    // No signal goes out; flags() reads the switch the next time it is asked.
    m_cellEditing = on;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid() || !m_source)
        return f;
    const int field = m_fieldOf[std::size_t(index.column())];
    // An edit needs all four: the switch on the grid, a field behind the column, a column that is
    // not read-only, and a source that allows it. setData() relies on this same test.
    if (m_cellEditing && field >= 0 && !m_columns[std::size_t(index.column())].readOnly && m_source->canEdit(field)) {
        f |= Qt::ItemIsEditable;
        if (m_source->fieldType(field) == FieldType::Boolean)
            f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The editable flag also proves that a source is set and the field is not -1, so the lines
    // below use both without checking again.
    if (!index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int field = m_fieldOf[std::size_t(index.column())];
    const FieldType t = m_source->fieldType(field);
    Value v;
    // A check box click gives a flag. Any other role but EditRole is refused. Emptied text becomes
    // null in a number, date or flag field, but stays an empty text in Text and Memo fields.
    if (role == Qt::CheckStateRole && t == FieldType::Boolean)
        v = value.toInt() == Qt::Checked;
    else if (role != Qt::EditRole)
        return false;
    else if (value.toString().isEmpty() && t != FieldType::Text && t != FieldType::Memo)
        v = Value();
    else
        v = Value(value.toString()).coerced(t);   // throws for a value the column cannot hold
    // The order is left alone, so in a sorted grid the edited row keeps its place even when its
    // new value belongs elsewhere.
    m_source->setValue(sourceRow(index.row()), field, v);
    emit dataChanged(index, index);
    // The edit may have changed a row that a cached sum already contains, so the sums start over
    // from the first row.
    invalidateFooters();
    return true;
}

// --- Sorting -------------------------------------------------------------------

void GridModel::toggleSort(int column)
{
    // Clicks on column A, A, A and then B give ascending, descending, ascending, and ascending on
    // B.
    const bool again = column == m_sortColumn && m_sortOrder == Qt::AscendingOrder;
    sortBy(column, again ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void GridModel::clearSort()
{
    if (m_sortColumn < 0 && m_order.empty())
        return;
    // Views may store their selection as persistent indexes in answer to this signal, so the list
    // is read after it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> src;
    // Translated while the old order still stands. With the order {2, 0, 1}, an index on view row
    // 0 belongs to source row 2 and moves to view row 2 once the order is cleared.
    for (const QModelIndex& i : before)
        src.push_back(sourceRow(i.row()));
    m_order.clear();
    m_sortColumn = -1;
    QModelIndexList after;
    for (std::size_t k = 0; k < src.size(); ++k)
        after << index(src[k], before[int(k)].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void GridModel::sortBy(int column, Qt::SortOrder order)
{
    if (!m_source || column < 0 || column >= int(m_columns.size()))
        return;
    const int field = m_fieldOf[std::size_t(column)];
    // A column without a field has nothing to sort by, so the present order stays.
    if (field < 0)
        return;
    const int n = m_source->rowCount();
    std::vector<int> rows(static_cast<std::size_t>(n));
    // Starting from source order, the stable sort leaves rows with equal keys in that order,
    // whether ascending or descending.
    std::iota(rows.begin(), rows.end(), 0);

    // One key per row, read once; nulls sort first ascending, last descending.
    std::vector<char> isNull(static_cast<std::size_t>(n));
    const bool desc = order == Qt::DescendingOrder;
    auto sortWith = [&](auto less) {
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            // Nulls are settled before the keys are compared, because the key stored for a null is
            // just a filler. Two nulls count as equal.
            if (isNull[a] != isNull[b])
                return desc ? bool(isNull[b]) : bool(isNull[a]);
            if (isNull[a])
                return false;
            // Descending swaps the arguments instead of negating the result. A negated test would
            // be true for equal keys, and std::stable_sort requires a strict order.
            return desc ? less(b, a) : less(a, b);
        });
    };
    const FieldType t = m_source->fieldType(field);
    if (t == FieldType::Text || t == FieldType::Memo || t == FieldType::Unknown || t == FieldType::Blob) {
        // The collation work is done once per row when its sort key is built; the many comparisons
        // of the sort then work on finished keys.
        const QCollator collator = textCollator();
        std::vector<QCollatorSortKey> keys;
        keys.reserve(std::size_t(n));
        for (int r = 0; r < n; ++r) {
            const Value v = m_source->value(r, field);
            isNull[r] = v.isNull();
            // Nulls get a key too, so that keys[r] stays the key of source row r.
            keys.push_back(collator.sortKey(v.toString()));
        }
        sortWith([&](int a, int b) { return keys[a].compare(keys[b]) < 0; });
    } else if (t == FieldType::Double) {
        std::vector<double> keys(static_cast<std::size_t>(n));
        for (int r = 0; r < n; ++r) {
            const Value v = m_source->value(r, field);
            isNull[r] = v.isNull();
            keys[r] = v.toDouble();
        }
        sortWith([&](int a, int b) { return keys[a] < keys[b]; });
    } else {
        // Integers, money (in 1/10,000 units), dates (milliseconds), flags.
        std::vector<std::int64_t> keys(static_cast<std::size_t>(n));
        // All of these fit one integer comparison. An amount of 1.50 becomes 15000 and 2.00
        // becomes 20000, so money is compared exactly.
        for (int r = 0; r < n; ++r) {
            const Value v = m_source->value(r, field);
            isNull[r] = v.isNull();
            if (t == FieldType::Currency)
                keys[r] = v.toCurrency().units();
            else if (t == FieldType::DateTime)
                keys[r] = v.toDateTime().toMSecsSinceEpoch();
            else if (t == FieldType::Boolean)
                keys[r] = v.toBool() ? 1 : 0;
            else
                keys[r] = v.toInt();
        }
        sortWith([&](int a, int b) { return keys[a] < keys[b]; });
    }

    // The sort ran on a local vector; m_order itself changes only between the two layout signals,
    // as Qt asks.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> src;
    src.reserve(std::size_t(before.size()));
    // Has to run before m_order is replaced, as sourceRow() still answers by the old order here.
    for (const QModelIndex& i : before)
        src.push_back(sourceRow(i.row()));
    m_order = std::move(rows);
    m_sortColumn = column;
    m_sortOrder = order;
    if (!before.isEmpty()) {
        // The reverse of m_order, built once so that no index needs a search. For m_order {2, 0,
        // 1} it holds {1, 2, 0}: an index on source row 0 moves to view row 1.
        std::vector<int> viewOf(static_cast<std::size_t>(n));
        for (int v = 0; v < n; ++v)
            viewOf[std::size_t(m_order[std::size_t(v)])] = v;
        QModelIndexList after;
        for (std::size_t k = 0; k < src.size(); ++k)
            after << index(viewOf[std::size_t(src[k])], before[int(k)].column());
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // The lower bound of 0 keeps the last section from being -1 when there are no rows.
    emit headerDataChanged(Qt::Vertical, 0, std::max(0, n - 1));
}

// --- Footers -------------------------------------------------------------------

bool GridModel::hasFooters() const
{
    return std::any_of(m_columns.begin(), m_columns.end(),
                       [](const GridColumn& c) { return c.footer != GridColumn::Footer::None; });
}

std::optional<Value> GridModel::footerValue(int column) const
{
    if (column < 0 || column >= int(m_columns.size()))
        return std::nullopt;
    // Brings the cache to one entry per column before it is indexed.
    if (m_footerCache.size() != m_columns.size())
        m_footerCache.assign(m_columns.size(), FooterValue{});
    FooterValue& cached = m_footerCache[std::size_t(column)];
    const int n = m_source ? m_source->rowCount() : 0;
    // The row count is part of the test, so rows added by appendRows() make the entry due for an
    // update without dropping it.
    if (cached.known && cached.rows == n)
        return cached.value;
    const GridColumn& c = m_columns[std::size_t(column)];
    // Rows only ever come at the end while the cache is kept: a sum goes on
    // from the rows it already holds.
    const bool goOn = cached.known && cached.rows < n && cached.value && !cached.value->isNull();
    // A sum of 500 over 100 rows with n now at 150 goes on at row 100 and adds rows 100 to 149. If
    // the source has become shorter, the sum starts again at row 0.
    const int from = goOn ? cached.rows : 0;
    std::optional<Value> result;
    const int field = m_fieldOf[std::size_t(column)];
    if (c.footer == GridColumn::Footer::Count) {
        // Counts rows, not filled cells, so nulls are included and the column needs no field.
        result = Value(std::int64_t(n));
    } else if (c.footer == GridColumn::Footer::Sum) {
        const FieldType t = typeOf(column);
        if (field < 0) {
            // Null, not nullopt: the column has a footer but nothing to add up. footerText() shows
            // both as blank.
            result = Value();
        } else if (t == FieldType::Integer || t == FieldType::AutoInc) {
            std::int64_t s = goOn ? cached.value->toInt() : 0;
            for (int r = from; r < n; ++r)
                s += m_source->value(r, field).toInt();
            result = Value(s);
        } else if (t == FieldType::Double && !c.money && !c.gridMoney) {
            double s = goOn ? cached.value->toDouble() : 0;
            for (int r = from; r < n; ++r)
                s += m_source->value(r, field).toDouble();
            result = Value(s);
        } else {
            // Money and anything summed as money: exact four-decimal sums.
            Currency s = goOn ? cached.value->toCurrency() : Currency();
            for (int r = from; r < n; ++r) {
                const Value v = m_source->value(r, field);
                // Numbers convert directly and anything else is parsed from its text. Text that is
                // not an amount adds zero, and nulls are skipped.
                if (v.isCurrency() || v.isInteger() || v.isDouble())
                    s += v.toCurrency();
                else if (!v.isNull())
                    s += Currency::parse(v.toString()).value_or(Currency());
            }
            result = Value(s);
        }
    }
    // Also kept for a column without a footer, where the stored value is nullopt.
    cached.known = true;
    cached.value = result;
    cached.rows = n;
    return result;
}

QString GridModel::footerText(int column) const
{
    const std::optional<Value> v = footerValue(column);
    if (!v || v->isNull())
        return QString();
    const GridColumn& c = m_columns[std::size_t(column)];
    // Tested before the money switches, so 12 rows in a money column show as "12" and not as an
    // amount.
    if (c.footer == GridColumn::Footer::Count)
        return v->toString();
    // The column's own symbol is used here, and as in the cells a negative sum puts its sign
    // before the symbol.
    if (c.money || c.gridMoney)
        return moneyText(c.currencySymbol, v->toCurrency());
    if (v->isCurrency())
        return v->toCurrency().toString(2);
    return v->toString();
}
