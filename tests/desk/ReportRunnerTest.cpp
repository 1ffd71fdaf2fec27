// The query report window over a real memberhub: the template's reports on a
// fresh account set and on one with known totals, the whole last day of a
// range, the branch restriction, failures, the layout, and the chart drawn
// from the same rows as the grid.
#include "RightsSupport.h"
#include "ReportDesignSupport.h"
#include "support/LostReply.h"

#include "DataBinding.h"
#include "FilterPanel.h"
#include "GridLayoutStore.h"
#include "GridPrint.h"
#include "ListGrid.h"
#include "excel/GridExport.h"
#include "members/TopUp.h"
#include "members/VIPCardBatch.h"
#include "FrmMain.h"
#include "reports/DeskReports.h"
#include "reports/FrmRep.h"
#include "rights/ModuleDispatch.h"
#include "rights/ReportBar.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QTest>
#include <QTimer>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QPdfWriter>
#include <QPieSeries>
#include <QPrinter>
#include <QPushButton>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QChartView>
#include <QGraphicsTextItem>
#include <QStyle>
#include <QTableView>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QDate March1(2026, 3, 1);
const QDate March31(2026, 3, 31);

// Members, top-ups, sales lines, points and one shift in March 2026, in two
// branches ("00" and "01").
void seedShop(SqliteDb& db)
{
    db.exec(QStringLiteral(
        "insert into P_VIP (P_VIP, VIPName, VIPType, VIPClass, VIPStatus, VIPMoney, VIPNoRecord, VIPTotal, JoinDate, EFD) values "
        "('V001', '张一', '储值卡', '普通会员', '正常', 100, 10, 500, '2026-03-01 09:00:00', '00'), "
        "('V002', '张二', '储值卡', '银卡会员', '正常', 200, 20, 300, '2026-03-15 18:30:00', '01'), "
        "('V003', '张三', '次卡', '普通会员', '挂失', 50, 5, 100, '2026-04-01 00:00:00', '00')"));
    db.exec(QStringLiteral(
        "insert into D_PosBC (POSBC, Operator, BeginDate, EndDate, BCMoney, isJB) values "
        "('早班', '张三', '2026-03-02 08:00:00', '2026-03-02 20:00:00', 100, 1)"));
    db.exec(QStringLiteral(
        "insert into P_VIPMoney (P_VIP, P_Date, P_Money, SJMoney, PRemark, Operator, EFD, BCAut_ID) values "
        "('V001', '2026-03-02 10:00:00', 100, 90, '充值', '张三', '00', 1), "
        "('V002', '2026-03-02 15:00:00', 50, 50, '充值', '张三', '01', 1), "
        "('V001', '2026-03-05 09:00:00', 200, 180, '充值', '张三', '00', 0)"));
    db.exec(QStringLiteral(
        "insert into D_YW (G_ID, G_Name, G_Unit, Amount, Total, YDate, EID, EName, EDep, TCMoney, EFD, BCAut_ID) values "
        "('G1', '洗车', '次', 2, 60, '2026-03-03 11:00:00', 'E1', '李工', '一部', 5, '00', 1), "
        "('G2', '打蜡', '次', 1, 120, '2026-03-04 12:00:00', 'E2', '王工', '二部', 10, '01', 0), "
        "('G1', '洗车', '次', 1, 30, '2026-03-10 16:00:00', 'E1', '李工', '一部', 5, '00', 0)"));
    db.exec(QStringLiteral(
        "insert into P_VIPRecord (PYID, P_VIP, P_Date, VIPRecord, P_Record, TotalRecord, PRemark, Operator, EFD) values "
        "('Y1', 'V001', '2026-03-06 10:00:00', 0, 10, 10, '消费积分', '张三', '00'), "
        "('Y2', 'V002', '2026-03-07 10:00:00', 0, 20, 20, '消费积分', '张三', '01')"));
}

ReportDef templateReport(int tag)
{
    ClientDataSet ds = DM().NewDataSet();
    ds.open(QStringLiteral("select * from S_Rep where iTag = ?"), {Value(QString::number(tag))});
    EXPECT_EQ(ds.recordCount(), 1);
    ds.first();
    ReportDef r;
    r.tag = tag;
    for (auto [field, target] : std::initializer_list<std::pair<const char*, QString*>>{
             {"RID", &r.RID}, {"RName", &r.RName}, {"FrmName", &r.FrmName}, {"SQL0", &r.SQL0},
             {"sDate", &r.sDate}, {"sWhere", &r.sWhere}, {"sOrder", &r.sOrder}, {"FDField", &r.FDField}})
        *target = ds.asString(QString::fromLatin1(field));
    return r;
}

// The window shown (captions, search panel, columns), dates set, then run.
std::unique_ptr<TFrmRep> run(const ReportDef& r, const QDate& begin = March1, const QDate& end = March31)
{
    auto w = std::make_unique<TFrmRep>(r);
    w->show();
    w->dtBegin->setDate(begin);
    w->dtEnd->setDate(end);
    if (r.sDate.isEmpty())
        w->Ok();
    else
        w->Find();
    EXPECT_TRUE(ReportDesign::waitForRows(*w));
    return w;
}

// The chart page made current, and its points read and drawn.
void showChart(TFrmRep& w)
{
    w.Pages->setCurrentWidget(w.TabChart);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.chartDrawn(); }, 10000));
}

int columnOf(const TFrmRep& w, const char* field)
{
    return w.Grid->columnOfField(QString::fromLatin1(field));
}

QString cell(const TFrmRep& w, int row, const char* field)
{
    return w.Grid->model()->cellValue(row, columnOf(w, field)).toString();
}

double footer(const TFrmRep& w, const char* field)
{
    const auto v = w.Grid->model()->footerValue(columnOf(w, field));
    return v ? v->toDouble() : -1;
}

} // namespace

TEST(ReportRunner, TemplateReportsRunOnAFreshAccountSet)
{
    RightsDesk d;
    for (int tag = 5001; tag <= 5007; ++tag) {
        SCOPED_TRACE(tag);
        auto w = run(templateReport(tag));
        EXPECT_TRUE(w->DataSet().isOpen());
        EXPECT_EQ(w->DataSet().recordCount(), 0);
        EXPECT_GT(w->Grid->columnCount(), 0);
    }
    EXPECT_TRUE(d.desk.messages.isEmpty()) << d.desk.messages.join(QLatin1Char('|')).toStdString();
}

TEST(ReportRunner, TemplateReportsGiveTheKnownTotals)
{
    RightsDesk d(seedShop);
    struct Case {
        int tag;
        int rows;
        const char* firstField;
        QStringList firstColumn;
        const char* sumField;
        double sum;
    };
    const std::vector<Case> cases{
        // No date range: every member, by class.
        {5001, 2, "VIPClass", {"普通会员", "银卡会员"}, "SumMoney", 350},
        // V003 joined on 1 April, outside March.
        {5002, 2, "P_VIP", {"V001", "V002"}, "VIPMoney", 300},
        {5003, 2, "PDay", {"2026-03-02", "2026-03-05"}, "SumPMoney", 350},
        {5004, 2, "G_ID", {"G2", "G1"}, "SumTotal", 210},
        {5005, 2, "EName", {"王工", "李工"}, "SumTCMoney", 25},
        {5006, 2, "PYID", {"Y1", "Y2"}, "", 0},
        {5007, 1, "JBState", {"已交班"}, "SaleTotal", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        auto w = run(templateReport(c.tag));
        ASSERT_EQ(w->DataSet().recordCount(), c.rows);
        QStringList first;
        for (int r = 0; r < c.rows; ++r)
            first << cell(*w, r, c.firstField);
        EXPECT_EQ(first, c.firstColumn);
        if (*c.sumField) {
            EXPECT_DOUBLE_EQ(footer(*w, c.sumField), c.sum);
        }
    }
    // The shift's own money: top-ups of that shift only.
    auto shift = run(templateReport(5007));
    EXPECT_DOUBLE_EQ(shift->Grid->model()->cellValue(0, columnOf(*shift, "MoneyTotal")).toDouble(), 150);
    // Grouped by class: count and sums per group.
    auto classes = run(templateReport(5001));
    EXPECT_EQ(cell(*classes, 0, "VIPCount"), QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(classes->Grid->model()->cellValue(0, columnOf(*classes, "SumTotal")).toDouble(), 600);
    EXPECT_TRUE(d.desk.messages.isEmpty()) << d.desk.messages.join(QLatin1Char('|')).toStdString();
}

// The top-up day report on movements as the desk books them: a top-up paid
// 1,800 and credited 1,820 in a shift, a single card's initial money taken in
// that shift, and a batch of cards made with initial money outside any shift.
TEST(ReportRunner, TopUpDayReportShowsTheMoneyReceivedAndNoBatchInitialMoney)
{
    RightsDesk d([](SqliteDb& db) {
        db.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPClass, VIPStatus, VIPMoney, VIPRecord, EFD) "
                               "values ('T1', '王五', '储值卡', '普通会员', '正常使用', 0, 0, '总店')"));
        db.exec(QStringLiteral("insert into D_PosBC (POSBC, Operator, BeginDate, BCMoney, isJB) "
                               "values ('早班', '张三', '2026-03-02 08:00:00', 0, 0)"));
    });
    const QDateTime now = QDateTime::currentDateTime();
    TopUp::Entry e;
    e.cardAutId = d.scalar(QStringLiteral("select Aut_ID from P_VIP where P_VIP = 'T1'"));
    e.cardNo = QStringLiteral("T1");
    e.billNo = QStringLiteral("CZ0001");
    e.date = now;
    e.paid = Currency::fromInt(1800);
    e.credited = Currency::fromInt(1820);
    e.kind = QStringLiteral("充值");
    e.branch = QStringLiteral("总店");
    e.operatorName = QStringLiteral("张三");
    e.shiftAutId = 1;
    ASSERT_TRUE(TopUp::Book(DM().SocketCon, e).booked());
    d.hub.exec(QStringLiteral("insert into P_VIPMoney (PYID, P_VIP, P_Date, VIPMoney, P_Money, SJMoney, PRemark, "
                              "Operator, EFD, BCAut_ID, PAut_ID) values ('CZ0002', 'T2', datetime('now', 'localtime'), "
                              "0, 100, 100, '制卡初始金额', '张三', '总店', 1, 0)"));

    VIPCardBatch::CardSettings s;
    s.kind = QStringLiteral("储值卡");
    s.vipClass = QStringLiteral("普通会员");
    s.money = Currency::fromInt(50);
    s.branch = QStringLiteral("总店");
    ClientDataSet cards(DM().SocketCon, QStringLiteral("DPSQL1"));
    cards.open(QStringLiteral("select * from P_VIP where 1<>1"));
    VIPCardBatch::appendCards(cards, {QStringLiteral("B1"), QStringLiteral("B2")}, s);
    int bill = 0;
    const auto bills = [&bill](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << QStringLiteral("PL%1").arg(++bill);
        return out;
    };
    ASSERT_TRUE(VIPCardBatch::save(DM().SocketCon, cards, QStringLiteral("张三"), bills, now).saved);
    ASSERT_EQ(d.scalar(QStringLiteral("select count(*) from P_VIPMoney")), 4);

    auto w = run(templateReport(5003), now.date(), now.date());
    ASSERT_EQ(w->DataSet().recordCount(), 1);
    EXPECT_EQ(cell(*w, 0, "PCount"), QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(footer(*w, "SumPMoney"), 1900);
    EXPECT_DOUBLE_EQ(footer(*w, "SumSJMoney"), 1920);
    EXPECT_EQ(w->Grid->column(columnOf(*w, "SumPMoney")).title, QStringLiteral("实收金额"));
    EXPECT_EQ(w->Grid->column(columnOf(*w, "SumSJMoney")).title, QStringLiteral("到账金额"));
    EXPECT_TRUE(d.desk.messages.isEmpty()) << d.desk.messages.join(QLatin1Char('|')).toStdString();
}

TEST(ReportRunner, RangeEndingOnADayIncludesThatWholeDay)
{
    const QDate today = QDate::currentDate();
    RightsDesk d([&](SqliteDb& db) {
        db.execute(QStringLiteral("insert into P_VIP (P_VIP, VIPName, JoinDate, EFD) values ('T1', '今天', ?, '00'), "
                                  "('T2', '明天', ?, '00')"),
                   {Value(QDateTime(today, QTime(23, 59, 59))), Value(QDateTime(today.addDays(1), QTime(0, 0)))});
    });
    auto w = run(templateReport(5002), today, today);
    ASSERT_EQ(w->DataSet().recordCount(), 1);
    EXPECT_EQ(cell(*w, 0, "P_VIP"), QStringLiteral("T1"));

    // The search panel's condition comes after the date range.
    auto* name = qobject_cast<QLineEdit*>(w->SearchPanel->editorFor(QStringLiteral("VIPName")));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("不在"));
    w->Ok();
    ASSERT_TRUE(ReportDesign::waitForRows(*w));
    EXPECT_EQ(w->DataSet().recordCount(), 0);
    EXPECT_TRUE(w->LastStatement().text.contains(QStringLiteral("[JoinDate] < ? and [VIPName] like ?")));
    EXPECT_EQ(w->Memo->toPlainText(), QStringLiteral("[VIPName] like '%不在%'"));
}

TEST(ReportRunner, BranchRestrictionOnlyForARestrictedDesk)
{
    RightsDesk d(seedShop);
    golPub().BranchFilter = QStringLiteral("01");
    auto restricted = run(templateReport(5004));
    ASSERT_EQ(restricted->DataSet().recordCount(), 1);
    EXPECT_EQ(cell(*restricted, 0, "G_ID"), QStringLiteral("G2"));
    EXPECT_TRUE(restricted->LastStatement().text.contains(QStringLiteral(") and ([EFD] = ?)")));

    // A report without a branch column is never restricted.
    auto shifts = run(templateReport(5007));
    EXPECT_EQ(shifts->DataSet().recordCount(), 1);

    golPub().BranchFilter.clear();
    auto all = run(templateReport(5004));
    EXPECT_EQ(all->DataSet().recordCount(), 2);
    EXPECT_FALSE(all->LastStatement().text.contains(QStringLiteral("[EFD]")));
}

TEST(ReportRunner, ShowingBuildsDatesSearchFieldsAndColumnsButRunsNothing)
{
    RightsDesk d(seedShop);
    TFrmRep noDate(templateReport(5001));
    noDate.show();
    EXPECT_FALSE(noDate.DateGroup->isVisibleTo(&noDate));
    EXPECT_EQ(noDate.SearchPanel->fields().size(), 2u);
    EXPECT_FALSE(noDate.DataSet().isOpen());
    EXPECT_EQ(noDate.windowTitle(), QStringLiteral("会员等级统计"));
    EXPECT_EQ(noDate.objectName(), QStringLiteral("RepVIPClass"));
    // Number columns go to "Y轴", the others to "X轴".
    EXPECT_EQ(noDate.cbX->count(), 1);
    EXPECT_EQ(noDate.cbY->count(), 4);

    TFrmRep dated(templateReport(5002));
    dated.show();
    EXPECT_TRUE(dated.DateGroup->isVisibleTo(&dated));
    const QDate today = QDate::currentDate();
    EXPECT_EQ(dated.dtBegin->date(), QDate(today.year(), today.month(), 1));
    EXPECT_EQ(dated.dtEnd->date().addDays(1).day(), 1);

    // A period only sets the dates.
    dated.ChoosePeriod(3);
    EXPECT_EQ(dated.dtBegin->date(), QDate(today.year(), 1, 1));
    EXPECT_FALSE(dated.DataSet().isOpen());
}

TEST(ReportRunner, FailuresShowTheServersMessageAndLeaveNoResult)
{
    RightsDesk d(seedShop);
    auto w = run(templateReport(5004));
    ASSERT_EQ(w->DataSet().recordCount(), 2);

    ReportDef bad = templateReport(5004);
    bad.sDate = QStringLiteral("NoSuchColumn");
    auto broken = run(bad);
    EXPECT_FALSE(broken->DataSet().isOpen());
    EXPECT_EQ(broken->Grid->model()->rowCount(), 0);
    ASSERT_EQ(d.desk.messages.size(), 1);
    EXPECT_TRUE(d.desk.messages.front().contains(QStringLiteral("NoSuchColumn"), Qt::CaseInsensitive))
        << d.desk.messages.front().toStdString();

    // Empty SQL0: the buttons run nothing.
    d.desk.messages.clear();
    ReportDef empty = templateReport(5004);
    empty.SQL0.clear();
    auto none = run(empty);
    EXPECT_FALSE(none->DataSet().isOpen());
    EXPECT_TRUE(d.desk.messages.isEmpty());
}

TEST(ReportRunner, RefreshRunsTheSameStatementAgain)
{
    RightsDesk d(seedShop);
    auto w = run(templateReport(5002));
    ASSERT_EQ(w->DataSet().recordCount(), 2);
    d.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, JoinDate, EFD) values ('V009', '新', '2026-03-20 10:00:00', '00')"));
    w->Refresh();
    ASSERT_TRUE(ReportDesign::waitForRows(*w));
    EXPECT_EQ(w->DataSet().recordCount(), 3);
}

TEST(ReportRunner, ColumnPlacesAreStoredOnClosingAndAReportWithoutLayoutGetsOne)
{
    RightsDesk d(seedShop);
    {
        auto w = run(templateReport(5004));
        w->Grid->moveColumn(columnOf(*w, "SumTotal"), 0);
        w->Grid->view()->setColumnWidth(columnOf(*w, "G_Name"), 222);
        w->reject();   // Esc
    }
    GridLayoutStore store(DM().DBDitCon);
    int checked = 0;
    for (const GridLayoutRow& r : store.rows(QStringLiteral("RepSaleGoods"))) {
        if (r.fileName == QStringLiteral("SumTotal")) {
            EXPECT_EQ(r.showOrder, 0);
            ++checked;
        }
        if (r.fileName == QStringLiteral("G_Name")) {
            EXPECT_EQ(r.width, 222);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2);

    ReportDef fresh = templateReport(5004);
    fresh.FrmName = QStringLiteral("RepNoLayoutYet");
    auto w = run(fresh);
    EXPECT_TRUE(store.hasRows(QStringLiteral("RepNoLayoutYet")));
    EXPECT_EQ(w->Grid->columnCount(), int(w->DataSet().fields().size()));
}

// The chart reads the very rows the grid shows, for each kind.
TEST(ReportRunner, ChartSeriesMatchTheGrid)
{
    RightsDesk d(seedShop);
    auto w = run(templateReport(5004));
    w->ChooseX(QStringLiteral("项目名称"));
    w->ChooseY(QStringLiteral("金额"));
    EXPECT_EQ(w->labelField(), QStringLiteral("G_Name"));
    EXPECT_EQ(w->valueField(), QStringLiteral("SumTotal"));
    // A title without a layout row changes nothing.
    w->ChooseY(QStringLiteral("没有"));
    EXPECT_EQ(w->valueField(), QStringLiteral("SumTotal"));

    showChart(*w);
    const int rows = w->Grid->model()->rowCount();
    ASSERT_EQ(rows, 2);
    auto expectBars = [&](QAbstractBarSeries* bars) {
        ASSERT_NE(bars, nullptr);
        ASSERT_EQ(bars->count(), 1);
        QBarSet* set = bars->barSets().front();
        ASSERT_EQ(set->count(), rows);
        auto* axis = qobject_cast<QBarCategoryAxis*>(bars->attachedAxes().front());
        ASSERT_NE(axis, nullptr);
        for (int r = 0; r < rows; ++r) {
            EXPECT_DOUBLE_EQ(set->at(r), w->Grid->model()->cellValue(r, columnOf(*w, "SumTotal")).toDouble());
            EXPECT_EQ(axis->at(r), cell(*w, r, "G_Name"));
        }
    };
    ASSERT_EQ(w->Chart()->series().size(), 1);
    expectBars(qobject_cast<QBarSeries*>(w->Chart()->series().front()));

    w->SetChartKind(TFrmRep::ChartKind::HorizontalBar);
    ASSERT_EQ(w->Chart()->series().size(), 1);
    expectBars(qobject_cast<QHorizontalBarSeries*>(w->Chart()->series().front()));

    w->SetChartKind(TFrmRep::ChartKind::Pie);
    auto* pie = qobject_cast<QPieSeries*>(w->Chart()->series().front());
    ASSERT_NE(pie, nullptr);
    ASSERT_EQ(pie->count(), rows);
    for (int r = 0; r < rows; ++r) {
        EXPECT_EQ(pie->slices()[r]->label(), cell(*w, r, "G_Name"));
        EXPECT_DOUBLE_EQ(pie->slices()[r]->value(), w->Grid->model()->cellValue(r, columnOf(*w, "SumTotal")).toDouble());
    }
    EXPECT_TRUE(w->btnPie->isChecked());
    EXPECT_FALSE(w->btnBar->isChecked());

    // Saved as an image and printed.
    const QString png = d.desk.dir().file(QStringLiteral("chart.png"));
    ASSERT_TRUE(w->SaveChartImage(png));
    EXPECT_FALSE(QImage(png).isNull());
    EXPECT_FALSE(w->SaveChartImage(d.desk.dir().file(QStringLiteral("missing/dir/chart.png"))));
    const QString pdf = d.desk.dir().file(QStringLiteral("chart.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    w->PrintChart(printer);
    EXPECT_GT(QFile(pdf).size(), 1000);
}

// A detail result charts one bar per item, its lines summed; the chart is
// read only while its page is shown (and again for each run while it is),
// and saving it draws it whether or not the page was shown.
TEST(ReportRunner, ChartWaitsForItsPageAndSumsAnItemsLines)
{
    RightsDesk d(seedShop);
    ReportDef lines;
    lines.tag = 9001;
    lines.RID = QStringLiteral("R901");
    lines.RName = QStringLiteral("消费明细");
    lines.FrmName = QStringLiteral("RepSaleLines");
    lines.SQL0 = QStringLiteral("select G_Name, Total from D_YW");
    lines.sDate = QStringLiteral("YDate");
    lines.sOrder = QStringLiteral("order by YDate");
    auto w = run(lines);
    ASSERT_EQ(w->DataSet().recordCount(), 3);
    EXPECT_EQ(w->labelField(), QStringLiteral("G_Name"));
    EXPECT_EQ(w->valueField(), QStringLiteral("Total"));
    QApplication::processEvents();
    EXPECT_FALSE(w->chartDrawn());
    EXPECT_TRUE(w->Chart()->series().isEmpty());

    const auto expectSums = [&] {
        ASSERT_EQ(w->chartPoints().size(), 2u);
        EXPECT_EQ(w->chartPoints()[0].label, QStringLiteral("洗车"));
        EXPECT_DOUBLE_EQ(w->chartPoints()[0].value, 90);
        EXPECT_EQ(w->chartPoints()[1].label, QStringLiteral("打蜡"));
        EXPECT_DOUBLE_EQ(w->chartPoints()[1].value, 120);
        auto* bars = qobject_cast<QBarSeries*>(w->Chart()->series().value(0));
        ASSERT_NE(bars, nullptr);
        EXPECT_EQ(bars->barSets().front()->count(), 2);
    };
    showChart(*w);
    expectSums();

    // Another run while the page is shown: drawn again from the new rows.
    w->dtEnd->setDate(QDate(2026, 3, 5));
    w->Find();
    EXPECT_FALSE(w->chartDrawn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->chartDrawn(); }, 10000));
    ASSERT_EQ(w->chartPoints().size(), 2u);
    EXPECT_DOUBLE_EQ(w->chartPoints()[0].value, 60);

    // Back on the result page a run leaves the chart alone until asked.
    w->Pages->setCurrentWidget(w->TabResult);
    w->dtEnd->setDate(March31);
    w->Find();
    ASSERT_TRUE(ReportDesign::waitForRows(*w));
    QApplication::processEvents();
    EXPECT_FALSE(w->chartDrawn());
    const QString png = d.desk.dir().file(QStringLiteral("lines.png"));
    ASSERT_TRUE(w->SaveChartImage(png));
    EXPECT_TRUE(w->chartDrawn());
    expectSums();
    // A run closed while its chart is being read leaves no stale chart behind.
    w->Pages->setCurrentWidget(w->TabChart);
    w->Find();
    w.reset();
}

namespace {

// The texts of the chart's category axis as drawn (on screen, once the
// chart has laid itself out; or as the last picture of it left them).
QStringList drawnCategoryLabels(TFrmRep& w, bool onScreen = true)
{
    if (onScreen) {
        QTest::qWait(100);
        w.ChartView->grab();
    }
    QStringList categories;
    for (QAbstractAxis* axis : w.Chart()->axes())
        if (auto* c = qobject_cast<QBarCategoryAxis*>(axis))
            categories = c->categories();
    QStringList drawn;
    for (QGraphicsItem* item : w.ChartView->scene()->items()) {
        const auto* text = dynamic_cast<QGraphicsTextItem*>(item);
        if (!text || !text->isVisible())
            continue;
        const QString t = text->toPlainText();
        if (categories.contains(t) || t.endsWith(QChar(0x2026)) || t.endsWith(QStringLiteral("...")))
            drawn << t;
    }
    return drawn;
}

int wholeLabels(const QStringList& drawn)
{
    int whole = 0;
    for (const QString& t : drawn)
        whole += !t.endsWith(QChar(0x2026)) && !t.endsWith(QStringLiteral("..."));
    return whole;
}

} // namespace

// Sixty items still read on the chart's axis, and the date columns of a
// shift's summary show their dates whole.
TEST(ReportRunner, ManyChartLabelsAndDateColumnsStayReadable)
{
    RightsDesk d([](SqliteDb& db) {
        seedShop(db);
        for (int i = 1; i <= 60; ++i)
            db.execute(QStringLiteral("insert into D_YW (G_ID, G_Name, G_Unit, Amount, Total, YDate, EFD) "
                                      "values (?, ?, '次', 1, ?, '2026-03-20 10:00:00', '00')"),
                       {Value(QStringLiteral("X%1").arg(i, 2, 10, QLatin1Char('0'))), Value(QStringLiteral("项目%1").arg(i)),
                        Value(std::int64_t(i))});
    });
    auto w = run(templateReport(5004));
    ASSERT_EQ(w->DataSet().recordCount(), 62);
    w->resize(1366, 768);
    showChart(*w);
    const QStringList drawn = drawnCategoryLabels(*w);
    EXPECT_EQ(drawn.size(), 62);
    EXPECT_EQ(wholeLabels(drawn), 62) << drawn.join(u'|').toStdString();
    EXPECT_FALSE(w->btnHBar->isVisibleTo(w.get()));
    // Saved as a picture without its page ever shown: the same.
    auto saved = run(templateReport(5004));
    ASSERT_TRUE(saved->SaveChartImage(d.desk.dir().file(QStringLiteral("items.png"))));
    // A picture 640 pixels wide has a few pixels per bar: the labels stand
    // there in small type, whole, an end one or two left out where they
    // would run past the axis.
    const QStringList pictured = drawnCategoryLabels(*saved, false);
    EXPECT_EQ(wholeLabels(pictured), pictured.size()) << pictured.join(u'|').toStdString();
    EXPECT_GE(pictured.size(), 58);

    auto shifts = run(templateReport(5007));
    ASSERT_EQ(shifts->DataSet().recordCount(), 1);
    QTableView* view = shifts->Grid->view();
    for (const char* field : {"BeginDate", "EndDate"}) {
        const int c = columnOf(*shifts, field);
        const QString text = cell(*shifts, 0, field);
        EXPECT_GE(view->columnWidth(c), view->fontMetrics().horizontalAdvance(text)
                                           + 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1))
            << field;
    }
}

// Find fetches on a connection of its own: the window's event loop goes on
// while the hub works on the rows, the run's controls held; closing the
// window meanwhile ends the fetch; with no room for a second connection the
// window fetches on its own.
TEST(ReportRunner, FindLeavesTheDeskFreeWhileTheRowsCome)
{
    RightsDesk d(seedShop);
    LostReply relay(d.hub.port());
    d.desk.connect(relay.port());
    const ReportDef byItem = templateReport(5004);
    const auto window = [&] {
        auto w = std::make_unique<TFrmRep>(byItem);
        w->show();
        w->dtBegin->setDate(March1);
        w->dtEnd->setDate(March31);
        return w;
    };
    // Should Find wait for the answer itself, this lets it go on.
    std::jthread safety([&](std::stop_token stop) {
        for (int i = 0; i < 300 && !stop.stop_requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        relay.releaseAnswers();
    });

    auto w = window();
    relay.holdAnswers();
    w->Find();
    EXPECT_TRUE(w->Fetching());
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);
    QTest::qWait(100);
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(w->Fetching());
    EXPECT_FALSE(w->DataSet().isOpen());
    for (QWidget* held : std::initializer_list<QWidget*>{w->sptOpen, w->sptOK, w->sbtRefresh, w->btnExport})
        EXPECT_FALSE(held->isEnabled()) << held->objectName().toStdString();
    EXPECT_TRUE(w->btnClose->isEnabled());
    relay.releaseAnswers();
    ASSERT_TRUE(ReportDesign::waitForRows(*w));
    EXPECT_EQ(w->DataSet().recordCount(), 2);
    EXPECT_DOUBLE_EQ(footer(*w, "SumTotal"), 210);
    EXPECT_TRUE(w->sptOpen->isEnabled());
    EXPECT_TRUE(d.desk.messages.isEmpty()) << d.desk.messages.join(QLatin1Char('|')).toStdString();

    // Closed while the hub still works: the fetch ends with the window, and
    // the desk's own connection goes on.
    relay.holdAnswers();
    w->Find();
    EXPECT_TRUE(w->Fetching());
    QTest::qWait(50);
    w.reset();
    relay.releaseAnswers();
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from D_YW")), 3);

    // No second connection to be had: the window fetches on its own.
    relay.refuseNewConnections();
    w = window();
    w->Find();
    ASSERT_TRUE(ReportDesign::waitForRows(*w));
    EXPECT_EQ(w->DataSet().recordCount(), 2);
    EXPECT_TRUE(d.desk.messages.isEmpty()) << d.desk.messages.join(QLatin1Char('|')).toStdString();
    safety.request_stop();
}

namespace {

// A port whose connections are never taken: its queue of waiting connections
// is full, so the system answers no further connection attempt and a client
// stays connecting until it gives up.
class SilentPort {
public:
    SilentPort()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        // Connections pile up in the queue until one is left unanswered.
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            m_fillers.push_back(fd);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), len) == 0)
                continue;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 300) == 0) {
                m_full = true;
                return;
            }
        }
    }
    ~SilentPort()
    {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    bool full() const { return m_full; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    bool m_full = false;
    std::vector<int> m_fillers;
};

} // namespace

// A run's connection of its own that the hub never answers: closing the
// window ends the wait at once, and the desk goes on.
TEST(ReportRunner, ClosingWhileTheRunsConnectionIsStillConnectingLeavesAtOnce)
{
    RightsDesk d(seedShop);
    SilentPort silent;
    ASSERT_TRUE(silent.full());
    auto w = std::make_unique<TFrmRep>(templateReport(5004));
    w->show();
    // The run connects where the desk connects; the desk's own connection stays open.
    DM().SocketCon.setPort(silent.port());
    w->Find();
    EXPECT_TRUE(w->Fetching());
    QTest::qWait(100);
    EXPECT_TRUE(w->Fetching());
    QElapsedTimer closing;
    closing.start();
    w.reset();
    EXPECT_LT(closing.elapsed(), 1000);
    DM().SocketCon.setPort(d.hub.port());
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from D_YW")), 3);
}

// Print preview and export take the grid as the report shows it: the
// report's name as title, the layout's titles, the totals.
TEST(ReportRunner, PrintAndExportTakeTheReportAsShown)
{
    RightsDesk d(seedShop);
    auto w = run(templateReport(5004));
    const GridSheet sheet = GridPrint::sheetOf(*w->Grid, w->windowTitle());
    EXPECT_EQ(sheet.title, QStringLiteral("消费项目统计"));
    EXPECT_EQ(sheet.rowCount, 2);
    EXPECT_NE(std::find(sheet.headers.begin(), sheet.headers.end(), QStringLiteral("项目名称")), sheet.headers.end());
    ASSERT_FALSE(sheet.footers.empty());
    EXPECT_NE(std::find_if(sheet.footers.begin(), sheet.footers.end(),
                           [](const QString& f) { return f.contains(QStringLiteral("210")); }),
              sheet.footers.end());
    EXPECT_GE(GridPrint::printToPdf(sheet, d.desk.dir().file(QStringLiteral("report.pdf"))), 1);

    const GridExport::Sheet out = GridExport::sheetOf(*w->Grid);
    EXPECT_EQ(out.rowCount, 2);
    const QString xlsx = d.desk.dir().file(QStringLiteral("report.xlsx"));
    EXPECT_TRUE(GridExport::write(out, xlsx));
    EXPECT_GT(QFile(xlsx).size(), 0);
}

// Ctrl+F1 edits the one section of every report window.
TEST(ReportRunner, CaptionEditorOpensTheSharedSection)
{
    RightsDesk d;
    QString section;
    TFrmBase::setEditorRunner([&](TFrmLanguageEdit& editor) { section = editor.SectionName; });
    auto w = run(templateReport(5004));
    w->ctrlF1->trigger();
    TFrmBase::setEditorRunner({});
    EXPECT_EQ(section, QStringLiteral("FrmRep"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("消费项目统计"));
}

// The report bar's item opens the report window modally through the
// installed opener; closing it returns to the bar.
TEST(ReportRunner, ReportBarOpensTheWindowOfTheClickedReport)
{
    RightsDesk d;
    DeskReports::install();
    golPub().UserIsSys = true;
    TFrmMain main;
    TReportBar::of(main).Build();
    QString shownTitle, shownName;
    int shownTag = 0;
    QTimer::singleShot(0, [&] {
        if (auto* w = qobject_cast<TFrmRep*>(QApplication::activeModalWidget())) {
            shownTitle = w->windowTitle();
            shownName = w->objectName();
            shownTag = w->Tag();
            w->reject();
        }
    });
    ModuleDispatch::OpenReport(main, 5004);
    EXPECT_EQ(shownTitle, QStringLiteral("消费项目统计"));
    EXPECT_EQ(shownName, QStringLiteral("RepSaleGoods"));
    EXPECT_EQ(shownTag, 5004);
    EXPECT_TRUE(d.desk.messages.isEmpty()) << d.desk.messages.join(QLatin1Char('|')).toStdString();
}
