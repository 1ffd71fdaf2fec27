/*
 * Tells the two workbook kinds apart by their first bytes and hands the path to the matching
 * reader, which passes rows to the caller's sink. readFirstSheet uses a sink that moves those rows
 * into a Sheet. A Sheet holds just the rows and cells that carry something, both in ascending
 * order, and its look-ups depend on that order. Cell texts are made on request, not when the file
 * is read.
 */
#include "SheetReader.h"

#include "SheetReaderBase.h"
#include "SheetWorkbook.h"
#include "SheetXls.h"
#include "SheetXml.h"

#include <QFile>
#include <algorithm>
#include <cmath>

namespace SheetReader {

using namespace detail;

namespace {

const Cell EmptyCell;

QString numberText(double v, const QString& written)
{
    // Below 1e15 a whole double converts to qint64 exactly, so 12.0 gives "12"; the finite test
    // keeps infinity and NaN away from the cast.
    if (std::isfinite(v) && std::fabs(v) < 1e15 && v == std::floor(v))
        return QString::number(qint64(v));
    // Long whole numbers (card and account numbers) as the file writes them.
    if (isWholeDigits(written))
        return written;
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
    return QString::number(v, 'g', 15);
}

} // namespace

QString Cell::toText() const
{
    switch (kind) {
    case Kind::Empty:
        return QString();
    case Kind::Text:
        return text;
    case Kind::Number:
        return numberText(number, text);
    case Kind::Date:
        return date.time() == QTime(0, 0) ? date.date().toString(QStringLiteral("yyyy-MM-dd"))
                                          : date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return QString();
}

const Cell& Sheet::at(int row, int column) const
{
    // Two binary searches, first the row and then the column; a miss in either returns the one
    // shared EmptyCell, so the reference is valid for any coordinates.
    const auto r = std::lower_bound(m_rows.begin(), m_rows.end(), row,
                                    [](const auto& held, int wanted) { return held.first < wanted; });
    if (r == m_rows.end() || r->first != row)
        return EmptyCell;
    const auto c = std::lower_bound(r->second.begin(), r->second.end(), column,
                                    [](const auto& held, int wanted) { return held.first < wanted; });
    return c == r->second.end() || c->first != column ? EmptyCell : c->second;
}

void Sheet::addRow(int row, RowCells cells)
{
    // A row that is empty or not beyond the last one is dropped, which keeps m_rows sorted for the
    // searches in at().
    if (cells.empty() || (!m_rows.empty() && m_rows.back().first >= row))
        return;
    // The cells come in ascending order, so the last one has the row's highest column.
    m_columns = std::max(m_columns, cells.back().first);
    cells.shrink_to_fit();
    m_rows.emplace_back(row, std::move(cells));
}

int columnNumber(const QString& letters)
{
    if (letters.isEmpty() || letters.size() > 3)
        return 0;
    int n = 0;
    for (QChar ch : letters) {
        const char16_t u = ch.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            return 0;
        // Base 26 with digits 1 to 26 and no zero: "AB" gives 1, then 1 * 26 + 2 = 28.
        n = n * 26 + (u - u'A' + 1);
    }
    return n;
}

std::vector<QString> headerTitles(const Sheet& sheet)
{
    std::vector<QString> out;
    for (int c = 1; c <= sheet.columnCount(); ++c) {
        const QString t = sheet.at(1, c).toText().trimmed();
        if (t.isEmpty())
            break;
        out.push_back(t);
    }
    return out;
}

void readRows(const QString& path, const RowSink& sink, const std::atomic<bool>* stop)
{
    QFile f(path);
    if (!f.exists())
        throw SheetError(QStringLiteral("文件不存在：%1").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw SheetError(QStringLiteral("无法打开文件：%1").arg(path));
    const QByteArray head = f.read(8);
    f.close();
    const bool xlsx = head.startsWith(QByteArrayLiteral("PK\x03\x04"));
    if (!xlsx && head != QByteArray::fromHex("d0cf11e0a1b11ae1"))
        throw SheetError(QStringLiteral("文件不是 Excel 工作簿：%1").arg(fileLabel(path)));
    // Covers both readers; when one throws Stopped, the call returns normally and rows already
    // handed on stay with the sink.
    const StopScope scope(stop);
    try {
        if (xlsx)
            readXlsx(path, sink);
        else
            Xls::read(path, sink);
    } catch (const Stopped&) {
    }
}

std::uint64_t xmlBytesLookedAt()
{
    return lookedAt();
}

Sheet readFirstSheet(const QString& path)
{
    Sheet sheet;
    readRows(path, [&sheet](int row, RowCells& cells) {
        sheet.addRow(row, std::move(cells));
        return true;
    });
    return sheet;
}

} // namespace SheetReader
