// What a query report may run, over a real memberhub: only queries, refused
// before they run in the designer (save, moving on, test run) and in the
// runner; sums and counts as numbers; the designer's "-" asks and takes the
// report's search fields along; the information memo shows the values typed.
#include "RightsSupport.h"

#include "DataBinding.h"
#include "FilterPanel.h"
#include "FrmMain.h"
#include "GridLayoutStore.h"
#include "RemoteConnection.h"
#include "reports/DeskReports.h"
#include "reports/FrmRep.h"
#include "ReportDesignSupport.h"
#include "reports/FrmRepDesign.h"
#include "reports/RepStatement.h"
#include "rights/ModuleDispatch.h"
#include "rights/ReportBar.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using ReportDesign::type;
using ReportDesign::typeReport;

// Passed to the hub before the desk connects. Two card types matter to the tests: 储值卡 holds 50 and
// 70, 计次卡 holds 0, so grouping gives two rows, and exactly one card number contains "q2".
void seedCards(SqliteDb& db)
{
    db.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPMoney) values "
                           "('Q1', '张一', '储值卡', 50), ('Q2', '张二', '储值卡', 70), ('Q3', '李三', '计次卡', 0)"));
}

// Opens the hub's database file with its own SqliteDb instead of going through the connection, so
// the check does not lean on the code being tested.
QString stored(RightsDesk& d, const QString& sql)
{
    SqliteDb db(d.hub.databasePath());
    return db.scalar(sql).toString();
}

// The inner select sorts by card number, so the seeded cards give "50,70,0" in a fixed order. A
// changed balance or a deleted card changes the text.
const char* const Balances = "select group_concat(VIPMoney, ',') from (select VIPMoney from P_VIP order by P_VIP)";

// Statements that would write, each with what it would do.
const char* const Writers[] = {
    "update P_VIP set VIPMoney = 0",
    "delete from P_VIP",
    "insert into P_VIP (P_VIP) values ('X9')",
    "create table Rep_X (a int)",
    "select * from P_VIP; update P_VIP set VIPMoney = 0",
};

} // namespace

TEST(ReportStatements, TheHubTellsAQueryWithoutRunningTheStatement)
{
    RightsDesk d(seedCards);
    RemoteConnection& con = DM().SocketCon;
    EXPECT_TRUE(con.isQuery(QStringLiteral("DPSQL"), QStringLiteral("select VIPType, sum(VIPMoney) from P_VIP group by VIPType")));
    EXPECT_FALSE(con.isQuery(QStringLiteral("DPSQL"), QStringLiteral("update P_VIP set VIPMoney = 0")));
    EXPECT_FALSE(con.isQuery(QStringLiteral("DPSQL"), QStringLiteral("delete from P_VIP")));
    // A statement that cannot be prepared, or an unknown provider, throws instead of answering
    // false, so a caller can tell "not a query" from "could not be decided".
    EXPECT_THROW(con.isQuery(QStringLiteral("DPSQL"), QStringLiteral("select * from NoSuchTable")), RemoteError);
    EXPECT_THROW(con.isQuery(QStringLiteral("NoSuchProvider"), QStringLiteral("select 1")), RemoteError);
    // The update and the delete above were only examined: had either run, this text would be
    // "0,0,0" or empty.
    EXPECT_EQ(stored(d, QString::fromLatin1(Balances)), QStringLiteral("50,70,0"));
    // The connection goes on.
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from P_VIP")), 3);
}

TEST(ReportStatements, DesignerRefusesAStatementThatWritesBeforeItRuns)
{
    RightsDesk d(seedCards);
    golPub().UserIsSys = true;
    TFrmRepDesign w;
    w.show();
    // Taken before the loop, so each pass can show that the refused save left no row in S_Rep.
    const std::int64_t reports = d.scalar(QStringLiteral("select count(*) from S_Rep"));
    int tag = 6300;
    for (const char* sql : Writers) {
        SCOPED_TRACE(sql);
        // Save.
        d.desk.messages.clear();
        // Counts up first, so the first pass uses 6301, "RW6301" and "RepW6301". No pass reuses
        // the identifiers of another.
        ++tag;   // one number for the report's print number, name and title
        typeReport(w, QString::number(tag), QStringLiteral("RW%1").arg(tag), QStringLiteral("RepW%1").arg(tag),
                   QString::fromLatin1(sql));
        // A refused save returns false and shows one message. The list is cleared at the start of
        // each pass, because it would otherwise still hold the message of the pass before.
        EXPECT_FALSE(w.SaveReport());
        ASSERT_EQ(d.desk.messages.size(), 1);
        EXPECT_TRUE(d.desk.messages.front().startsWith(QStringLiteral("报表语句无法执行"))) << d.desk.messages.front().toStdString();
        // Test run.
        w.RunReport();
        // The test run shows its refusal on the error page instead of opening a result.
        EXPECT_EQ(w.ResultPages->currentWidget(), w.TabErrors);
        // The same window serves all passes, so the refused report is cancelled before the next
        // one is typed in.
        w.ReportSource().Cancel();
        EXPECT_EQ(stored(d, QString::fromLatin1(Balances)), QStringLiteral("50,70,0"));
        EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from S_Rep")), reports);
    }
    // Read after the last pass, whose statement begins with a select and carries an update behind
    // the semicolon. Looking at the first word alone would let it through.
    EXPECT_TRUE(w.memErrors->toPlainText().contains(RepStatement::NotAQueryText));

    // An existing report edited into one: moving to another row is refused too.
    w.MoveTo(0);
    w.memSQL0->setPlainText(QString::fromLatin1(Writers[0]));
    // Clears the other parts of the stored report, so the statement is the plain update and cannot
    // be refused because of a leftover condition or sort order.
    for (QLineEdit* e : {w.edtWhere, w.edtOrder, w.edtDate})
        type(e, QString());
    d.desk.messages.clear();
    w.MoveTo(1);
    ASSERT_EQ(d.desk.messages.size(), 1);
    EXPECT_TRUE(d.desk.messages.front().contains(RepStatement::NotAQueryText)) << d.desk.messages.front().toStdString();
    // Rows count from 0: the refused move leaves the window on the edited row instead of row 1.
    EXPECT_EQ(w.Reports().recNo(), 0);
    EXPECT_EQ(stored(d, QString::fromLatin1(Balances)), QStringLiteral("50,70,0"));
}

TEST(ReportStatements, RunnerRefusesAStoredReportThatWrites)
{
    RightsDesk d(seedCards);
    // Writes the report straight into the account set, past the designer's check, so the runner
    // has to refuse it by itself. Date, condition and order are emptied to leave just the update.
    d.exec(QStringLiteral("update S_Rep set SQL0 = 'update P_VIP set VIPMoney = 0', sDate = '', sWhere = '', sOrder = '' "
                          "where iTag = '5004'"));
    DeskReports::install();
    golPub().UserIsSys = true;
    TFrmMain main;
    TReportBar::of(main).Build();
    bool ran = false;
    // OpenReport does not return while its modal window is open, so the steps are queued
    // beforehand and run inside that window's event loop. The reject at the end lets OpenReport
    // return.
    QTimer::singleShot(0, [&] {
        if (auto* w = qobject_cast<TFrmRep*>(QApplication::activeModalWidget())) {
            QTest::mouseClick(w->sptOK, Qt::LeftButton);
            ReportDesign::waitForRows(*w);
            ran = true;
            EXPECT_FALSE(w->DataSet().isOpen());
            w->reject();
        }
    });
    ModuleDispatch::OpenReport(main, 5004);
    // Without this the test would pass even if no report window had opened, since the checks
    // inside the timer would be skipped.
    EXPECT_TRUE(ran);
    EXPECT_EQ(d.desk.messages, QStringList{RepStatement::NotAQueryText});
    EXPECT_EQ(stored(d, QString::fromLatin1(Balances)), QStringLiteral("50,70,0"));
}

TEST(ReportStatements, SumsAndCountsAreNumbersForTheChartAndTheExport)
{
    RightsDesk d(seedCards);
    golPub().UserIsSys = true;
    const QString sql = QStringLiteral("select VIPType, sum(VIPMoney) as Total, count(*) as Cards, avg(VIPMoney) as Mean "
                                       "from P_VIP group by VIPType");
    {
        TFrmRepDesign w;
        w.show();
        typeReport(w, QStringLiteral("6400"), QStringLiteral("RG"), QStringLiteral("RepGrouped"), sql);
        // Runs before saving, so the result with its column types is open when the report is
        // saved.
        w.RunReport();
        ASSERT_TRUE(w.Result().isOpen());
        ASSERT_TRUE(w.SaveReport());
    }
    GridLayoutStore store(DM().DBDitCon);
    QStringList numbers;
    for (const GridLayoutRow& r : store.rows(QStringLiteral("RepGrouped")))
        if (r.dataType == 2)
            numbers << r.fileName;
    // The saved layout marks the three aggregates as numbers, in the order of the select, and
    // leaves out VIPType.
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("Total"), QStringLiteral("Cards"), QStringLiteral("Mean")}));

    ReportDef def;
    def.tag = 6400;
    def.RID = QStringLiteral("RG");
    def.RName = QStringLiteral("新报表");
    // Same name as typed in the designer, which is also the name the layout rows above were read
    // under.
    def.FrmName = QStringLiteral("RepGrouped");
    def.SQL0 = sql;
    TFrmRep runner(def);
    runner.show();
    runner.Ok();
    ASSERT_TRUE(ReportDesign::waitForRows(runner));
    // One row for each card type: 储值卡 with total 120, 2 cards and mean 60, 计次卡 with 0, 1 and 0.
    ASSERT_EQ(runner.DataSet().recordCount(), 2);
    // The three aggregates are offered for the Y axis, and the one text column for the X axis.
    EXPECT_EQ(runner.cbY->count(), 3);
    EXPECT_EQ(runner.cbX->count(), 1);
    // The name must be a column of the select, because the index found is used without a check.
    const auto typeOf = [&](const char* field) {
        return runner.DataSet().fields()[std::size_t(runner.DataSet().fieldIndex(QString::fromLatin1(field)))].type;
    };
    EXPECT_EQ(typeOf("Cards"), FieldType::Integer);
    // A sum of whole amounts may come back whole: any number type will do.
    EXPECT_TRUE(typeOf("Total") == FieldType::Currency || typeOf("Total") == FieldType::Double
                || typeOf("Total") == FieldType::Integer);
    EXPECT_EQ(typeOf("Mean"), FieldType::Double);
    EXPECT_EQ(typeOf("VIPType"), FieldType::Text);
}

TEST(ReportStatements, DeleteAsksThenTakesTheSearchFieldsAlong)
{
    RightsDesk d;
    golPub().UserIsSys = true;
    TFrmRepDesign w;
    w.show();
    const std::int64_t before = d.scalar(QStringLiteral("select count(*) from S_Rep"));
    int row = -1;
    // Stops at the first report that has search fields. With a report that has none, the later
    // check for zero rows in S_RepFilter would prove nothing.
    for (int r = 0; r < w.Reports().recordCount() && row < 0; ++r)
        if (d.scalar(QStringLiteral("select count(*) from S_RepFilter where RID = ?"), {w.Reports().value(r, QStringLiteral("RID"))}) > 0)
            row = r;
    ASSERT_GE(row, 0);
    w.MoveTo(row);
    // Kept now, because the box no longer belongs to this report once it is deleted.
    const Value rid(w.edtRID->text());

    // Answers the question with No: it is still asked, but the window and the account set both
    // keep the report.
    d.desk.answer = [](const QString&) { return false; };
    QTest::mouseClick(w.NavDelete, Qt::LeftButton);
    EXPECT_TRUE(d.desk.shown(QStringLiteral("1034")));
    EXPECT_EQ(w.Reports().recordCount(), int(before));
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from S_Rep")), before);

    d.desk.answer = [](const QString&) { return true; };
    QTest::mouseClick(w.NavDelete, Qt::LeftButton);
    EXPECT_EQ(w.Reports().recordCount(), int(before) - 1);
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from S_Rep where RID = ?"), {rid}), 0);
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from S_RepFilter where RID = ?"), {rid}), 0);
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from S_Rep")), before - 1);
}

TEST(ReportStatements, InformationMemoShowsTheValuesTyped)
{
    RightsDesk d(seedCards);
    // Leaves a plain select without date, condition or order, so the memo can hold nothing but the
    // search field's condition.
    d.exec(QStringLiteral("update S_Rep set SQL0 = 'select P_VIP, VIPName, VIPType from P_VIP', sDate = '', "
                          "sWhere = '', sOrder = '', FDField = '' where iTag = '5001'"));
    d.exec(QStringLiteral("delete from S_RepFilter where RID = (select RID from S_Rep where iTag = '5001')"));
    // The old search fields are deleted first, so card number is the single one. RID is taken from
    // the report itself to keep both tables matched.
    d.exec(QStringLiteral("insert into S_RepFilter (RID, iOrder, FieldName, FieldTitle, DataType, iWidth) "
                          "select RID, 1, 'P_VIP', '卡号', 1, 120 from S_Rep where iTag = '5001'"));
    DeskReports::install();
    golPub().UserIsSys = true;
    TFrmMain main;
    TReportBar::of(main).Build();
    // Both are filled while the window is open, since it is gone once OpenReport returns. The -1
    // stands for a result that never opened.
    QString memo;
    int rows = -1;
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TFrmRep*>(QApplication::activeModalWidget());
        if (!w)
            return;
        // Keyboard focus needs an active window. Without it focusWidget() can be null and the keys
        // have nowhere to go.
        QApplication::setActiveWindow(w);
        QWidget* name = w->SearchPanel->editorFor(QStringLiteral("P_VIP"));
        if (name) {
            name->setFocus();
            // Types into whatever widget has the focus, as the editor may pass it on to a child.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("q2"));
        }
        QTest::mouseClick(w->sptOK, Qt::LeftButton);
        ReportDesign::waitForRows(*w);
        memo = w->Memo->toPlainText();
        rows = w->DataSet().isOpen() ? w->DataSet().recordCount() : -1;
        w->reject();
    });
    ModuleDispatch::OpenReport(main, 5001);
    // The value appears as typed, in lower case and with its wildcards, yet it finds card "Q2"
    // because SQLite's like ignores case for ASCII letters.
    EXPECT_EQ(memo, QStringLiteral("[P_VIP] like '%q2%'"));
    EXPECT_EQ(rows, 1);
}

TEST(ReportStatements, ShownConditionWritesEachValueInItsPlace)
{
    // Six question marks but four values: the ones inside [a?] and '?' are text, not places. If
    // either were counted, every value after it would move one place along and true would miss
    // [f].
    const SqlCondition c{QStringLiteral("[a?] like ? and [d] >= ? and [n] = ? and x = '?' and [f] = ?"),
                         {Value(QStringLiteral("%O'Neil%")), Value(QDateTime(QDate(2026, 3, 1), QTime(0, 0))),
                          Value(std::int64_t(5)), Value(true)}};
    // Each type has its own form: the quote in O'Neil is doubled, a date at midnight loses its
    // time and stands between # signs, 5 stays bare and true becomes True.
    EXPECT_EQ(FilterWhere::shownText(c),
              QStringLiteral("[a?] like '%O''Neil%' and [d] >= #2026-03-01# and [n] = 5 and x = '?' and [f] = True"));
}
