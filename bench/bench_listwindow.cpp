// The desk's list window with 100,000 rows, in two sections:
//  1. rows built in memory (a row set) in the grid: model set, first paint,
//     footers, sorting by a money column and by a Chinese text column, paint
//     at the end;
//  2. the real path: a temporary account set with 100,000 members served by
//     the hub's listener on 127.0.0.1, fetched into a client data set
//     ("select * from P_VIP" on DPSQL) shown by the same grid while its rows
//     arrive: the first page painted and all rows in, beside a plain C
//     client's fetch of the same rows over the same wire.
// Prints the time of each step and the resident memory (VmRSS). Prints
// figures; it is not a test.
//
//   bench_listwindow [rows] [memory|hub|both]
#include "ClientDataSet.h"
#include "ListGrid.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "Template.h"
#include "BenchHubSupport.h"
#include "BenchWireClient.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QPixmap>
#include <QTimer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <stdexcept>

namespace {

Wire::FieldMeta field(const char* name, FieldType t)
{
    Wire::FieldMeta f;
    f.name = QString::fromLatin1(name);
    f.type = t;
    return f;
}

// Each step: its time, the resident memory after it, and the growth since
// the section started (the first section's freed memory is not counted twice).
class Steps {
public:
    Steps() : m_base(vmRssKb()) { m_t.start(); }
    void report(const char* step)
    {
        const long rss = vmRssKb();
        std::printf("  %-40s %9.1f ms   VmRSS %8ld kB  (%+ld kB)\n", step, double(m_t.nsecsElapsed()) / 1e6, rss,
                    rss - m_base);
        m_t.restart();
    }
    void restart() { m_t.restart(); }

private:
    QElapsedTimer m_t;
    long m_base;
};

const char* const Family[] = {"张", "李", "王", "赵", "陈", "刘", "杨", "黄", "周", "吴", "阿", "孙"};
const char* const Given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "洋", "艳"};

QString memberName(int i)
{
    return QString::fromUtf8(Family[(i * 7) % 12]) + QString::fromUtf8(Given[(i * 13) % 10])
        + QString::fromUtf8(Given[(i / 10) % 10]);
}

Currency memberBalance(int i)
{
    return Currency::fromUnits(std::int64_t((i * 7919) % 2000000) - 500000);
}

GridColumn column(const char* f, const char* title, int w)
{
    GridColumn c;
    c.field = QString::fromLatin1(f);
    c.title = QString::fromUtf8(title);
    c.width = w;
    return c;
}

// Sorting, painting and scrolling, the same in both sections. The grid's
// columns: 0 card number, 1 name, 2 balance.
void sortAndPaint(ListGrid& grid, Steps& steps)
{
    std::printf("  %-40s %s\n", "footer sum of the balances", qPrintable(grid.model()->footerText(2)));
    // The footer row painted with the grid, so this reads the kept sums.
    steps.report("footers (summed by the first paint)");

    grid.model()->toggleSort(2);
    grid.view()->viewport()->repaint();
    steps.report("sort by balance (money) and paint");

    grid.model()->toggleSort(2);
    steps.report("sort by balance, descending");

    grid.model()->toggleSort(1);
    grid.view()->viewport()->repaint();
    steps.report("sort by name (pinyin) and paint");
    std::printf("  %-40s %s .. %s\n", "first/last name", qPrintable(grid.model()->cellValue(0, 1).toString()),
                qPrintable(grid.model()->cellValue(grid.model()->rowCount() - 1, 1).toString()));

    grid.view()->scrollToBottom();
    QPixmap frame = grid.grab();
    steps.report("scroll to the end and paint");

    grid.clearSort();
    steps.report("clear sort");
}

// ---- 1. rows in memory -----------------------------------------------------

void benchInMemory(int rows)
{
    std::printf("\n1. In memory: %d rows built as a row set (6 columns) in a list grid, 900x600 offscreen\n", rows);
    std::printf("  %-40s %9s      VmRSS %8ld kB\n", "start", "", vmRssKb());
    Steps steps;
    Wire::RowSet rs;
    rs.fields = {field("P_VIP", FieldType::Text), field("VIPName", FieldType::Text),
                 field("VIPMoney", FieldType::Currency), field("VIPRecord", FieldType::Integer),
                 field("JoinDate", FieldType::DateTime), field("VIPType", FieldType::Text)};
    rs.rows.reserve(std::size_t(rows));
    const QDateTime base(QDate(2020, 1, 1), QTime(9, 0));
    for (int i = 0; i < rows; ++i) {
        rs.rows.push_back({Value(QStringLiteral("VIP%1").arg(i, 6, 10, QLatin1Char('0'))), Value(memberName(i)),
                           Value(memberBalance(i)), Value(i % 500), Value(base.addSecs(i * 600)),
                           Value(i % 3 ? QStringLiteral("储值卡") : QStringLiteral("积分卡"))});
    }
    steps.report("rows built");

    ListGrid grid;
    GridColumn money = column("VIPMoney", "余额", 140);
    money.gridMoney = true;
    money.footer = GridColumn::Footer::Sum;
    GridColumn code = column("P_VIP", "卡号", 90);
    code.footer = GridColumn::Footer::Count;
    grid.setColumns({code, column("VIPName", "姓名", 80), money, column("VIPRecord", "积分", 60),
                     column("JoinDate", "入会日期", 140), column("VIPType", "卡类型", 80)});
    grid.resize(900, 600);
    grid.setSource(std::make_shared<RowSetSource>(std::move(rs)));
    steps.report("model set");

    grid.show();
    QPixmap frame = grid.grab();
    steps.report("first paint");

    sortAndPaint(grid, steps);
}

// ---- 2. through the hub ----------------------------------------------------------

const QByteArray BenchKey = QByteArrayLiteral("bench-listwindow-connection-key-0123456789abcdef");

// A new account set from the template generator with `rows` members in one transaction.
void buildAccountSet(const QString& path, int rows)
{
    Schema::buildTemplate(path);
    SqliteDb db(path);
    SqliteTransaction tx(db);
    SqliteStatement st = db.prepare(QStringLiteral(
        "INSERT INTO P_VIP (P_VIP,P_Code,VIPName,VIPType,VIPClass,VIPStatus,VIPRecord,VIPTotal,VIPUseRecord,"
        "VIPNoRecord,VIPMoney,VIPTimes,VIPUseTimes,VIPSex,VIPMobile,VIPAdress,VIPBirthDate,Discount,JoinDate,isXQ,"
        "EndDate,EFD) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    const QDateTime joined(QDate(2020, 1, 1), QTime(9, 0));
    for (int i = 0; i < rows; ++i) {
        const QString card = QStringLiteral("VIP%1").arg(i, 6, 10, QLatin1Char('0'));
        st.reset();
        st.bindAll({card, card, memberName(i), i % 3 ? QStringLiteral("储值卡") : QStringLiteral("积分卡"),
                    i % 5 ? QStringLiteral("普通卡") : QStringLiteral("金卡"), QStringLiteral("正常使用"),
                    Currency::fromInt(i % 500), Currency::fromUnits(std::int64_t(i) * 1234), Currency::fromInt(0),
                    Currency::fromInt(i % 500), memberBalance(i), Currency::fromInt(10), Currency::fromInt(1),
                    i % 2 ? QStringLiteral("男") : QStringLiteral("女"),
                    QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("杭州市西湖区文三路%1号").arg(i % 900),
                    QDate(1960 + i % 45, 1 + i % 12, 1 + i % 28), Currency::fromUnits(9500), joined.addSecs(i * 600),
                    i % 2 == 0, QDate(2030, 12, 31), QStringLiteral("总店")});
        st.step();
    }
    tx.commit();
}

void benchThroughHub(int rows)
{
    std::printf("\n2. Through the hub: a temporary account set (template + %d P_VIP rows with Chinese names,\n"
                "   Currency balances, dates), the hub's listener and interpreter on 127.0.0.1 in this process\n"
                "   (its memory counts in VmRSS too), a RemoteConnection and a ClientDataSet opening\n"
                "   \"select * from P_VIP\" on DPSQL (every column), a list grid (DataSetSource) of 8 columns\n",
                rows);
    std::printf("  %-40s %9s      VmRSS %8ld kB\n", "start", "", vmRssKb());
    Steps steps;
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("Data")))
        throw std::runtime_error("no temporary folder");
    buildAccountSet(dir.filePath(QStringLiteral("Data/QXData.db")), rows);
    steps.report("account set built (not the desk's cost)");

    HubThread hub(dir.path(), BenchKey);
    const quint16 port = hub.startAndWait();
    steps.report("hub listening");

    RemoteConnection con;
    con.setHost(QStringLiteral("127.0.0.1"));
    con.setPort(port);
    con.setKey(BenchKey);
    con.open();
    steps.report("connect, prove the key, create object");

    // The plain C client's fetch of the same rows, every value read.
    double anchorMs = 0;
    {
        BenchWireClient c(port, BenchKey);
        Wire::Writer call;
        call.string(QStringLiteral("DPSQL"));
        call.string(QStringLiteral("select * from P_VIP"));
        call.u32(0);
        QElapsedTimer t;
        t.start();
        c.send(Wire::Action::Open, call.buffer());
        WireRowChecksum check;
        check.readAll(c);
        anchorMs = double(t.nsecsElapsed()) / 1e6;
    }
    steps.restart();

    ClientDataSet ds(con, QStringLiteral("DPSQL"));
    ListGrid grid;
    GridColumn money = column("VIPMoney", "余额", 140);
    money.gridMoney = true;
    money.footer = GridColumn::Footer::Sum;
    GridColumn code = column("P_VIP", "卡号", 90);
    code.footer = GridColumn::Footer::Count;
    grid.setColumns({code, column("VIPName", "姓名", 80), money, column("VIPRecord", "积分", 70),
                     column("VIPType", "卡类型", 70), column("VIPMobile", "手机", 110),
                     column("JoinDate", "入会日期", 140), column("EndDate", "有效期", 140)});
    grid.resize(900, 600);
    grid.setSource(std::make_shared<DataSetSource>(ds));
    grid.show();
    steps.report("grid shown, empty");

    // As the list windows do: the first block's rows at once, the rest
    // shown as they arrive, the window's event loop running meanwhile.
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    ds.openInParts(QStringLiteral("select * from P_VIP"), {}, [&](ClientDataSet::Arrival a, const QString& error) {
        if (a == ClientDataSet::Arrival::Failed)
            std::printf("  FETCH FAILED: %s\n", qPrintable(error));
        if (a != ClientDataSet::Arrival::Rows)
            loop.quit();
    });
    grid.model()->reset();
    QPixmap first = grid.grab();
    const double firstMs = double(t.nsecsElapsed()) / 1e6;
    const int firstRows = grid.model()->rowCount();
    QTimer show;
    QObject::connect(&show, &QTimer::timeout, [&] { grid.model()->appendRows(ds.arrivedCount(), [&] { ds.showArrived(); }); });
    show.start(100);
    if (ds.fetching())
        loop.exec();
    show.stop();
    grid.model()->appendRows(ds.arrivedCount(), [&] { ds.showArrived(); });
    const double allMs = double(t.nsecsElapsed()) / 1e6;
    std::printf("  %-40s %9.1f ms   %d rows on it\n", "first page painted", firstMs, firstRows);
    std::printf("  %-40s %9.1f ms   %.2fx the plain C client\n", "all rows in", allMs, allMs / anchorMs);
    std::printf("  %-40s %9.1f ms\n", "plain C client: the same rows", anchorMs);
    steps.restart();
    std::printf("  %-40s %d rows x %zu columns\n", "client data set", ds.recordCount(), ds.fields().size());
    if (ds.recordCount() != rows)
        std::printf("  ROW COUNT MISMATCH: %d fetched, %d inserted\n", ds.recordCount(), rows);

    sortAndPaint(grid, steps);

    grid.hide();
    grid.setSource(nullptr);
    ds.close();
    con.close();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const char* which = argc > 2 ? argv[2] : "both";
    const bool memory = std::strcmp(which, "hub") != 0, hub = std::strcmp(which, "memory") != 0;
    if (rows <= 0 || (!memory && !hub)) {
        std::fprintf(stderr, "usage: bench_listwindow [rows] [memory|hub|both]\n");
        return 2;
    }
    std::printf("list window benchmark, %d rows; times per step, resident memory after it\n"
                "(and its growth since the section started)\n", rows);
    try {
        if (memory)
            benchInMemory(rows);
        // Give the first section's freed memory back so the second starts near where the first did.
        malloc_trim(0);
        if (hub)
            benchThroughHub(rows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_listwindow: %s\n", e.what());
        return 1;
    }
    return 0;
}
