#pragma once
// Reading the first worksheet of a spreadsheet file: .xls (BIFF, through
// freexl) or .xlsx (the zip package through libzip, its XML parts through
// QXmlStreamReader: shared strings, inline strings, numbers, booleans, and
// numbers whose number format is a date read as dates). The kind is told by
// the file's first bytes, not by its name. Rows and columns count from 1.
#include <QDateTime>
#include <QString>
#include <stdexcept>
#include <vector>

namespace SheetReader {

struct Cell {
    enum class Kind { Empty, Text, Number, Date };
    Kind kind = Kind::Empty;
    QString text;        // Text: as stored
    double number = 0;   // Number
    QDateTime date;      // Date (a time alone is on 1899-12-30)

    bool isEmpty() const { return kind == Kind::Empty || (kind == Kind::Text && text.trimmed().isEmpty()); }
    // The cell as the operator sees it: numbers without a trailing ".0",
    // dates "YYYY-MM-DD" (with " HH:MM:SS" when they carry a time).
    QString toText() const;
};

class Sheet {
public:
    int rowCount() const { return int(m_rows.size()); }
    // The last column that holds a cell in any row.
    int columnCount() const { return m_columns; }
    // An empty cell outside the used range.
    const Cell& at(int row, int column) const;
    void set(int row, int column, Cell cell);

private:
    std::vector<std::vector<Cell>> m_rows;
    int m_columns = 0;
};

// Messages are for the operator (Chinese) and name the file.
class SheetError : public std::runtime_error {
public:
    explicit SheetError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// Throws SheetError for a missing or unreadable file, a file that is not a
// spreadsheet, a damaged one, or a workbook without a worksheet.
Sheet readFirstSheet(const QString& path);

// The titles of row 1 from column 1 rightwards up to the first empty one.
std::vector<QString> headerTitles(const Sheet& sheet);

// "A" -> 1, "AB" -> 28; 0 for a text that is not a column name.
int columnNumber(const QString& letters);

} // namespace SheetReader
