#include "GridLayout.h"

#include "ListGrid.h"
#include "WaitCursor.h"

namespace {

// Display of the grid suspended while the layout is applied, resumed even
// when a step fails.
class SuspendedDisplay {
public:
    explicit SuspendedDisplay(ListGrid& g) : m_grid(g) { m_grid.setDataControlsEnabled(false); }
    ~SuspendedDisplay() { m_grid.setDataControlsEnabled(true); }
    SuspendedDisplay(const SuspendedDisplay&) = delete;
    SuspendedDisplay& operator=(const SuspendedDisplay&) = delete;

private:
    ListGrid& m_grid;
};

bool isNumber(FieldType t)
{
    return t == FieldType::Integer || t == FieldType::AutoInc || t == FieldType::Double || t == FieldType::Currency;
}

} // namespace

namespace GridLayout {

std::vector<GridLayoutRow> seedRows(const ListGrid& grid, const QString& layout)
{
    std::vector<GridLayoutRow> rows;
    const GridSource* src = grid.model()->source();
    std::vector<int> byVisual(std::size_t(grid.columnCount()));
    for (int i = 0; i < grid.columnCount(); ++i)
        byVisual[std::size_t(grid.visualIndex(i))] = i;
    for (int v = 0; v < int(byVisual.size()); ++v) {
        const GridColumn c = grid.column(byVisual[std::size_t(v)]);
        GridLayoutRow r;
        r.tableName = layout;
        r.fileName = c.field;
        r.fileTitle = c.title;
        r.showOrder = v;
        r.width = c.width;
        r.shown = c.visible;
        r.money = c.money;
        r.gridMoney = c.gridMoney;
        r.footer = c.footer != GridColumn::Footer::None;
        r.sum = c.footer == GridColumn::Footer::Sum;
        r.count = c.footer == GridColumn::Footer::Count;
        r.tabStop = c.tabStop;
        r.readOnly = c.readOnly;
        const int f = src ? src->fieldIndex(c.field) : -1;
        r.dataType = (f >= 0 && isNumber(src->fieldType(f))) || c.money || c.gridMoney ? 2 : 1;
        r.editable = true;
        rows.push_back(r);
    }
    return rows;
}

bool load(ListGrid& grid, GridLayoutStore& store, const QString& layout)
{
    WaitCursor wait;
    const std::vector<GridLayoutRow> rows = store.rows(layout);
    if (rows.empty()) {
        std::vector<GridLayoutRow> seed = seedRows(grid, layout);
        store.append(seed);
        return false;
    }
    SuspendedDisplay suspended(grid);
    // The columns first, then their places: a column's change makes the view
    // measure its row headers again at the next move, so moves in between
    // would measure them once per column.
    std::vector<std::pair<int, int>> moves;
    for (const GridLayoutRow& r : rows) {
        const int logical = grid.columnOfField(r.fileName);
        if (logical < 0)
            continue;
        GridColumn c = grid.column(logical);
        if (!r.shown) {
            c.visible = false;
            grid.setColumn(logical, c);
            continue;
        }
        c.visible = true;
        // A stored title that is only the field's name (a layout seeded from
        // a grid that had no captions yet) is no caption: the design's stays.
        if (!r.title().isEmpty() && r.title().compare(r.fileName, Qt::CaseInsensitive) != 0)
            c.title = r.title();
        c.money = r.money;
        c.gridMoney = r.gridMoney;
        // With both switches the count wins, as it is applied last.
        c.footer = !r.footer ? GridColumn::Footer::None
                 : r.count   ? GridColumn::Footer::Count
                 : r.sum     ? GridColumn::Footer::Sum
                             : GridColumn::Footer::None;
        c.tabStop = r.tabStop;
        if (r.width > 0)
            c.width = r.width;
        c.readOnly = r.readOnly;
        grid.setColumn(logical, c);
        moves.emplace_back(logical, r.showOrder);
    }
    for (const auto& [logical, visual] : moves)
        grid.moveColumn(logical, visual);
    return true;
}

void save(const ListGrid& grid, GridLayoutStore& store, const QString& layout)
{
    WaitCursor wait;
    std::vector<GridLayoutStore::Placement> placements;
    for (int i = 0; i < grid.columnCount(); ++i) {
        const GridColumn c = grid.column(i);
        placements.push_back({c.field, grid.visualIndex(i), c.width});
    }
    store.savePlacements(layout, placements);
}

} // namespace GridLayout
