#pragma once
// Taking base data from a spreadsheet into a table of the account set
// through the table's column map (Exel/<table>.zxl, table ININF): row 1 holds
// the titles; rows 2, 3, ... are records up to the first row whose first cell
// is empty, the last filled row included. Each value is typed by its target
// field (text width, number, money, date, flag) before it is sent; a row with
// a value its field cannot take, a duplicate code (in the table or earlier in
// the same file) or a member balance, points or count value is refused with
// its reason and nothing of it is written. The file is read once, whole
// (on a thread of its own while the rows are checked; a cancel stops it),
// and every row checked before anything is sent (a damaged file sends
// nothing); the accepted rows are held meanwhile as the records of their
// batches are sent (columns named once a batch), then go to the server in
// insert batches of a few thousand on DPSQL1, each one transaction (values
// travel as parameters); rows the server refuses are counted with the
// server's reason.
#include "SheetReader.h"
#include "Value.h"

#include <QString>
#include <functional>
#include <stdexcept>
#include <vector>

namespace ExcelImport {

// One row of ININF, in stored order.
struct MapRow {
    QString field;        // Field
    QString title;        // XColTitle
    int column = 0;       // XCol: sheet column from 1; 0 = not from the sheet
    QString fixedValue;   // FTableName
};

// Failures that stop the import before anything is sent (missing map, a
// file that cannot be read, a map naming a field the table lacks).
class ImportError : public std::runtime_error {
public:
    explicit ImportError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

struct RefusedRow {
    int row = 0;          // sheet row, from 1
    QString reason;       // names the row and, where it is one cell, the column
};

struct Result {
    int imported = 0;
    std::vector<RefusedRow> refused;
    bool cancelled = false;   // the rows after the batches already sent were not imported
};

// "Exel/<table>.zxl" under the program folder.
QString columnMapPath(const QString& appDir, const QString& table);
// The ININF rows of a column map; throws ImportError when the file is missing.
std::vector<MapRow> loadColumnMap(const QString& path);

// The field that holds a table's code, and the field that scopes it (codes
// of categories are unique per kind); empty when the table has none.
struct CodeField {
    QString field;
    QString scope;
};
CodeField codeFieldOf(const QString& table);

// Member columns that only movements may change (balances, points, counts).
bool isMovementField(const QString& table, const QString& field);

// Progress: (rows checked, rows in the sheet); false cancels: the batch in
// hand is not sent, nor any row after it.
using Progress = std::function<bool(int, int)>;

// While the file is read and its rows checked: (records read so far), asked
// after every few hundred rows and at least every tenth of a second; false
// cancels: the reading stops and nothing is sent.
using Reading = std::function<bool(int)>;

// The sheet's rows, read on a thread of their own and handed to `take` on
// this one in order, `blockRows` at a time, so that reading the file and
// checking its rows go side by side. A reading error reaches `take`'s thread
// after the rows before it; once `take` has stopped, the rest of the file
// does not matter. `goOn` is asked on this thread after each block of rows
// and at least every tenth of a second while it waits: false ends the
// reading there. This returns as soon as `take` or `goOn` ends it, never
// waiting for the reading to see its stop (a slow part ends by itself).
void readRowsAlongside(const QString& path, const SheetReader::RowSink& take, const std::function<bool()>& goOn,
                       std::size_t blockRows = 256);

// Runs the import of `sheetPath` into `table` on the desk's connection.
// defaultValue fills mapped fields that take neither a column nor a fixed value.
Result run(const QString& appDir, const QString& table, const QString& defaultValue, const QString& sheetPath,
           const Progress& progress = {}, const Reading& reading = {});

// The text shown when the import ends: message 1032 (finishedText) with the
// counts and each refused row's reason; a cancelled import says instead that
// it was cancelled and how many rows were imported before it.
QString summary(const QString& finishedText, const Result& r);

} // namespace ExcelImport
