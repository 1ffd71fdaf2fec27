// The report designer over a real memberhub: who may open it and its console,
// the checks before a report row is stored (mandatory fields, a unique whole
// tag, unique RID and FrmName, a statement the server runs), the search
// fields, the test run and the table list.
#include "RightsSupport.h"

#include "FrmMain.h"
#include "DataBinding.h"
#include "FilterPanel.h"
#include "GridLayoutStore.h"
#include "ListGrid.h"
#include "reports/DeskReports.h"
#include "ReportDesignSupport.h"
#include "reports/FrmRepDesign.h"

#include "IniFile.h"

#include <QComboBox>
#include <QDir>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

using ReportDesign::type;
using ReportDesign::typeReport;

std::int64_t reportCount(RightsDesk& d)
{
    return d.scalar(QStringLiteral("select count(*) from S_Rep"));
}

} // namespace

TEST(ReportDesigner, OnlyASystemOperatorOpensTheDesignerAndItsConsole)
{
    RightsDesk d;
    DeskReports::install();
    TFrmMain main;
    golPub().UserIsSys = false;
    ModuleRegistry::reportDesignerOpener()(main);
    EXPECT_TRUE(d.desk.shown(QStringLiteral("0011")));
    EXPECT_EQ(main.findChild<TFrmRepDesign*>(), nullptr);

    // The console refuses too, whoever made the window.
    d.desk.messages.clear();
    TFrmRepDesign w;
    w.show();
    w.memSQL->setPlainText(QStringLiteral("select * from B_User"));
    w.RunSQL();
    EXPECT_TRUE(d.desk.shown(QStringLiteral("0011")));
    EXPECT_FALSE(w.Result().isOpen());

    golPub().UserIsSys = true;
    d.desk.messages.clear();
    w.RunSQL();
    EXPECT_TRUE(w.Result().isOpen());
    EXPECT_GE(w.Result().recordCount(), 1);
    EXPECT_EQ(w.ResultPages->currentWidget(), w.TabResult);
    EXPECT_TRUE(d.desk.messages.isEmpty());

    // A statement that fails goes to the error log with the time.
    w.memSQL->setPlainText(QStringLiteral("select * from NoSuchTable"));
    w.RunSQL();
    EXPECT_EQ(w.ResultPages->currentWidget(), w.TabErrors);
    EXPECT_TRUE(w.memErrors->toPlainText().contains(QStringLiteral("NoSuchTable"), Qt::CaseInsensitive));
}

TEST(ReportDesigner, ShowingListsReportsTablesAndTheFirstReportsSearchFields)
{
    RightsDesk d;
    golPub().UserIsSys = true;
    TFrmRepDesign w;
    w.show();
    EXPECT_EQ(w.Reports().recordCount(), 7);
    EXPECT_EQ(w.EditPages->currentWidget(), w.TabContent);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("报表设计"));
    const QString firstRid = w.edtRID->text();
    EXPECT_FALSE(firstRid.isEmpty());
    for (int r = 0; r < w.Filters().recordCount(); ++r)
        EXPECT_EQ(w.Filters().value(r, QStringLiteral("RID")).toString(), firstRid);
    EXPECT_GE(w.cbTables->findText(QStringLiteral("P_VIP")), 0);
    EXPECT_GE(w.cbTables->findText(QStringLiteral("S_Rep")), 0);

    w.ChooseTable(QStringLiteral("S_Rep"));
    EXPECT_EQ(w.Result().recordCount(), 7);

    // Another row: its own search fields.
    w.MoveTo(3);
    const QString rid = w.edtRID->text();
    EXPECT_NE(rid, firstRid);
    EXPECT_EQ(w.Filters().recordCount(),
              int(d.scalar(QStringLiteral("select count(*) from S_RepFilter where RID = ?"), {Value(rid)})));
}

TEST(ReportDesigner, ReportRowIsStoredOnlyWhenItsKeysAreItsOwnAndItsStatementRuns)
{
    RightsDesk d;
    golPub().UserIsSys = true;
    TFrmRepDesign w;
    w.show();
    const std::int64_t before = reportCount(d);

    struct Case {
        const char* name;
        QString tag, rid, frm, sql;
        QString message;   // the start of what the operator is told
    };
    const std::vector<Case> refused{
        {"no tag", "", "R100", "RepNew", "select * from P_VIP", "tag不能为空！"},
        {"tag of another report", "5001", "R100", "RepNew", "select * from P_VIP", "tag已被报表"},
        {"tag not a number", "61a", "R100", "RepNew", "select * from P_VIP", "tag必须是整数！"},
        {"RID of another report", "6100", "r001", "RepNew", "select * from P_VIP", "编号已被报表"},
        {"FrmName of another report", "6100", "R100", "RepVIPClass", "select * from P_VIP", "窗体名称已被报表"},
        {"statement the server cannot run", "6100", "R100", "RepNew", "select * from NoSuchTable", "报表语句无法执行"},
        {"construct the translator refuses", "6100", "R100", "RepNew", "select Foo(P_VIP) from P_VIP", "报表语句无法执行"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        d.desk.messages.clear();
        typeReport(w, c.tag, c.rid, c.frm, c.sql);
        EXPECT_FALSE(w.SaveReport());
        ASSERT_EQ(d.desk.messages.size(), 1);
        EXPECT_TRUE(d.desk.messages.front().startsWith(c.message)) << d.desk.messages.front().toStdString();
        EXPECT_EQ(reportCount(d), before);
        w.ReportSource().Cancel();
    }

    d.desk.messages.clear();
    typeReport(w, QStringLiteral("6100"), QStringLiteral("R100"), QStringLiteral("RepNew"),
               QStringLiteral("select P_VIP, VIPName from P_VIP"));
    type(w.edtDate, QStringLiteral("JoinDate"));
    EXPECT_TRUE(w.SaveReport());
    EXPECT_TRUE(d.desk.shown(QStringLiteral("1029")));
    EXPECT_EQ(reportCount(d), before + 1);

    // An existing row edited to another report's tag cannot be left either:
    // moving on would post it unchecked.
    d.desk.messages.clear();
    w.MoveTo(0);
    const QString kept = w.edtTag->text();
    type(w.edtTag, QStringLiteral("6100"));
    w.MoveTo(1);
    ASSERT_EQ(d.desk.messages.size(), 1);
    EXPECT_TRUE(d.desk.messages.front().startsWith(QStringLiteral("tag已被报表")));
    EXPECT_EQ(w.Reports().recNo(), 0);
    EXPECT_TRUE(w.ReportSource().IsPending());
    w.ReportSource().Cancel();
    EXPECT_EQ(w.edtTag->text(), kept);

    // Saving again with nothing changed sends nothing.
    d.desk.messages.clear();
    EXPECT_FALSE(w.SaveReport());
    EXPECT_TRUE(d.desk.messages.isEmpty());
}

// The server's refusals reach the operator in Chinese; its own words are
// kept in the desk's error log beside the program.
TEST(ReportDesigner, RefusalsAreShownInChineseWithTheServersWordsInTheLog)
{
    RightsDesk d;
    golPub().UserIsSys = true;
    TFrmRepDesign w;
    w.show();
    struct Case {
        const char* sql;
        QString shown;
        QString logged;
    };
    const Case cases[] = {
        {"PRAGMA user_version", QStringLiteral("服务器不允许执行该语句"), QStringLiteral("not authorized")},
        {"TRANSFORM Sum(VIPMoney) select VIPClass from P_VIP group by VIPClass PIVOT VIPType",
         QStringLiteral("语句中有系统不支持的 SQL 写法"), QStringLiteral("not supported")},
        {"select NoSuchColumn from P_VIP", QStringLiteral("字段不存在：NoSuchColumn"), QStringLiteral("no such column")},
    };
    const IniFile log(QDir(golPub().AppDir).filePath(QStringLiteral("errorlog.ini")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        d.desk.messages.clear();
        typeReport(w, QStringLiteral("6500"), QStringLiteral("R500"), QStringLiteral("RepRefused"), QString::fromUtf8(c.sql));
        EXPECT_FALSE(w.SaveReport());
        ASSERT_EQ(d.desk.messages.size(), 1);
        EXPECT_EQ(d.desk.messages.front(), QStringLiteral("报表语句无法执行：\n") + c.shown);
        w.ReportSource().Cancel();

        // The test run writes the same Chinese line into the error page.
        typeReport(w, QStringLiteral("6500"), QStringLiteral("R500"), QStringLiteral("RepRefused"), QString::fromUtf8(c.sql));
        w.RunReport();
        EXPECT_TRUE(w.memErrors->toPlainText().endsWith(c.shown)) << w.memErrors->toPlainText().toStdString();
        w.ReportSource().Cancel();

        const QStringList keys = log.keys(QStringLiteral("PSetALog"));
        ASSERT_FALSE(keys.isEmpty());
        EXPECT_TRUE(log.readString(QStringLiteral("PSetALog"), keys.last()).contains(c.logged));
    }
}

// "保存" has the server prepare the statement and runs none of it: a
// statement that fails only on the rows it reads is stored, and its failure
// shows when it is run.
TEST(ReportDesigner, SavingPreparesTheStatementAndReadsNoRow)
{
    RightsDesk d([](SqliteDb& db) {
        db.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, JoinDate) values ('V1', '甲', '2026-03-01 00:00:00')"));
    });
    golPub().UserIsSys = true;
    TFrmRepDesign w;
    w.show();
    const std::int64_t before = reportCount(d);
    typeReport(w, QStringLiteral("6300"), QStringLiteral("R300"), QStringLiteral("RepOnRows"),
               QStringLiteral("select P_VIP, Sqr(-1) as Root from P_VIP"));
    EXPECT_TRUE(w.SaveReport());
    EXPECT_TRUE(d.desk.shown(QStringLiteral("1029")));
    EXPECT_EQ(reportCount(d), before + 1);

    w.RunReport();
    EXPECT_EQ(w.ResultPages->currentWidget(), w.TabErrors);
    EXPECT_FALSE(w.memErrors->toPlainText().isEmpty());
}

TEST(ReportDesigner, SearchFieldsTestRunAndColumns)
{
    RightsDesk d;
    golPub().UserIsSys = true;
    TFrmRepDesign w;
    w.show();
    // The member-join report: test-run before anything else.
    for (int r = 0; r < w.Reports().recordCount(); ++r)
        if (w.Reports().value(r, QStringLiteral("RID")).toString() == QStringLiteral("R002"))
            w.MoveTo(r);
    ASSERT_EQ(w.edtRID->text(), QStringLiteral("R002"));

    // Columns before a test run: nothing happens.
    EXPECT_TRUE(w.ResultLayout().isEmpty());
    w.SaveColumnWidths();

    // "显示查询内容" twice: one set of fields.
    w.ShowFilterPanel();
    w.ShowFilterPanel();
    EXPECT_EQ(int(w.SearchPanel->fields().size()), w.Filters().recordCount());
    EXPECT_EQ(int(w.SearchPanel->findChildren<QLabel*>().size()), w.Filters().recordCount());

    // A new search field takes the report's RID and width 120, and is stored.
    const int fields = w.Filters().recordCount();
    w.AppendFilter();
    w.Filters().setValue(QStringLiteral("iOrder"), Value(9));
    w.Filters().setValue(QStringLiteral("FieldName"), Value(QStringLiteral("VIPMobile")));
    w.Filters().setValue(QStringLiteral("FieldTitle"), Value(QStringLiteral("手机")));
    w.Filters().setValue(QStringLiteral("DataType"), Value(1));
    EXPECT_EQ(w.Filters().value(QStringLiteral("RID")).toString(), QStringLiteral("R002"));
    EXPECT_EQ(w.Filters().value(QStringLiteral("iWidth")).toInt(), 120);
    w.SaveFilters();
    EXPECT_TRUE(d.desk.shown(QStringLiteral("1029")));
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from S_RepFilter where RID = 'R002'")), fields + 1);

    d.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPMobile, JoinDate) values "
                          "('T1', '甲', '139', '2026-03-31 20:00:00')"));
    d.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPMobile, JoinDate) values "
                          "('T2', '乙', '138', '2026-04-01 00:00:00')"));
    w.dtBegin->setDate(QDate(2026, 3, 1));
    w.dtEnd->setDate(QDate(2026, 3, 31));
    w.RunReport();
    EXPECT_EQ(w.ResultLayout(), QStringLiteral("RepVIPJoin"));
    ASSERT_TRUE(w.Result().isOpen());
    EXPECT_EQ(w.Result().recordCount(), 1);

    w.ShowFilterPanel();
    auto* mobile = qobject_cast<QLineEdit*>(w.SearchPanel->editorFor(QStringLiteral("VIPMobile")));
    ASSERT_NE(mobile, nullptr);
    mobile->setText(QStringLiteral("138"));
    w.RunFilteredReport();
    EXPECT_EQ(w.Result().recordCount(), 0);
    EXPECT_EQ(w.memCondition->toPlainText(), QStringLiteral("[VIPMobile] like '%138%'"));

    // An empty SQL0 leaves the previous result on screen.
    w.memSQL0->setPlainText(QString());
    w.RunReport();
    EXPECT_TRUE(w.Result().isOpen());

    // Changing FrmName without a new run: the column buttons do nothing.
    type(w.edtFrmName, QStringLiteral("RepOther"));
    w.SaveColumnWidths();
    GridLayoutStore store(DM().DBDitCon);
    EXPECT_FALSE(store.hasRows(QStringLiteral("RepOther")));
}

TEST(ReportDesigner, TestRunSeedsTheLayoutOfANewReport)
{
    RightsDesk d;
    golPub().UserIsSys = true;
    TFrmRepDesign w;
    w.show();
    typeReport(w, QStringLiteral("6200"), QStringLiteral("R200"), QStringLiteral("RepSeeded"),
               QStringLiteral("select P_VIP, VIPMoney from P_VIP"));
    w.RunReport();
    ASSERT_TRUE(w.Result().isOpen());
    GridLayoutStore store(DM().DBDitCon);
    EXPECT_EQ(store.rows(QStringLiteral("RepSeeded")).size(), 2u);
    EXPECT_TRUE(d.desk.messages.isEmpty()) << d.desk.messages.join(QLatin1Char('|')).toStdString();
}

// A new grouped report whose first run finds no rows (the designer's test
// run over this month, or the runner's first Find) keeps its sums and counts
// as numbers in the layout it seeds, so "Y轴" offers them on every later run.
TEST(ReportDesigner, AGroupedReportFirstRunWithoutRowsSeedsItsSumsAsNumbers)
{
    RightsDesk d;
    golPub().UserIsSys = true;
    const QString sql = QStringLiteral("select G_Name, count(*) as Lines, sum(Total) as SumTotal, "
                                       "sum(TCMoney * Amount) as SumTC from D_YW");
    for (const bool byDesigner : {true, false}) {
        SCOPED_TRACE(byDesigner ? "designer" : "runner");
        ReportDef def;
        def.tag = byDesigner ? 6400 : 6401;
        def.RID = byDesigner ? QStringLiteral("R400") : QStringLiteral("R401");
        def.RName = QStringLiteral("新报表");
        def.FrmName = byDesigner ? QStringLiteral("RepGroupedA") : QStringLiteral("RepGroupedB");
        def.SQL0 = sql;
        def.sDate = QStringLiteral("YDate");
        def.sOrder = QStringLiteral("group by G_Name");
        if (byDesigner) {
            TFrmRepDesign w;
            w.show();
            typeReport(w, QString::number(def.tag), def.RID, def.FrmName, sql);
            type(w.edtDate, def.sDate);
            type(w.edtOrder, def.sOrder);
            w.RunReport();
            ASSERT_TRUE(w.Result().isOpen());
            EXPECT_EQ(w.Result().recordCount(), 0);
        } else {
            TFrmRep first(def);
            first.show();
            first.Find();
            ASSERT_TRUE(ReportDesign::waitForRows(first));
            EXPECT_EQ(first.DataSet().recordCount(), 0);
        }
        GridLayoutStore store(DM().DBDitCon);
        QStringList numbers;
        for (const GridLayoutRow& r : store.rows(def.FrmName))
            if (r.dataType == 2)
                numbers << r.fileName;
        EXPECT_EQ(numbers, (QStringList{"Lines", "SumTotal", "SumTC"}));

        TFrmRep later(def);
        later.show();
        QStringList offered;
        for (int i = 0; i < later.cbY->count(); ++i)
            offered << later.cbY->itemText(i);
        EXPECT_EQ(offered, (QStringList{"Lines", "SumTotal", "SumTC"}));
    }
}

TEST(ReportDesigner, DeletedReportIsSentAtOnce)
{
    RightsDesk d;
    golPub().UserIsSys = true;
    TFrmRepDesign w;
    w.show();
    const std::int64_t before = reportCount(d);
    w.MoveTo(0);
    const QString rid = w.edtRID->text();
    w.DeleteReport();
    EXPECT_TRUE(d.desk.shown(QStringLiteral("1034")));
    EXPECT_EQ(w.Reports().recordCount(), int(before) - 1);
    EXPECT_NE(w.edtRID->text(), rid);
    EXPECT_EQ(reportCount(d), before - 1);
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from S_Rep where RID = ?"), {Value(rid)}), 0);
    // Nothing is left to send.
    EXPECT_FALSE(w.SaveReport());
}
