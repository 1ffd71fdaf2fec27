/*
 * Turns a shown list into a flat GridSheet and draws that sheet as A4 pages on the QPrinter it is
 * given. sheetOf copies headers, widths and footers at once, but leaves the cells behind a
 * function that reads the model while drawing. render is the one drawing routine: printToPdf runs
 * it into a file, and preview runs it on each paint request. paginate must set the page size
 * before any geometry is measured, because both the page count and the column widths depend on it.
 */
#include "GridPrint.h"

#include "ListGrid.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QToolBar>
#include <algorithm>
#include <stdexcept>

namespace {

// Drawing units are screen pixels (96 per inch), scaled to the printer.
constexpr double ScreenDpi = 96.0;
constexpr int RowHeight = 20;
// The title text gets 30 of these units; the other 6 are the gap above the header row.
constexpr int TitleHeight = 36;
constexpr int PageNumberHeight = 22;
constexpr int RowNumberWidth = 30;

// Sizes in drawing units; multiplied by scale they become printer dots.
struct Geometry {
    double scale = 1;
    double pageWidth = 0;
    double pageHeight = 0;
    std::vector<double> widths;   // fitted to the page
};

Geometry geometryOf(const GridSheet& sheet, QPrinter& printer)
{
    Geometry g;
    // The area inside the margins, in printer dots. Dividing by scale brings it to drawing units:
    // at 1200 dots per inch scale is 12.5.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    g.scale = printer.resolution() / ScreenDpi;
    g.pageWidth = page.width() / g.scale;
    g.pageHeight = page.height() / g.scale;
    double total = 0;
    for (int w : sheet.widths)
        total += w;
    // Columns that are too wide shrink together; narrow ones are not stretched. With 1000 units of
    // columns on a page 718 wide, a 100-unit column becomes 71.8.
    const double fit = total > g.pageWidth ? g.pageWidth / total : 1.0;
    for (int w : sheet.widths)
        g.widths.push_back(w * fit);
    return g;
}

void preparePrinter(QPrinter& printer)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

int dataRowsPerPage(const Geometry& g)
{
    // A4 less its margins is about 1047 units high: 1047 - 36 - 20 - 22 leaves 969, so 48 rows
    // fit. The minimum of 1 keeps paginate from dividing by zero.
    const double room = g.pageHeight - TitleHeight - RowHeight - PageNumberHeight;
    return std::max(1, int(room / RowHeight));
}

} // namespace

namespace GridPrint {

GridSheet sheetOf(const ListGrid& grid, const QString& title)
{
    GridSheet s;
    s.title = title;
    const GridModel* m = grid.model();
    const std::vector<int> cols = grid.shownColumns();
    // The row number is no grid column. It comes first in all three parallel lists, so sheet
    // column n is cols[n - 1].
    s.headers.push_back(QStringLiteral("序"));
    s.widths.push_back(RowNumberWidth);
    s.alignments.push_back(int(Qt::AlignCenter));
    for (int c : cols) {
        s.headers.push_back(m->column(c).title);
        s.widths.push_back(grid.view()->horizontalHeader()->sectionSize(c));
        // The first row's alignment stands for the whole column.
        s.alignments.push_back(m->data(m->index(0, c), Qt::TextAlignmentRole).toInt() | Qt::AlignVCenter);
    }
    // With no first row to ask, the columns of an empty sheet are aligned left.
    if (s.alignments.size() > 1 && m->rowCount() == 0)
        for (std::size_t i = 1; i < s.alignments.size(); ++i)
            s.alignments[i] = int(Qt::AlignLeft | Qt::AlignVCenter);
    s.rowCount = m->rowCount();
    // The model outlives the preview: the sheet reads it while it draws.
    s.cell = [m, cols](int row, int column) -> QString {
        if (column == 0)
            return QString::number(row + 1);
        // cols is the lambda's own copy, since sheetOf has returned by the time a cell is drawn.
        const int c = cols[std::size_t(column - 1)];
        const Value v = m->cellValue(row, c);
        if (v.isBool())
            return v.toBool() ? QStringLiteral("√") : QString();
        return m->displayText(v, c);
    };
    if (m->hasFooters()) {
        // An empty entry under the row numbers keeps the footers in step with the headers.
        s.footers.push_back(QString());
        for (int c : cols)
            s.footers.push_back(m->footerText(c));
    }
    return s;
}

Pagination paginate(const GridSheet& sheet, QPrinter& printer)
{
    preparePrinter(printer);
    const Geometry g = geometryOf(sheet, printer);
    Pagination p;
    p.rowsPerPage = dataRowsPerPage(g);
    // The footer counts as one more line. 48 rows and a footer at 48 lines a page make 49 lines,
    // so 2 pages; an empty sheet still gets 1.
    const int lines = sheet.rowCount + (sheet.footers.empty() ? 0 : 1);
    p.pageCount = std::max(1, (lines + p.rowsPerPage - 1) / p.rowsPerPage);
    return p;
}

int render(const GridSheet& sheet, QPrinter& printer, const std::function<void(int, const QString&)>& sink)
{
    // Must come before geometryOf and begin, which both use the page size and margins it sets.
    const Pagination pages = paginate(sheet, printer);
    const Geometry g = geometryOf(sheet, printer);
    QPainter p;
    if (!p.begin(&printer))
        throw std::runtime_error("The printer cannot be opened");
    p.scale(g.scale, g.scale);
    QFont font = p.font();
    font.setPixelSize(12);
    QFont titleFont = font;
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    QFont headFont = font;
    headFont.setBold(true);

    // Declared outside the loop because the text lambda passes the current page to sink.
    int page = 0;
    auto text = [&](const QRectF& r, int align, const QString& t) {
        // A blank cell is not reported to sink either.
        if (t.isEmpty())
            return;
        p.drawText(r.adjusted(3, 0, -3, 0), align, t);
        if (sink)
            sink(page, t);
    };
    // Each cell takes its width and alignment by position, so cells may not be longer than aligns
    // or g.widths.
    auto line = [&](double y, const std::vector<QString>& cells, const std::vector<int>& aligns, bool boxed) {
        double x = 0;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const QRectF r(x, y, g.widths[c], RowHeight);
            if (boxed)
                p.drawRect(r);
            text(r, aligns[c], cells[c]);
            x += g.widths[c];
        }
    };
    const std::vector<int> centred(sheet.headers.size(), int(Qt::AlignCenter));
    const int lines = sheet.rowCount + (sheet.footers.empty() ? 0 : 1);
    // Runs on across the pages: values below rowCount are data rows, and rowCount itself is the
    // footer line.
    int next = 0;
    for (page = 0; page < pages.pageCount; ++page) {
        if (page > 0)
            printer.newPage();
        p.setPen(Qt::black);
        p.setFont(titleFont);
        text(QRectF(0, 0, g.pageWidth, TitleHeight - 6), Qt::AlignCenter, sheet.title);
        double y = TitleHeight;
        p.setFont(headFont);
        line(y, sheet.headers, centred, true);
        y += RowHeight;
        p.setFont(font);
        for (int k = 0; k < pages.rowsPerPage && next < lines; ++k, ++next, y += RowHeight) {
            if (next < sheet.rowCount) {
                std::vector<QString> cells(sheet.headers.size());
                for (std::size_t c = 0; c < cells.size(); ++c)
                    cells[c] = sheet.cell(next, int(c));
                line(y, cells, sheet.alignments, true);
            } else {
                std::vector<int> right(sheet.footers.size(), int(Qt::AlignRight | Qt::AlignVCenter));
                p.setFont(headFont);
                line(y, sheet.footers, right, true);
                p.setFont(font);
            }
        }
        text(QRectF(0, g.pageHeight - PageNumberHeight + 4, g.pageWidth, PageNumberHeight - 4), Qt::AlignCenter,
             QStringLiteral("第 %1 页，共 %2 页").arg(page + 1).arg(pages.pageCount));
    }
    // Finishes the output, so that printToPdf can look at the file afterwards.
    p.end();
    return pages.pageCount;
}

int printToPdf(const GridSheet& sheet, const QString& path)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setDocName(sheet.title);
    const int n = render(sheet, printer);
    // Checks the result on disk as well, since begin succeeding does not show that the pages were
    // written.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        throw std::runtime_error(QStringLiteral("Cannot write %1").arg(path).toStdString());
    return n;
}

namespace {

// The preview's tool bar is not in a main window: buttons it has no room
// for go behind an extension that has nowhere to unfold. The window is made
// wide enough for the whole bar, with smaller icons where the screen is
// narrower than the bar.
void fitToolBar(QDialog& dialog)
{
    auto* bar = dialog.findChild<QToolBar*>();
    if (!bar)
        return;
    const QMargins m = dialog.layout() ? dialog.layout()->contentsMargins() : QMargins();
    // Measured again on each call, because the bar's hint changes with the icon size.
    auto need = [&] { return bar->sizeHint().width() + m.left() + m.right(); };
    const QScreen* screen = dialog.screen();
    const int room = screen ? screen->availableGeometry().width() : need();
    // Stops at the first size that fits. If the bar is still too wide at 16, the minimum width is
    // held to the screen's.
    for (int icon : {20, 16}) {
        if (need() <= room)
            break;
        bar->setIconSize(QSize(icon, icon));
    }
    dialog.setMinimumWidth(std::min(need(), room));
}

} // namespace

void preview(const GridSheet& sheet, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(sheet.title);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(sheet.title);
    fitToolBar(dialog);
    // The sheet can be captured by reference because exec returns only when the dialog closes. The
    // signal may come many times, so render has to start afresh on each call.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&sheet](QPrinter* pr) { render(sheet, *pr); });
    dialog.exec();
}

} // namespace GridPrint
