// A grouped query report over many consumption lines (D_YW), in two ways:
//  1. in-process: the report's statement assembled as the report window does,
//     translated and run straight on SQLite, every row read;
//  2. the real path: the hub's listener on 127.0.0.1 over the same account
//     set, the report window TFrmRep of the template's reports "消费项目统计"
//     (by item) and "员工业绩统计" (by employee), from "Find" to the first
//     paint of its grid (statement, fetch, columns, footers, paint);
//  3. "Find" with the chart page shown, to the chart's first paint, and the
//     longest the window's event loop stood still meanwhile; for both
//     grouped reports and a detail report of 100,000 lines.
// Prints figures; it is not a test.
//
//   bench_report [lines]      (default 1,000,000; BENCH_PLAN=1 prints SQLite's plans)
#include "AccountSetConnection.h"
#include "BenchHubSupport.h"
#include "ClientDataSet.h"
#include "DM.h"
#include "JetSql.h"
#include "ListGrid.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "Template.h"
#include "reports/FrmRep.h"
#include "reports/RepStatement.h"

#include <QApplication>
#include <QChartView>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

const QByteArray BenchKey = QByteArrayLiteral("bench-report-connection-key-0123456789abcdef");
const QDate Begin(2026, 3, 1);
const QDate End(2026, 3, 31);

// The template with `lines` sales lines over March 2026: 200 items, 40
// employees in 4 departments, two branches.
void buildAccountSet(const QString& path, int lines)
{
    Schema::buildTemplate(path);
    SqliteDb db(path);
    SqliteTransaction tx(db);
    SqliteStatement st = db.prepare(QStringLiteral(
        "INSERT INTO D_YW (G_ID, G_Name, G_Unit, GType, Amount, YPrice, Total, YDate, P_VIP, VIPName, EID, EName, "
        "EDep, TCMoney, EFD, BCAut_ID) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    const QDateTime start(Begin, QTime(8, 0));
    const qint64 span = start.secsTo(QDateTime(End, QTime(22, 0)));
    for (int i = 0; i < lines; ++i) {
        const int item = i % 200;
        const int emp = (i / 7) % 40;
        const Currency price = Currency::fromInt(10 + item);
        const int amount = 1 + i % 3;
        st.reset();
        st.bindAll({QStringLiteral("G%1").arg(item, 3, 10, QLatin1Char('0')), QStringLiteral("项目%1").arg(item),
                    QStringLiteral("次"), QStringLiteral("类别%1").arg(item % 10), Currency::fromInt(amount), price,
                    Currency::fromInt(std::int64_t(amount) * (10 + item)),
                    start.addSecs(qint64(i) * span / std::max(lines, 1)),
                    QStringLiteral("VIP%1").arg(i % 50000, 6, 10, QLatin1Char('0')), QStringLiteral("会员"),
                    QStringLiteral("E%1").arg(emp, 2, 10, QLatin1Char('0')), QStringLiteral("员工%1").arg(emp),
                    QStringLiteral("部门%1").arg(emp % 4), Currency::fromInt(2), i % 2 ? QStringLiteral("00") : QStringLiteral("01"),
                    std::int64_t(0)});
        st.step();
    }
    tx.commit();
}

ReportDef templateReport(SqliteDb& db, int tag)
{
    SqliteStatement st = db.prepare(QStringLiteral(
        "select RID, RName, FrmName, SQL0, sDate, sWhere, sOrder, FDField from S_Rep where iTag = ?"));
    st.bindAll({QString::number(tag)});
    if (!st.step())
        throw std::runtime_error("template report missing");
    ReportDef r;
    r.tag = tag;
    QString* targets[] = {&r.RID, &r.RName, &r.FrmName, &r.SQL0, &r.sDate, &r.sWhere, &r.sOrder, &r.FDField};
    for (int i = 0; i < 8; ++i)
        *targets[i] = st.value(i).toString();
    return r;
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void inProcess(SqliteDb& db, const ReportDef& r)
{
    QElapsedTimer t;
    t.start();
    const SqlCondition s = RepStatement::build(r, Begin, End, {}, QString());
    SqliteStatement st = db.prepare(JetSql::translate(s.text));
    st.bindAll(s.params);
    int rows = 0;
    while (st.step()) {
        for (int c = 0; c < st.columnCount(); ++c)
            (void)st.value(c);
        ++rows;
    }
    std::printf("  %-28s in-process (translate, SQLite, read): %8.1f ms, %d rows\n", r.RName.toUtf8().constData(), ms(t),
                rows);
    if (qEnvironmentVariableIsSet("BENCH_PLAN")) {
        SqliteStatement plan = db.prepare(QStringLiteral("explain query plan ") + JetSql::translate(s.text));
        plan.bindAll(s.params);
        while (plan.step())
            std::printf("    plan: %s\n", plan.value(3).toString().toUtf8().constData());
        std::printf("    sql: %s\n", JetSql::translate(s.text).toUtf8().constData());
    }
}

// The rows of a run come through the window's event loop.
void waitForRows(TFrmRep& w)
{
    while (w.Fetching())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void throughWindow(const ReportDef& r)
{
    TFrmRep w(r);
    w.resize(1200, 800);
    w.show();
    w.dtBegin->setDate(Begin);
    w.dtEnd->setDate(End);
    QElapsedTimer t;
    t.start();
    w.Find();
    waitForRows(w);
    const QPixmap frame = w.Grid->grab();
    const double first = ms(t);
    std::printf("  %-28s report window, Find to first paint:   %8.1f ms, %d rows, footer %s\n",
                r.RName.toUtf8().constData(), first, w.DataSet().recordCount(),
                w.Grid->model()->footerText(w.Grid->columnOfField(QStringLiteral("SumTotal"))).toUtf8().constData());
    (void)frame;
}

// The longest the window's event loop went without running a 2 ms timer:
// how long the desk stood frozen.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_last.start();
        m_timer.start();
    }
    void tick()
    {
        m_longest = std::max(m_longest, ms(m_last));
        m_last.restart();
    }
    // The gap since the last tick counts too (a freeze that is still going on).
    double longest()
    {
        tick();
        return m_longest;
    }
    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
    QElapsedTimer m_last;
    double m_longest = 0;
};

// "Find" with the chart page shown: the statement and the fetch (on a
// connection of the window's own, off its thread) to the rows in the grid,
// then the chart's points read off the window's thread and drawn, to its
// first paint. The stall meter runs throughout; the chart's own share is
// measured from the moment the rows are in the grid.
void findWithChart(const ReportDef& r, const QDate& begin, const QDate& end, const QString& label = {},
                   const QString& value = {})
{
    TFrmRep w(r);
    w.resize(1200, 800);
    w.show();
    w.dtBegin->setDate(begin);
    w.dtEnd->setDate(end);
    if (!label.isEmpty())
        w.ChooseX(label);
    if (!value.isEmpty())
        w.ChooseY(value);
    w.Pages->setCurrentWidget(w.TabChart);
    QApplication::processEvents();
    StallMeter meter;
    meter.start();
    QElapsedTimer t;
    t.start();
    w.Find();
    waitForRows(w);
    const double found = ms(t);
    const double findStall = meter.longest();
    meter.start();
    while (!w.chartDrawn() && ms(t) < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
    const QPixmap frame = w.ChartView->grab();
    const double drawn = ms(t);
    const double chartStall = meter.longest();
    meter.stop();
    std::printf("  %-28s Find %8.1f ms (the fetch, %d rows), chart drawn and painted at %8.1f ms, %zu points;\n"
                "  %-28s longest stall: %6.1f ms in Find (to the rows in the grid), %6.1f ms after it (the chart)\n",
                r.RName.toUtf8().constData(), found, w.DataSet().recordCount(), drawn, w.chartPoints().size(), "",
                findStall, chartStall);
    (void)frame;
}

ReportDef detailReport()
{
    ReportDef r;
    r.tag = 9001;
    r.RID = QStringLiteral("R901");
    r.RName = QStringLiteral("消费明细");
    r.FrmName = QStringLiteral("RepBenchLines");
    r.SQL0 = QStringLiteral("select Aut_ID, YDate, G_Name, EName, Amount, Total, P_VIP, VIPName from D_YW");
    r.sDate = QStringLiteral("YDate");
    r.sWhere = QStringLiteral("Aut_ID <= 100000");
    r.sOrder = QStringLiteral("order by YDate");
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    try {
        QTemporaryDir dir;
        if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("Data")) ||
            !QDir(dir.path()).mkpath(QStringLiteral("Report")))
            throw std::runtime_error("no temporary folder");
        const QString dbPath = dir.filePath(QStringLiteral("Data/QXData.db"));
        QElapsedTimer t;
        t.start();
        buildAccountSet(dbPath, lines);
        Schema::buildDitDb(dir.filePath(QStringLiteral("Report/dit.mdb")));
        std::printf("grouped report benchmark: %d consumption lines (account set built in %.0f ms, not counted)\n",
                    lines, ms(t));

        SqliteDb db(dbPath);
        JetSql::registerFunctions(db.handle());
        const ReportDef byItem = templateReport(db, 5004);
        const ReportDef byEmployee = templateReport(db, 5005);

        std::printf("\n1. In-process, a plain SQLite connection\n");
        for (int round = 0; round < 2; ++round) {
            inProcess(db, byItem);
            inProcess(db, byEmployee);
        }
        configureAccountSetConnection(db);
        std::printf("   the same connection set up as the hub sets up its own (sorter helper threads)\n");
        for (int round = 0; round < 2; ++round) {
            inProcess(db, byItem);
            inProcess(db, byEmployee);
        }

        std::printf("\n2. Through the hub (listener on 127.0.0.1 in this process) and the report window\n");
        HubThread hub(dir.path(), BenchKey);
        const quint16 port = hub.startAndWait();
        golPub().AppDir = dir.path();
        golPub().setMessageSink([](const QString& text, bool) {
            std::printf("  message: %s\n", text.toUtf8().constData());
            return false;
        });
        RemoteConnection& con = DM().SocketCon;
        con.setHost(QStringLiteral("127.0.0.1"));
        con.setPort(port);
        con.setKey(BenchKey);
        con.open();
        DM().OpenDitCon(dir.path());
        for (int round = 0; round < 2; ++round) {
            throughWindow(byItem);
            throughWindow(byEmployee);
        }

        std::printf("\n3. \"Find\" with the chart page shown (target: under 1,500 ms at 1,000,000 lines; the desk\n"
                    "   never frozen more than 100 ms, in Find or by the chart)\n");
        for (int round = 0; round < 2; ++round) {
            findWithChart(byItem, Begin, End);
            findWithChart(byEmployee, Begin, End);
        }
        const ReportDef lines = detailReport();
        {
            // Its first run seeds its layout (one column a field), as at a shop.
            TFrmRep seed(lines);
            seed.show();
            seed.dtBegin->setDate(Begin);
            seed.dtEnd->setDate(End);
            seed.Find();
            waitForRows(seed);
        }
        std::printf("   a detail report (the first 100,000 lines), charted by item and by time (one label a line)\n");
        for (int round = 0; round < 2; ++round) {
            findWithChart(lines, Begin, End, QStringLiteral("G_Name"), QStringLiteral("Total"));
            findWithChart(lines, Begin, End, QStringLiteral("YDate"), QStringLiteral("Total"));
        }
        con.close();
        ReleaseDM();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_report: %s\n", e.what());
        return 1;
    }
    return 0;
}
