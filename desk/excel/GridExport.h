#pragma once
// A list grid as a spreadsheet file (.xlsx, libxlsxwriter): the shown
// columns with their titles, in their order and rough widths; the rows in
// their sort order; money as numbers carrying the grid's money format, dates
// as dates, flags as "√"; the footer sums as a last row. The workbook streams
// row by row (constant memory) into a temporary name beside the target and is
// renamed into place only when complete, so a failed or cancelled export
// leaves no file behind.
#include "RowStore.h"
#include "Value.h"

#include <QString>
#include <functional>
#include <stdexcept>
#include <vector>

class ListGrid;

namespace GridExport {

struct Column {
    enum class Kind { Text, Integer, Number, Money, Decimal, Date, Flag };
    QString title;
    Kind kind = Kind::Text;
    int widthPixels = 80;
    bool countFooter = false;   // the footer counts rows: a plain number
};

struct Sheet {
    std::vector<Column> columns;
    int rowCount = 0;
    // Value of a shown row (view order) in an exported column.
    std::function<Value(int row, int column)> value;
    // Optional: the cells of a column for n rows from firstRow as the rows
    // are held (a grid over a client data set), read a column at a time;
    // false, or a cell of kind Other, falls back to value().
    std::function<bool(int column, int firstRow, int n, RowStore::CellView* out)> cells;
    std::vector<Value> footers;   // empty when the grid shows none
};

class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The grid as it is shown now. The sheet reads the grid's model while it is written.
Sheet sheetOf(const ListGrid& grid);

// The file name the save dialog's choice becomes: ".xlsx" appended unless the
// name already ends in it (any case); a name ending in ".xls" becomes ".xlsx".
QString withExtension(const QString& chosen);

// progress(rows written, rows total) is called every few hundred rows and
// may return false to cancel. Returns false when cancelled (no file then);
// throws ExportError when the file cannot be written.
bool write(const Sheet& sheet, const QString& path, const std::function<bool(int, int)>& progress = {});

} // namespace GridExport
