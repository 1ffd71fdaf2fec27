#pragma once
// Applying a stored layout (dit_Grid) to a list grid and storing the grid's
// column order and widths back.
#include "GridLayoutStore.h"

class ListGrid;

namespace GridLayout {

// With rows: applies them to the grid's columns in ShowOrder order (a row
// without a column is skipped). Without rows: seeds the layout with one row
// per grid column carrying the grid as it stands (title, width, visibility,
// formats, footer), so that the next opening looks like this one; the grid
// is left as designed. Returns true when rows were applied.
bool load(ListGrid& grid, GridLayoutStore& store, const QString& layout);

// Writes ShowOrder (current visual index) and GridWidth1 of every stored row
// whose FileName is the field of a grid column; nothing when the layout has no rows.
void save(const ListGrid& grid, GridLayoutStore& store, const QString& layout);

// The rows a first opening seeds, without storing them.
std::vector<GridLayoutRow> seedRows(const ListGrid& grid, const QString& layout);

} // namespace GridLayout
