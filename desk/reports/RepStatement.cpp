/*
 * Turns a report definition into one statement with parameters, checks a report row's mandatory
 * fields and keys, and folds a result into chart points. build and buildTest both go through
 * assemble and differ only in the branch they hand over. No function keeps state between calls. A
 * caller assembles first and gives the finished text to requireQuery, since the check covers the
 * fragments only once they are joined.
 */
#include "RepStatement.h"

#include "GridModel.h"
#include "RemoteConnection.h"

#include <stdexcept>

#include <QHash>
#include <algorithm>

namespace RepStatement {
namespace {

SqlCondition assemble(const ReportDef& r, const QDate& begin, const QDate& end, const SqlCondition& search,
                      const QString& branch)
{
    SqlCondition out;
    if (r.SQL0.trimmed().isEmpty())
        return out;

    SqlCondition where;
    const QString fixed = r.sWhere.trimmed();
    if (!fixed.isEmpty())
        where.text = QStringLiteral("(") + fixed + QStringLiteral(")");
    if (!r.sDate.trimmed().isEmpty())
        where.andWith(FilterWhere::dateRange(r.sDate.trimmed(), begin, end));
    where.andWith(search);

    SqlCondition restrict;
    // Both a branch and an FDField are needed for the restriction; with either one blank the
    // statement covers every branch.
    if (!branch.isEmpty() && !r.FDField.trimmed().isEmpty())
        restrict = FilterWhere::equals(r.FDField.trimmed(), Value(branch));

    out.text = r.SQL0.trimmed();
    // The brackets around both parts keep an "or" in the search condition from reaching past the
    // branch restriction. With one part alone there is nothing to separate, so it stands as it is.
    if (!where.isEmpty() && !restrict.isEmpty())
        out.text += QStringLiteral(" where (") + where.text + QStringLiteral(") and (") + restrict.text + QStringLiteral(")");
    else if (!where.isEmpty())
        out.text += QStringLiteral(" where ") + where.text;
    else if (!restrict.isEmpty())
        out.text += QStringLiteral(" where ") + restrict.text;
    // Parameters are matched by position, so they follow the order of the text: with two values in
    // where, the branch value is the third.
    out.params = where.params;
    out.params.insert(out.params.end(), restrict.params.begin(), restrict.params.end());
    // sOrder is appended as written, so it has to bring its own "order by".
    if (!r.sOrder.trimmed().isEmpty())
        out.text += QLatin1Char(' ') + r.sOrder.trimmed();
    return out;
}

} // namespace

SqlCondition build(const ReportDef& report, const QDate& begin, const QDate& end, const SqlCondition& search,
                   const QString& branch)
{
    return assemble(report, begin, end, search, branch);
}

SqlCondition buildTest(const ReportDef& report, const QDate& begin, const QDate& end, const SqlCondition& search)
{
    return assemble(report, begin, end, search, QString());
}

void requireQuery(RemoteConnection& connection, const QString& provider, const QString& statementText)
{
    // Returning normally is the consent to run; a refusal arrives as an exception, as does a
    // failure to prepare the statement.
    if (!connection.isQuery(provider, statementText))
        throw std::runtime_error(NotAQueryText.toStdString());
}

QString missingField(const ReportRow& row)
{
    const std::pair<const QString*, const char*> checks[] = {
        {&row.iTag, "tag不能为空！"},      {&row.RID, "编号不能为空！"},     {&row.RName, "报表名称不能为空！"},
        {&row.FrmName, "窗体名称不能为空！"}, {&row.SQL0, "SQL内容不能为空！"},
    };
    // The first blank entry of the table decides the message, and a field of spaces counts as
    // blank.
    for (const auto& [value, message] : checks)
        if (value->trimmed().isEmpty())
            return QString::fromUtf8(message);
    return {};
}

QString duplicateOrBadKey(const ReportRow& row, const std::vector<ReportRow>& others)
{
    bool ok = false;
    // Tags are compared as numbers, so "007" and "7" collide.
    const qint64 tag = row.iTag.trimmed().toLongLong(&ok);
    if (!ok)
        return QStringLiteral("tag必须是整数！");
    for (const ReportRow& o : others) {
        bool otherOk = false;
        const qint64 otherTag = o.iTag.trimmed().toLongLong(&otherOk);
        // A stored row whose tag is no number cannot clash by tag, but its RID and FrmName are
        // still compared.
        if (otherOk && otherTag == tag)
            return QStringLiteral("tag已被报表“%1”使用！").arg(o.RName);
        if (o.RID.trimmed().compare(row.RID.trimmed(), Qt::CaseInsensitive) == 0)
            return QStringLiteral("编号已被报表“%1”使用！").arg(o.RName);
        if (o.FrmName.trimmed().compare(row.FrmName.trimmed(), Qt::CaseInsensitive) == 0)
            return QStringLiteral("窗体名称已被报表“%1”使用！").arg(o.RName);
    }
    return {};
}

std::vector<ChartPoint> series(const GridSource& rows, const QString& labelField, const QString& valueField,
                               const std::atomic<bool>* cancel)
{
    std::vector<ChartPoint> out;
    const int label = rows.fieldIndex(labelField);
    const int value = rows.fieldIndex(valueField);
    if (label < 0 || value < 0)
        return out;
    // Holds positions in out, not pointers, because push_back may move the points.
    QHash<QString, std::size_t> pointOf;
    const int n = rows.rowCount();
    for (int r = 0; r < n; ++r) {
        // Looks at the flag at rows 0, 4096, 8192 and so on; a cancel drops the partial sums.
        if (cancel && r % 4096 == 0 && cancel->load(std::memory_order_relaxed))
            return {};
        const Value v = rows.value(r, value);
        const double x = v.isNull() ? 0.0 : v.toDouble();
        QString text = rows.value(r, label).toString();
        const auto it = pointOf.constFind(text);
        if (it != pointOf.constEnd()) {
            out[it.value()].value += x;
            continue;
        }
        // The size before push_back is the position of the new point, and text must be stored as
        // key before it is moved away.
        pointOf.insert(text, out.size());
        out.push_back({std::move(text), x});
    }
    if (int(out.size()) <= MaxChartPoints)
        return out;
    // The largest points keep their places; the rest become one.
    std::vector<std::size_t> bySize(out.size());
    for (std::size_t i = 0; i < bySize.size(); ++i)
        bySize[i] = i;
    // Sorts positions by signed value, so negative sums are the first to be merged; equal values
    // keep their order of appearance. With 150 labels, 99 stay and 51 are merged.
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](std::size_t a, std::size_t b) { return out[a].value > out[b].value; });
    std::vector<bool> kept(out.size());
    for (int i = 0; i < MaxChartPoints - 1; ++i)
        kept[bySize[std::size_t(i)]] = true;
    std::vector<ChartPoint> shown;
    ChartPoint rest{QStringLiteral("其他"), 0};
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (kept[i])
            shown.push_back(std::move(out[i]));
        else
            rest.value += out[i].value;
    }
    shown.push_back(std::move(rest));
    return shown;
}

} // namespace RepStatement
