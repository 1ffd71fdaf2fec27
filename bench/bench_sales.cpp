// The consumption front desk on a large account set: 100,000 members and
// 1,000,000 consumption lines (five bills of two lines per member) in a
// temporary account set served by memberhub's listener on 127.0.0.1 in this
// process. Figures:
//   - opening the front desk (its list of today's lines, layouts, tree);
//   - finding a member at the desk: card number typed, the card checked,
//     its panel and the recent bills (lines of its 8 latest bills) shown and
//     painted -- the target is under 100 ms;
//   - beside it, the same two queries run in-process on SQLite.
// usage: bench_sales [members] [lines per member, even] [lookups]
#include "BenchHubSupport.h"
#include "ClientDataSet.h"
#include "DM.h"
#include "ListGrid.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "Template.h"
#include "sales/FrmBaseSale.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Builds a synthetic account set straight in SQLite, serves it from a hub in the same process and
// times the real desk window against it. The order in main matters: the files are written before
// the hub starts, and the hub must report its port before the shared connection that the windows
// use can open. One list of chosen member indices feeds the card, mobile and direct SQLite loops,
// so their figures cover the same members. Each loop collects its samples in a Stats, which sorts
// and prints them.
const QByteArray BenchKey = QByteArrayLiteral("bench-sales-connection-key-0123456789abcdef");

QString cardNo(int i)
{
    // Zero padding gives up to a million members numbers of equal length, 42 becoming VIP000042.
    // The builder and the lookups share this format, so an index is enough to find its member
    // again.
    return QStringLiteral("VIP%1").arg(i, 6, 10, QLatin1Char('0'));
}

void buildAccountSet(const QString& path, int members, int linesPerMember)
{
    Schema::buildTemplate(path);
    SqliteDb db(path);
    SqliteTransaction tx(db);
    SqliteStatement vip = db.prepare(QStringLiteral(
        "INSERT INTO P_VIP (P_VIP,P_Code,VIPName,VIPType,VIPClass,VIPStatus,VIPMoney,VIPTimes,VIPUseTimes,VIPMobile,"
        "Discount,JoinDate,isXQ,EndDate,EFD) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int i = 0; i < members; ++i) {
        vip.reset();
        vip.bindAll({cardNo(i), QStringLiteral("C%1").arg(i), QStringLiteral("会员%1").arg(i),
                     i % 3 ? QStringLiteral("储值卡") : QStringLiteral("积分卡"), QStringLiteral("普通卡"),
                     QStringLiteral("正常使用"), Currency::fromInt(500 + i % 1000), Currency::fromInt(0),
                     Currency::fromInt(0), QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')),
                     Currency::fromUnits(8500), QDate(2020, 1, 1), false, QDate(2030, 12, 31), QStringLiteral("总店")});
        vip.step();
    }
    SqliteStatement line = db.prepare(QStringLiteral(
        "INSERT INTO D_YW (YID,KID,P_VIP,VIPAut_ID,VIPName,VIPType,G_ID,G_Name,Amount,YPrice,DisCount,Total,YDate,"
        "BID,EFD,Operator) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    const QDate today = QDate::currentDate();
    // Each bill has two lines, so 10 lines per member make 5 bills; main refuses odd counts, which
    // would lose a line here.
    const int bills = linesPerMember / 2;
    std::int64_t kid = 0;
    for (int b = 0; b < bills; ++b) {
        for (int i = 0; i < members; ++i) {
            const std::int64_t billId = std::int64_t(b) * members + i;
            // The padding makes text order equal number order up to eight digits, which the
            // descending sort on YID needs to put the newest bills first.
            const QString yid = QStringLiteral("XF01%1").arg(billId, 8, 10, QLatin1Char('0'));
            // The newest bills (the last 500) were made today.
            const std::int64_t total = std::int64_t(bills) * members;
            // Older bills fall 1 to 1,000 days back. With 500,000 bills, number 499,499 leaves 501
            // and is dated 502 days ago, while number 0 leaves 0 and is dated yesterday, so dates
            // do not simply rise with bill numbers. With 500 bills or fewer, all are dated today.
            const QDate date = billId >= total - 500 ? today : today.addDays(-1 - int((total - billId) % 1000));
            for (int l = 0; l < 2; ++l) {
                line.reset();
                // The amounts agree at 10,000 units to one: 99,900 * 8,500 / 10,000 = 84,915 for a
                // single piece, and the second line has two pieces.
                line.bindAll({yid, Value(++kid), cardNo(i), Value(i + 1), QStringLiteral("会员%1").arg(i),
                              i % 3 ? QStringLiteral("储值卡") : QStringLiteral("积分卡"),
                              QStringLiteral("G%1").arg(l), l ? QStringLiteral("护理") : QStringLiteral("洗发"),
                              Currency::fromInt(1 + l), Currency::fromUnits(99900), Currency::fromUnits(8500),
                              Currency::fromUnits(84915 * (1 + l)), QDateTime(date, QTime(10, l)), Value(1),
                              QStringLiteral("总店"), QStringLiteral("收银员")});
                line.step();
            }
        }
    }
    tx.commit();
}

// Samples of one measured step, in milliseconds. Both reading methods sort the vector in place, so
// the order of the runs is lost, and both need at least one sample; main ensures that with its
// check on lookups and its fixed five openings.
struct Stats {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double median()
    {
        std::sort(ms.begin(), ms.end());
        // For an even count this takes the upper of the two middle samples: with 50 runs, index
        // 25, the 26th smallest.
        return ms[ms.size() / 2];
    }
    void print(const char* what)
    {
        std::sort(ms.begin(), ms.end());
        std::printf("  %-52s min %7.2f  median %7.2f  max %7.2f ms  (%zu runs)\n", what, ms.front(), ms[ms.size() / 2],
                    ms.back(), ms.size());
    }
};

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int members = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int perMember = argc > 2 ? std::atoi(argv[2]) : 10;
    const int lookups = argc > 3 ? std::atoi(argv[3]) : 50;
    if (members <= 0 || perMember < 2 || perMember % 2 || lookups <= 0) {
        std::fprintf(stderr, "usage: bench_sales [members] [lines per member, even] [lookups]\n");
        return 2;
    }
    try {
        // Declared first in the block and so destroyed last, after the windows, the hub and the
        // direct connection that use files below it.
        QTemporaryDir dir;
        if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("Data")) ||
            !QDir(dir.path()).mkpath(QStringLiteral("desk/Report")) || !QDir(dir.path()).mkpath(QStringLiteral("desk/tmp")))
            throw std::runtime_error("no temporary folder");
        const QString dbPath = dir.filePath(QStringLiteral("Data/QXData.db"));
        QElapsedTimer build;
        build.start();
        buildAccountSet(dbPath, members, perMember);
        std::printf("consumption desk benchmark: %d members, %lld consumption lines (built in %.1f s, not the desk's cost)\n",
                    members, (long long)members * perMember, msSince(build) / 1000.0);

        const QString deskDir = dir.filePath(QStringLiteral("desk"));
        Schema::buildDitDb(deskDir + QStringLiteral("/Report/dit.mdb"));
        Schema::buildTempDb(deskDir + QStringLiteral("/tmp/Temp.db"));
        golPub().AppDir = deskDir;
        golPub().setMessageSink([](const QString&, bool) { return false; });

        HubThread hub(dir.path(), BenchKey);
        const quint16 port = hub.startAndWait();
        RemoteConnection& con = DM().SocketCon;
        con.setHost(QStringLiteral("127.0.0.1"));
        con.setPort(port);
        con.setKey(BenchKey);
        con.open();
        DM().OpenDitCon(deskDir);

        // The fixed seed picks the same members on every run with the same library and arguments;
        // a member may be picked more than once.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> pick(0, members - 1);
        std::vector<int> chosen;
        for (int i = 0; i < lookups; ++i)
            chosen.push_back(pick(rng));

        std::printf("\nthrough memberhub (127.0.0.1, this process):\n");
        Stats open;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer t;
            t.start();
            TFrmBaseSale w;
            w.show();
            // Runs the events that show() left pending, so their cost falls inside the sample. The
            // window's destruction comes after the sample and is not counted.
            QApplication::processEvents();
            open.add(msSince(t));
            if (run == 0)
                std::printf("  today's lines listed: %d\n", w.list().recordCount());
        }
        open.print("open the front desk (today's lines, layouts, tree)");

        TFrmBaseSale w;
        w.show();
        QApplication::processEvents();
        Stats find;
        int lines = 0;
        for (int i : chosen) {
            QElapsedTimer t;
            t.start();
            w.bsSkinEdit1->setText(cardNo(i));
            w.CardEntered();
            // grab() renders the grid at once, which brings the painting into the sample instead
            // of leaving it to the event loop.
            QPixmap frame = w.GridSale->grab();
            find.add(msSince(t));
            lines += w.sale().recordCount();
            // A lookup that shows no card could do less work and flatter the figures, so the
            // benchmark stops here.
            if (!w.cardShown())
                throw std::runtime_error("member not found");
        }
        find.print("find a member: card, checks, recent bills, painted");
        std::printf("  %-52s %7.2f ms (target: under 100 ms)\n", "open the desk, then find a member (medians)",
                    open.median() + find.median());
        std::printf("  recent-bill lines shown per member: %.1f\n", double(lines) / double(chosen.size()));
        Stats mobile;
        // The same members again by their other number. No grid is grabbed here, so these samples
        // leave out the forced paint that the card loop includes.
        for (int i : chosen) {
            QElapsedTimer t;
            t.start();
            w.bsSkinEdit1->setText(QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')));
            w.CardEntered();
            mobile.add(msSince(t));
        }
        mobile.print("find a member by mobile number");

        std::printf("\nthe same queries in-process (SQLite, no wire, no window):\n");
        SqliteDb db(dbPath);
        Stats direct;
        for (int i : chosen) {
            QElapsedTimer t;
            t.start();
            SqliteStatement m = db.prepare(QStringLiteral("select * from P_VIP where P_VIP = ? or VIPMobile = ?"));
            m.bindAll({cardNo(i), cardNo(i)});
            while (m.step()) {
            }
            // Grouping gives one row per bill. With the default of 5 bills per member the limit
            // cuts nothing; it takes effect from 18 lines, which make 9 bills.
            SqliteStatement b = db.prepare(
                QStringLiteral("select YID from D_YW where P_VIP = ? group by YID order by YID desc limit 8"));
            b.bindAll({cardNo(i)});
            std::vector<Value> yids;
            while (b.step())
                yids.push_back(b.value(0));
            QStringList marks;
            // One placeholder per bill found, so the numbers stay bound values; 5 bills give in
            // (?,?,?,?,?). Every member has at least one bill, so the list is not empty.
            for (std::size_t k = 0; k < yids.size(); ++k)
                marks << QStringLiteral("?");
            SqliteStatement l = db.prepare(QStringLiteral("select * from D_YW where YID in (%1) order by YID desc, KID")
                                               .arg(marks.join(QLatin1Char(','))));
            l.bindAll(yids);
            while (l.step()) {
            }
            direct.add(msSince(t));
        }
        direct.print("member row + recent-bill lines");

        w.close();
        con.close();
        ReleaseDM();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sales: %s\n", e.what());
        return 1;
    }
    return 0;
}
