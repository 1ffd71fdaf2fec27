#pragma once
// MSendLog of Data/Mobile.db: one row per result of the modem, listed for a
// range of whole days and written out as a spreadsheet.
#include "SqliteDb.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

struct SendLogRow {
    QString STel;
    QString SContent;
    QString SStatus;
    QDateTime STime;
};

namespace SendLog {

inline const QString Sent = QStringLiteral("成功");
inline const QString Failed = QStringLiteral("失败");

// Returns the row's id, for SetStatus.
std::int64_t Append(SqliteDb& db, const QString& phone, const QString& content, const QDateTime& when, const QString& status);
void SetStatus(SqliteDb& db, std::int64_t row, const QString& status);
// "select * from MSendLog".
std::vector<SendLogRow> All(const SqliteDb& db);
// Rows from the start of `from` to the end of `to` (both days whole).
std::vector<SendLogRow> Between(const SqliteDb& db, const QDate& from, const QDate& to);

// Writes the rows as an .xlsx workbook with the grid's captions; throws
// std::runtime_error when the file cannot be written.
void ExportXlsx(const QString& path, const std::vector<SendLogRow>& rows);
// The name the export writes: as the desk's export names it (".xls" becomes ".xlsx").
QString ExportName(const QString& chosen);
// An HTML table of the rows for printing, with the title and the range.
QString PrintHtml(const std::vector<SendLogRow>& rows, const QString& title);

} // namespace SendLog
