// The query report statement, the designer's key checks, the period menu and
// the chart points, without a server.
#include "GridModel.h"
#include "PeriodMenu.h"
#include "reports/RepStatement.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Sets only what shapes the statement and leaves tag, RID, RName and FrmName at their defaults.
// The select is fixed, so an expected text differs only in what the builder adds after it.
ReportDef report(const QString& sDate, const QString& sWhere, const QString& sOrder, const QString& fd)
{
    ReportDef r;
    r.SQL0 = QStringLiteral("select * from P_VIP");
    r.sDate = sDate;
    r.sWhere = sWhere;
    r.sOrder = sOrder;
    r.FDField = fd;
    return r;
}

// Date bounds are bound as midnight moments, so the expected parameters are made as QDateTime
// values at 00:00, not as plain dates.
Value dayStart(const QDate& d)
{
    return Value(QDateTime(d, QTime(0, 0)));
}

Wire::FieldMeta field(const QString& name, FieldType type)
{
    Wire::FieldMeta f;
    f.name = name;
    f.type = type;
    return f;
}

} // namespace

// Text and parameters are compared apart: the text has only question marks, so values in the wrong
// order would show in the parameters alone. The order is both date bounds, then the search values,
// then the branch.
TEST(RepStatement, AssemblesFixedDateSearchBranchAndOrderWithParameters)
{
    // The last day is inclusive for the caller, but the upper bound is exclusive. With e =
    // 2026-03-31 the parameter is 2026-04-01 00:00, which keeps a row of 31 March 20:00 and drops
    // one of 1 April 00:00.
    const QDate b(2026, 3, 1), e(2026, 3, 31);
    const SqlCondition search{QStringLiteral("[VIPName] like ?"), {Value(QStringLiteral("%张%"))}};
    struct Case {
        const char* name;
        ReportDef r;
        SqlCondition search;
        QString branch;
        QString text;
        std::vector<Value> params;
    };
    // The fixed condition holds an "or", so it needs its own brackets: "and" binds tighter, and
    // rows matching its first half would otherwise escape the date and the search. A branch puts a
    // second pair around all that stands before it. A branch value without a branch column, or a
    // column without a value, adds nothing.
    const std::vector<Case> cases{
        {"nothing", report("", "", "", ""), {}, QString(), QStringLiteral("select * from P_VIP"), {}},
        {"order only", report("", "", "order by P_VIP", "EFD"), {}, QString(),
         QStringLiteral("select * from P_VIP order by P_VIP"), {}},
        {"branch only", report("", "", "", "EFD"), {}, QStringLiteral("01"),
         QStringLiteral("select * from P_VIP where [EFD] = ?"), {Value(QStringLiteral("01"))}},
        {"no branch column", report("", "", "", ""), {}, QStringLiteral("01"), QStringLiteral("select * from P_VIP"), {}},
        {"date, whole last day", report("JoinDate", "", "", ""), {}, QString(),
         QStringLiteral("select * from P_VIP where [JoinDate] >= ? and [JoinDate] < ?"),
         {dayStart(b), dayStart(e.addDays(1))}},
        {"fixed, date, search, branch, order", report("JoinDate", "VIPStatus='正常' or VIPStatus='挂失'", "order by P_VIP", "EFD"),
         search, QStringLiteral("01"),
         QStringLiteral("select * from P_VIP where ((VIPStatus='正常' or VIPStatus='挂失') and [JoinDate] >= ? and "
                        "[JoinDate] < ? and [VIPName] like ?) and ([EFD] = ?) order by P_VIP"),
         {dayStart(b), dayStart(e.addDays(1)), Value(QStringLiteral("%张%")), Value(QStringLiteral("01"))}},
        {"fixed and search", report("", "EName is not null", "", ""), search, QString(),
         QStringLiteral("select * from P_VIP where (EName is not null) and [VIPName] like ?"),
         {Value(QStringLiteral("%张%"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SqlCondition s = RepStatement::build(c.r, b, e, c.search, c.branch);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.params, c.params);
    }

    // The designer's test run never restricts the branch.
    const SqlCondition t = RepStatement::buildTest(report("", "", "", "EFD"), b, e, {});
    // The definition names EFD as its branch column, and still no where clause appears.
    EXPECT_EQ(t.text, QStringLiteral("select * from P_VIP"));

    // Empty SQL0 runs nothing; a date or branch column that is not a name is refused.
    ReportDef empty = report("JoinDate", "", "", "");
    // Two blanks instead of an empty string: SQL0 must count as empty when it holds only spaces.
    empty.SQL0 = QStringLiteral("  ");
    EXPECT_TRUE(RepStatement::build(empty, b, e, search, QString()).isEmpty());
    // A column name goes into the text between brackets and cannot be bound as a parameter, so the
    // name itself has to be checked before the text is put together.
    EXPECT_THROW(RepStatement::build(report("JoinDate;drop", "", "", ""), b, e, {}, QString()), DefinitionError);
    // The branch value is needed here, because without one the branch column is not used in the
    // statement.
    EXPECT_THROW(RepStatement::build(report("", "", "", "EFD or 1=1"), b, e, {}, QStringLiteral("01")), DefinitionError);
}

// Tags 0 to 3 give the day, week, month and year that hold today; 4 to 6 give the week, month and
// year before.
TEST(RepStatement, PeriodsRunSundayToSaturdayAndCrossTheYear)
{
    struct Case {
        int tag;
        QDate today, begin, end;
    };
    // 2026-12-17 is a Thursday in the week that starts on Sunday the 13th, so tag 4 gives the 6th
    // to the 12th. Tag 5 from 31 March must end on 28 February, a month without a 31st, and from
    // January it must step back into the old year.
    const std::vector<Case> cases{
        {0, QDate(2026, 12, 17), QDate(2026, 12, 17), QDate(2026, 12, 17)},
        {1, QDate(2026, 12, 13), QDate(2026, 12, 13), QDate(2026, 12, 19)},   // a Sunday starts its own week
        {1, QDate(2026, 12, 19), QDate(2026, 12, 13), QDate(2026, 12, 19)},   // a Saturday ends it
        {2, QDate(2028, 2, 10), QDate(2028, 2, 1), QDate(2028, 2, 29)},       // leap February
        {3, QDate(2026, 6, 5), QDate(2026, 1, 1), QDate(2026, 12, 31)},
        {4, QDate(2026, 12, 17), QDate(2026, 12, 6), QDate(2026, 12, 12)},    // ends the day before this Sunday
        {5, QDate(2026, 1, 15), QDate(2025, 12, 1), QDate(2025, 12, 31)},
        {5, QDate(2026, 3, 31), QDate(2026, 2, 1), QDate(2026, 2, 28)},
        {6, QDate(2026, 1, 1), QDate(2025, 1, 1), QDate(2025, 12, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        QDate b, e;
        ASSERT_TRUE(PeriodMenu::range(c.tag, c.today, b, e));
        EXPECT_EQ(b, c.begin);
        EXPECT_EQ(e, c.end);
    }
    // Dates that no case yields, so a write by the refused call would be noticed.
    QDate b(2000, 1, 1), e(2000, 1, 2);
    // 7 is one past the last tag: the call returns false and leaves the caller's begin date as it
    // was.
    EXPECT_FALSE(PeriodMenu::range(7, QDate(2026, 1, 1), b, e));
    EXPECT_EQ(b, QDate(2000, 1, 1));
}

// Both checks answer with the message for the operator, and an empty string means the row passes.
TEST(RepStatement, DesignerRowChecks)
{
    using Row = RepStatement::ReportRow;
    // With all five fields empty only the tag is named: the check stops at the first missing
    // field.
    EXPECT_EQ(RepStatement::missingField({"", "", "", "", ""}), QStringLiteral("tag不能为空！"));
    EXPECT_EQ(RepStatement::missingField({"1", "R", "", "F", "s"}), QStringLiteral("报表名称不能为空！"));
    // A single blank counts as no SQL.
    EXPECT_EQ(RepStatement::missingField({"1", "R", "N", "F", " "}), QStringLiteral("SQL内容不能为空！"));
    EXPECT_TRUE(RepStatement::missingField({"1", "R", "N", "F", "s"}).isEmpty());

    const std::vector<Row> others{{"5001", "R001", "会员等级统计", "RepVIPClass", "s"}};
    struct Case {
        Row row;
        bool refused;
    };
    // The first row passes, and the refused ones differ from it in one key only, so a refusal can
    // come from nothing but that key. " 05001" is compared as the number 5001, not as text; RID
    // and FrmName are compared without regard to case.
    const std::vector<Case> cases{
        {{"6001", "R100", "新", "RepNew", "s"}, false},
        {{"5001", "R100", "新", "RepNew", "s"}, true},     // same tag
        {{" 05001", "R100", "新", "RepNew", "s"}, true},   // the same number spelled otherwise
        {{"60a", "R100", "新", "RepNew", "s"}, true},      // not a whole number
        {{"6001", "r001", "新", "RepNew", "s"}, true},     // same RID, any case
        {{"6001", "R100", "新", "repvipclass", "s"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.iTag.toStdString() + " " + c.row.RID.toStdString());
        EXPECT_EQ(!RepStatement::duplicateOrBadKey(c.row, others).isEmpty(), c.refused);
    }
}

TEST(RepStatement, ChartPointsFollowTheRowsAndMissingColumnsGiveNone)
{
    Wire::RowSet rows;
    rows.fields = {field(QStringLiteral("G_Name"), FieldType::Text), field(QStringLiteral("SumTotal"), FieldType::Currency)};
    // The second row has a null total. It must still give a point, with value 0, so that its label
    // stays on the chart.
    rows.rows = {{Value(QStringLiteral("洗车")), Value(Currency::fromDouble(90.5))},
                 {Value(QStringLiteral("打蜡")), Value()}};
    const RowSetSource source(rows);
    // Asks for g_name while the field is G_Name: columns are found whatever their case.
    const auto points = RepStatement::series(source, QStringLiteral("g_name"), QStringLiteral("SumTotal"));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].label, QStringLiteral("洗车"));
    EXPECT_DOUBLE_EQ(points[0].value, 90.5);
    EXPECT_DOUBLE_EQ(points[1].value, 0);
    // An unknown column gives an empty result, not an exception and not points of 0.
    EXPECT_TRUE(RepStatement::series(source, QStringLiteral("G_Name"), QStringLiteral("Nope")).empty());
}

// Lines of one label add up; beyond the most points a chart holds, the
// largest keep their places and the rest become "其他"; a cancel gives none.
TEST(RepStatement, ChartPointsSumALabelAndKeepTheLargest)
{
    Wire::RowSet rows;
    rows.fields = {field(QStringLiteral("G_Name"), FieldType::Text), field(QStringLiteral("Total"), FieldType::Currency)};
    // 50 labels too many, but "其他" takes a place itself, so 51 labels have to be merged.
    const int labels = RepStatement::MaxChartPoints + 50;
    double all = 0;
    for (int i = 0; i < labels; ++i)
        for (int line = 0; line < 2; ++line) {
            // Label i comes on two lines of i + 1, so its point must be 2(i + 1): label 0 gives 2,
            // label 51 gives 104.
            rows.rows.push_back({Value(QStringLiteral("项目%1").arg(i)), Value(Currency::fromInt(i + 1))});
            all += i + 1;
        }
    const RowSetSource source(rows);
    const auto points = RepStatement::series(source, QStringLiteral("G_Name"), QStringLiteral("Total"));
    ASSERT_EQ(int(points.size()), RepStatement::MaxChartPoints);
    // Labels 0..50 are the smallest: the kept ones start at 51, in order, each twice its value.
    const int firstKept = labels - (RepStatement::MaxChartPoints - 1);
    // Stops one short of the limit, as the last place belongs to "其他".
    for (int k = 0; k < RepStatement::MaxChartPoints - 1; ++k) {
        EXPECT_EQ(points[std::size_t(k)].label, QStringLiteral("项目%1").arg(firstKept + k));
        EXPECT_DOUBLE_EQ(points[std::size_t(k)].value, 2.0 * (firstKept + k + 1));
    }
    double shown = 0;
    for (const auto& p : points)
        shown += p.value;
    EXPECT_EQ(points.back().label, QStringLiteral("其他"));
    // Merging must lose nothing. Labels 0 to 50 add up to 2 × (1 + ... + 51) = 2652, and the total
    // only matches if "其他" holds that sum.
    EXPECT_DOUBLE_EQ(shown, all);

    // The flag is set before the call, so the result must be empty, not a part of the points.
    const std::atomic<bool> cancelled{true};
    EXPECT_TRUE(RepStatement::series(source, QStringLiteral("G_Name"), QStringLiteral("Total"), &cancelled).empty());
}
