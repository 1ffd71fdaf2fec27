/*
 * Stores send results in MSendLog and turns them into row lists, a spreadsheet or an HTML table.
 * Append returns the row id that SetStatus needs to change the status later. All and Between share
 * one reader, and both outputs take rows already loaded, so they need no database.
 */
#include "SendLog.h"

#include "XlsxName.h"

#include "DateText.h"

#include <xlsxwriter.h>

#include <stdexcept>

namespace SendLog {

namespace {

// Reads by position: both queries must select STel, SContent, SStatus, STime in this order.
std::vector<SendLogRow> read(SqliteStatement& st)
{
    std::vector<SendLogRow> out;
    while (st.step())
        out.push_back({st.value(0).toString(), st.value(1).toString(), st.value(2).toString(), st.value(3).toDateTime()});
    return out;
}

// UTF-8 text in the column order of both outputs, whose cells must stay in step with it.
const char* const Captions[4] = {"手机号码", "发送内容", "发送状态", "发送时间"};

} // namespace

std::int64_t Append(SqliteDb& db, const QString& phone, const QString& content, const QDateTime& when, const QString& status)
{
    db.execute(QStringLiteral("insert into MSendLog (STel, SContent, STime, SStatus) values (?, ?, ?, ?)"),
               {Value(phone), Value(content), Value(when), Value(status)});
    // Must follow the insert directly, since another insert on this connection would change the
    // id.
    return db.lastInsertRowId();
}

void SetStatus(SqliteDb& db, std::int64_t row, const QString& status)
{
    db.execute(QStringLiteral("update MSendLog set SStatus = ? where rowid = ?"), {Value(status), Value(row)});
}

std::vector<SendLogRow> All(const SqliteDb& db)
{
    SqliteStatement st = db.prepare(QStringLiteral("select STel, SContent, SStatus, STime from MSendLog"));
    return read(st);
}

// The upper bound is the midnight after the last day and is itself excluded. With both dates on
// the 5th, it takes rows from 00:00 on the 5th up to, but not including, 00:00 on the 6th.
std::vector<SendLogRow> Between(const SqliteDb& db, const QDate& from, const QDate& to)
{
    SqliteStatement st = db.prepare(QStringLiteral("select STel, SContent, SStatus, STime from MSendLog where STime >= ? and STime < ?"));
    st.bind(1, Value(QDateTime(from, QTime(0, 0))));
    st.bind(2, Value(QDateTime(to.addDays(1), QTime(0, 0))));
    return read(st);
}

QString ExportName(const QString& chosen) { return XlsxFileName(chosen); }

void ExportXlsx(const QString& path, const std::vector<SendLogRow>& rows)
{
    const QByteArray file = path.toUtf8();
    lxw_workbook* book = workbook_new(file.constData());
    if (!book)
        throw std::runtime_error("Cannot create " + path.toStdString());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    for (int c = 0; c < 4; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), Captions[c], nullptr);
    worksheet_set_column(sheet, 0, 0, 16, nullptr);
    worksheet_set_column(sheet, 1, 1, 60, nullptr);
    worksheet_set_column(sheet, 3, 3, 20, nullptr);
    // Row 0 holds the captions.
    lxw_row_t r = 1;
    for (const SendLogRow& row : rows) {
        const QString cells[4] = {row.STel, row.SContent, row.SStatus, DateText::storage(row.STime)};
        for (int c = 0; c < 4; ++c)
            worksheet_write_string(sheet, r, lxw_col_t(c), cells[c].toUtf8().constData(), nullptr);
        ++r;
    }
    // The file is written here, so a path that cannot be written shows up now. The call also frees
    // the workbook, which must not be used afterwards.
    const lxw_error err = workbook_close(book);
    if (err != LXW_NO_ERROR)
        throw std::runtime_error("Cannot write " + path.toStdString() + ": " + lxw_strerror(err));
}

QString PrintHtml(const std::vector<SendLogRow>& rows, const QString& title)
{
    QString html = QStringLiteral("<h3>%1</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr>").arg(title.toHtmlEscaped());
    for (const char* c : Captions)
        html += QStringLiteral("<th>%1</th>").arg(QString::fromUtf8(c));
    html += QStringLiteral("</tr>");
    for (const SendLogRow& row : rows) {
        // The text is escaped before line breaks become <br>, or the tags would be printed as
        // text. All four values go into one arg call, so a "%1" inside a message is not taken for
        // a placeholder.
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                    .arg(row.STel.toHtmlEscaped(), row.SContent.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")),
                         row.SStatus.toHtmlEscaped(), DateText::storage(row.STime));
    }
    return html + QStringLiteral("</table>");
}

} // namespace SendLog
