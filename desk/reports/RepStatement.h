#pragma once
// What a query report runs, without widgets: the statement assembled from a
// report row (SQL0, fixed condition, date range, search fields, branch,
// sOrder) with every typed value as a parameter; the checks the designer
// makes before it stores a report row; the periods of the "时段" menu; and
// the chart series drawn from a result.
#include "FilterWhere.h"
#include "rights/ModuleRegistry.h"

#include <QDate>
#include <QString>
#include <atomic>
#include <vector>

class GridSource;
class RemoteConnection;

namespace RepStatement {

// The runner's statement for a report with a date range (begin, end: whole
// days, either may be null when there is no date column), a search condition
// and the desk's branch (empty: every branch). Empty SQL0: an empty result.
//   SQL0 [where ((sWhere) and date and search) [and (branch)]] sOrder
// The fixed condition is bracketed so that an "or" inside it cannot swallow
// the conditions that follow. sDate and FDField must be identifiers
// (DefinitionError otherwise).
SqlCondition build(const ReportDef& report, const QDate& begin, const QDate& end, const SqlCondition& search,
                   const QString& branch);

// The designer's test run: the same without the branch restriction.
SqlCondition buildTest(const ReportDef& report, const QDate& begin, const QDate& end, const SqlCondition& search);

// A report only reads: its statement (as assembled, with every fragment) is
// refused before it runs when it would write. The server prepares it without
// running it and says; a statement it cannot prepare throws with its message.
inline const QString NotAQueryText = QStringLiteral("报表语句只能是查询（select），不能修改数据，未执行");
void requireQuery(RemoteConnection& connection, const QString& provider, const QString& statementText);

// One row of S_Rep as the designer checks it before storing it.
struct ReportRow {
    QString iTag, RID, RName, FrmName, SQL0;
};
// The message for the first mandatory field left empty, in the designer's
// order, or an empty text.
QString missingField(const ReportRow& row);
// The message when the row's tag is not a whole number, or when another row
// has its tag (as a number), its RID or its FrmName (ignoring case); empty
// when the row may be stored. `others` are the remaining rows.
QString duplicateOrBadKey(const ReportRow& row, const std::vector<ReportRow>& others);

// The chart points of a result: one per label (the label column's text) in
// the order the labels first appear, its value the sum of the value column
// over the rows with that label (null: 0), so a detail result charts one bar
// per item instead of one per line. Beyond MaxChartPoints labels the largest
// MaxChartPoints - 1 stay and one point "其他" holds the rest. A missing column
// gives no points; so does a cancel (checked every few thousand rows), for
// a chart read off the window's thread.
struct ChartPoint {
    QString label;
    double value = 0;
};
constexpr int MaxChartPoints = 100;
std::vector<ChartPoint> series(const GridSource& rows, const QString& labelField, const QString& valueField,
                               const std::atomic<bool>* cancel = nullptr);

} // namespace RepStatement
