/*
 * Looks up goods stock through the branch's link to headquarters and turns the result into grid
 * columns and an export file. The local database supplies the branch names and the size titles;
 * the stock rows themselves come from headquarters. sizeTitles feeds columns, whose field names
 * then pick the values out of the rows from search, and exportRows writes the same columns in the
 * chosen format. The static methods work on what they are passed and touch no connection, so rows
 * can be exported after the link is gone.
 */
#include "BranchStockQuery.h"

#include "BranchTransfer.h"
#include "TransferColumns.h"
#include "TransferRows.h"
#include "TransferStatements.h"

#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>
#include <stdexcept>

QStringList BranchStockQuery::branches()
{
    const LocalRows rows(m_transfer.branchDatabase().exec(QStringLiteral("SELECT L_Name FROM L_FD ORDER BY Aut_ID")));
    QStringList out;
    for (int i = 0; i < rows.size(); ++i)
        out << rows.text(i, QStringLiteral("L_Name"));
    return out;
}

std::map<int, QString> BranchStockQuery::sizeTitles()
{
    PgConn& con = m_transfer.branchDatabase();
    const int sizes = int(con.scalar(QStringLiteral("SELECT coalesce(max(SLen), 0) FROM B_GoodsType")).toLongLong());
    QStringList parts;
    // PostgreSQL makes a concatenation null as soon as one part is null, so an unset size must
    // become an empty text or all titles of that type would be lost.
    for (const QString& s : TransferColumns::numbered(QStringLiteral("S"), 1, 15))
        parts << QStringLiteral("coalesce(%1,'')").arg(s);
    const LocalRows sets(con.exec(QStringLiteral("SELECT DISTINCT SLen, %1 AS SS FROM B_GoodsType WHERE SLen>0 ORDER BY SLen")
                                      .arg(parts.join(QStringLiteral("||'@'||")))));
    std::map<int, QString> titles;
    for (int i = 0; i < sets.size(); ++i) {
        const QStringList names = sets.text(i, QStringLiteral("SS")).split(QLatin1Char('@'));
        // Example: types 36, 37 (SLen 2) and S, M, L (SLen 3) give sizes 3. Ordered by SLen they
        // become "36|S", "37|M" and "-|L"; the dash keeps the levels aligned where a type has no
        // such size.
        for (int n = 1; n <= std::min(sizes, 15); ++n) {
            QString part = n - 1 < names.size() ? names[n - 1] : QString();
            if (part.isEmpty())
                part = QStringLiteral("-");
            titles[n] = i == 0 ? part : titles[n] + QLatin1Char('|') + part;
        }
    }
    return titles;
}

Wire::RowSet BranchStockQuery::search(const QString& text)
{
    return m_transfer.headquarters().openProvider(QStringLiteral("DSPStore"), TransferSql::Hq::StockSearch, {text});
}

std::vector<BranchStockQuery::Column> BranchStockQuery::columns(const std::map<int, QString>& sizeTitles)
{
    std::vector<Column> c = {{"L_ID", "分店"},  {"StoreID", "仓库"}, {"G_ID", "编码"},     {"G_UnitRate", "货号"},
                             {"G_Name", "货品名称"}, {"G_Unit", "单位"}, {"CColor", "颜色"}};
    for (const auto& [n, title] : sizeTitles)
        c.push_back({QStringLiteral("S%1").arg(n), title});
    c.push_back({"S_Sum", "总量"});
    c.push_back({"TypeID", "类型"});
    c.push_back({"G_BarCode", "条码"});
    return c;
}

QString BranchStockQuery::extension(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("txt");
    case 2: return QStringLiteral("csv");
    case 3: return QStringLiteral("htm");
    case 4: return QStringLiteral("rtf");
    case 5: return QStringLiteral("xls");
    default: return {};
    }
}

QString BranchStockQuery::exportFileName(const QString& chosen, int kind)
{
    const QString ext = extension(kind);
    if (chosen.right(3).toUpper() != ext.toUpper())
        return chosen + QLatin1Char('.') + ext;
    return chosen;
}

namespace {
QString html(QString s)
{
    // The ampersand must go first: done later, it would turn the "&lt;" of an escaped bracket into
    // "&amp;lt;".
    return s.replace(QLatin1Char('&'), QStringLiteral("&amp;")).replace(QLatin1Char('<'), QStringLiteral("&lt;")).replace(QLatin1Char('>'), QStringLiteral("&gt;")).replace(QLatin1Char('"'), QStringLiteral("&quot;"));
}
QString rtf(const QString& s)
{
    QString out;
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}'))
            out += QLatin1Char('\\') + QString(c);
        else if (c.unicode() > 127)
            out += QStringLiteral("\\u%1?").arg(qint16(c.unicode()));
        else
            out += c;
    }
    return out;
}
// A quote inside a quoted cell is doubled: 5" cap becomes "5"" cap". Cells without a comma, quote
// or line feed stay bare.
QString csv(QString s)
{
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n')))
        return QLatin1Char('"') + s.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return s;
}
} // namespace

bool BranchStockQuery::exportRows(const Wire::RowSet& rows, const std::vector<Column>& columns, const QString& branch,
                                  int kind, const QString& path)
{
    // Checked before the file is opened, so an unknown kind leaves an existing file alone.
    if (extension(kind).isEmpty())
        return false;
    const HqRows r(rows);
    std::vector<std::vector<QString>> table;
    std::vector<QString> head;
    for (const Column& c : columns)
        head.push_back(c.title);
    for (int i = 0; i < r.size(); ++i) {
        if (!branch.isEmpty() && r.text(i, QStringLiteral("L_ID")) != branch)
            continue;
        // A field the rows do not have gives an empty cell, which keeps the row as wide as the
        // head.
        std::vector<QString> line;
        for (const Column& c : columns)
            line.push_back(r.has(c.field) ? r.get(i, c.field).toString() : QString());
        table.push_back(line);
    }
    // QSaveFile writes to a temporary file and replaces path at commit, so a failure on the way
    // keeps an earlier export intact.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(("cannot write " + path).toStdString());
    QTextStream out(&f);
    out.setEncoding(QStringConverter::Utf8);
    switch (kind) {
    case 1:
    case 2: {
        const QString sep = kind == 1 ? QStringLiteral("\t") : QStringLiteral(",");
        auto line = [&](const std::vector<QString>& cells) {
            QStringList l;
            for (const QString& c : cells)
                l << (kind == 2 ? csv(c) : QString(c).replace(QLatin1Char('\t'), QLatin1Char(' ')));
            out << l.join(sep) << "\r\n";
        };
        line(head);
        for (const auto& row : table)
            line(row);
        break;
    }
    case 3:
    case 5: {
        // HTML table; Excel opens it under .xls as a worksheet.
        out << "<html><head><meta charset=\"utf-8\"></head><body><table border=\"1\">\n<tr>";
        for (const QString& h : head)
            out << "<th>" << html(h) << "</th>";
        out << "</tr>\n";
        for (const auto& row : table) {
            out << "<tr>";
            for (const QString& c : row)
                out << "<td>" << html(c) << "</td>";
            out << "</tr>\n";
        }
        out << "</table></body></html>\n";
        break;
    }
    case 4: {
        out << "{\\rtf1\\ansi\\deff0\n";
        auto line = [&](const std::vector<QString>& cells) {
            out << "\\trowd";
            // \cellx sets a cell's right edge, counted from the left in twips: 1200, 2400, 3600
            // and so on, which makes a column 60 points wide.
            for (std::size_t i = 0; i < cells.size(); ++i)
                out << "\\cellx" << (i + 1) * 1200;
            out << "\n";
            for (const QString& c : cells)
                out << rtf(c) << "\\cell ";
            out << "\\row\n";
        };
        line(head);
        for (const auto& row : table)
            line(row);
        out << "}\n";
        break;
    }
    }
    // Text still buffered in the stream has to reach f before the commit, or the file would end
    // short.
    out.flush();
    if (!f.commit())
        throw std::runtime_error(("cannot write " + path).toStdString());
    return true;
}
