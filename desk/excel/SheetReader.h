#pragma once
// Reading the first worksheet of a spreadsheet file: .xls (BIFF, through
// freexl) or .xlsx (the zip package through libzip, every XML part through
// one small reader of its own: shared strings, inline strings, numbers,
// booleans, and numbers whose number format is a date read as dates). The
// kind is told by the file's first bytes, not by its name. Rows and columns
// count from 1.
//
// Hostile files: memory follows the cells present, never their coordinates;
// a reference beyond the format's own limits (1,048,576 rows, 16,384
// columns) refuses the file. The worksheet of an .xlsx is read as a stream.
// Every XML part it reads (worksheet, shared strings, styles, workbook and
// its relations) is read under the same bounds: refused as soon as an
// element lies deeper than MaxXmlDepth, a tag or a text passes 16 MiB, or an
// element carries more than 256 attributes; a document type declaration
// (DTD) refuses the file, so no entity is ever expanded; a part that ends
// before its root element closes is damaged. A number format's code is
// refused past 1,000 characters and looked at once.
// An .xls is read by freexl in a short-lived child process, so that a file
// which derails the library ends that process, not the desk.
#include <QDateTime>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace SheetReader {

struct Cell {
    enum class Kind { Empty, Text, Number, Date };
    Kind kind = Kind::Empty;
    QString text;        // Text: as stored; Number: its digits as written in the file, when known
    double number = 0;   // Number
    QDateTime date;      // Date (a time alone is on 1899-12-30)

    // Empty, or a text of spaces only (looked at in place: asked of every cell).
    bool isEmpty() const
    {
        if (kind != Kind::Text)
            return kind == Kind::Empty;
        for (const QChar ch : text)
            if (!ch.isSpace())
                return false;
        return true;
    }
    // The cell as the operator sees it: numbers without a trailing ".0",
    // whole numbers of 16 digits or more with the digits written in the file
    // (a card or account number is not rounded to 15 digits), dates
    // "YYYY-MM-DD" (with " HH:MM:SS" when they carry a time).
    QString toText() const;
};

inline constexpr int MaxRows = 1048576;
inline constexpr int MaxColumns = 16384;
// Elements within elements in one XML part: a worksheet needs seven
// (worksheet, sheetData, row, c, is, r, t), its extensions about ten.
inline constexpr int MaxXmlDepth = 64;

// The cells of one row that hold something, by ascending column.
using RowCells = std::vector<std::pair<int, Cell>>;

class Sheet {
public:
    // The last row that holds a cell.
    int rowCount() const { return m_rows.empty() ? 0 : m_rows.back().first; }
    // The last column that holds a cell in any row.
    int columnCount() const { return m_columns; }
    // An empty cell where none is held.
    const Cell& at(int row, int column) const;
    // Rows are added in ascending order.
    void addRow(int row, RowCells cells);

private:
    std::vector<std::pair<int, RowCells>> m_rows;
    int m_columns = 0;
};

// Messages are for the operator (Chinese) and name the file.
class SheetError : public std::runtime_error {
public:
    explicit SheetError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// Called for each row holding a cell, in ascending row order; returning
// false stops the reading.
using RowSink = std::function<bool(int row, RowCells& cells)>;

// Throws SheetError for a missing or unreadable file, a file that is not a
// spreadsheet, a damaged one, or a workbook without a worksheet. An .xls is
// checked whole before its first row is handed on; an .xlsx is read as it
// goes (a damaged part can show after rows were handed on: read it once
// with a sink that keeps nothing to check it first). When `stop` is given
// and turns true (from another thread), the reading ends soon after, without
// an error, as though the sink had returned false.
void readRows(const QString& path, const RowSink& sink, const std::atomic<bool>* stop = nullptr);
Sheet readFirstSheet(const QString& path);

// The titles of row 1 from column 1 rightwards up to the first empty one.
std::vector<QString> headerTitles(const Sheet& sheet);

// "A" -> 1, "AB" -> 28; 0 for a text that is not a column name.
int columnNumber(const QString& letters);

// For tests: called on the reading's thread each time a reading looks at its
// stop (to make a reading slow); null for none.
using ReadingHook = void (*)();
void setReadingHook(ReadingHook hook);
// For tests: the bytes of XML this thread's readings looked at while
// searching where a tag or a text ends (each byte once, however long the tag).
std::uint64_t xmlBytesLookedAt();

} // namespace SheetReader
