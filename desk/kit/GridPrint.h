#pragma once
// Printing a list grid as shown: its shown columns in their order and widths,
// its rows in their sort order with the row numbers "序", its footer, on A4
// with grid lines and the window's caption as title. The same drawing goes
// to the preview, a printer or a PDF file.
#include <QString>
#include <functional>
#include <vector>

class ListGrid;
class QPainter;
class QPrinter;
class QWidget;

struct GridSheet {
    QString title;
    std::vector<QString> headers;        // "序" first
    std::vector<int> widths;             // screen pixels
    std::vector<int> alignments;         // Qt::Alignment per column
    int rowCount = 0;
    std::function<QString(int row, int column)> cell;  // column 0 is the row number
    std::vector<QString> footers;        // empty when the grid has none
};

namespace GridPrint {

// A snapshot description of the grid as it is shown now.
GridSheet sheetOf(const ListGrid& grid, const QString& title);

// Page geometry for a printer: rows of data on the first and later pages.
struct Pagination {
    int rowsPerPage = 0;
    int pageCount = 0;
};
Pagination paginate(const GridSheet& sheet, QPrinter& printer);

// Draws every page; returns the number of pages. `sink`, when given, gets
// each text drawn (page index, text) in drawing order.
int render(const GridSheet& sheet, QPrinter& printer,
           const std::function<void(int, const QString&)>& sink = {});

// A4 PDF file; returns the number of pages. Throws std::runtime_error when
// the file cannot be written.
int printToPdf(const GridSheet& sheet, const QString& path);

// The preview window (modal) with its print and PDF buttons.
void preview(const GridSheet& sheet, QWidget* parent);

} // namespace GridPrint
