// The batch top-up at the front desk, through the hub's listener on
// 127.0.0.1 (in this process): 10,000 stored-value cards credited, each
// card's movement and relative balance update in one transaction, with the
// desk's resident memory along the run; beside it the disk's floor, the same
// number of one-row commits made in-process on the same account set. The
// run goes in slices that alternate with slices of the floor, so that what
// else the disk and the machine do falls on both alike.
// Prints figures; it is not a test.
//
//   bench_topup [cards]
#include "members/TopUpBatch.h"

#include "AccountSetConnection.h"
#include "BenchHubSupport.h"
#include "DM.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "Template.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QByteArray BenchKey = QByteArrayLiteral("bench-topup-connection-key-0123456789abcdef");

std::vector<TopUpBatch::Card> addCards(const QString& path, int n)
{
    SqliteDb db(path);
    std::vector<TopUpBatch::Card> cards;
    SqliteTransaction tx(db);
    for (int i = 0; i < n; ++i) {
        const QString number = QStringLiteral("C%1").arg(i, 6, 10, QChar(u'0'));
        db.execute(QStringLiteral("insert into P_VIP (P_VIP, VIPType, VIPStatus, VIPMoney) values (?, '储值卡', '正常使用', 10)"),
                   {Value(number)});
        cards.push_back({db.scalar(QStringLiteral("select last_insert_rowid()")).toInt(), number, Currency::fromInt(10)});
    }
    tx.commit();
    return cards;
}

// `n` commits of one one-row update each, configured as the hub's server objects are.
double diskFloorMs(const QString& path, int n)
{
    SqliteDb db(path);
    configureAccountSetConnection(db);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        SqliteTransaction tx(db);
        db.execute(QStringLiteral("update P_VIP set VIPTimes = VIPTimes + 1 where Aut_ID = ?"), {Value(1 + i % 1000)});
        tx.commit();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// The same writes as a top-up in-process: the movement row and the card's
// relative update per card, one commit per `perCommit` cards (prepared
// statements kept, as a careful program does it). Bill numbers start at `firstBill`.
double sameWritesMs(const QString& path, const std::vector<TopUpBatch::Card>& cards, std::size_t perCommit, int firstBill)
{
    SqliteDb db(path);
    configureAccountSetConnection(db);
    QElapsedTimer t;
    t.start();
    int bill = firstBill;
    for (std::size_t from = 0; from < cards.size(); from += perCommit) {
        SqliteTransaction tx(db);
        for (std::size_t i = from; i < std::min(cards.size(), from + perCommit); ++i) {
            const TopUpBatch::Card& c = cards[i];
            db.execute(QStringLiteral("insert into P_VIPMoney (PYID, P_Date, PAut_ID, P_VIP, VIPMoney, Operator, EFD, "
                                      "PRemark, P_Money, SJMoney, PMemo) values (?, ?, ?, ?, ?, 'bench', '总店', '活动充值', 100, 110, '')"),
                       {Value(QStringLiteral("IP%1").arg(bill++)), Value(QDateTime::currentDateTime()), Value(c.autId),
                        Value(c.cardNo), Value(c.balance)});
            db.execute(QStringLiteral("update P_VIP set VIPMoney = VIPMoney + 110 where Aut_ID = ?"), {Value(c.autId)});
        }
        tx.commit();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    try {
        QTemporaryDir hubDir, deskDir;
        QDir(hubDir.path()).mkpath(QStringLiteral("Data"));
        QDir(deskDir.path()).mkpath(QStringLiteral("Report"));
        QDir(deskDir.path()).mkpath(QStringLiteral("tmp"));
        const QString dataFile = hubDir.filePath(QStringLiteral("Data/QXData.db"));
        Schema::buildTemplate(dataFile);
        const std::vector<TopUpBatch::Card> cards = addCards(dataFile, n);
        Schema::buildDitDb(deskDir.filePath(QStringLiteral("Report/dit.mdb")));
        Schema::buildTempDb(deskDir.filePath(QStringLiteral("tmp/Temp.db")));
        golPub().AppDir = deskDir.path();
        HubThread hub(hubDir.path(), BenchKey);
        const quint16 port = hub.startAndWait();
        RemoteConnection& con = DM().SocketCon;
        con.setHost(QStringLiteral("127.0.0.1"));
        con.setPort(port);
        con.setKey(BenchKey);
        con.open();
        DM().OpenDitCon(deskDir.path());

        std::printf("batch top-up benchmark: %d stored-value cards, as the desk books them\n", n);
        TopUpBatch::Settings s;
        s.paid = Currency::fromInt(100);
        s.credited = Currency::fromInt(110);
        s.kind = QStringLiteral("活动充值");
        s.branch = QStringLiteral("总店");
        s.operatorName = QStringLiteral("bench");
        const long rss0 = vmRssKb();
        constexpr int Slices = 5;
        const int slice = (n + Slices - 1) / Slices;
        double runMs = 0, floorMs = 0, groupedMs = 0;
        int done = 0;
        std::vector<double> ratios;
        for (int from = 0; from < n; from += slice) {
            const std::vector<TopUpBatch::Card> part(cards.begin() + from, cards.begin() + std::min(n, from + slice));
            QElapsedTimer t;
            t.start();
            const TopUpBatch::Result r = TopUpBatch::Run(
                con, part, s,
                [](int k) { return golPub().GetBillNos(BillKind::Stock, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), k); },
                {});
            const double ms = double(t.nsecsElapsed()) / 1e6;
            const double floor = diskFloorMs(dataFile, int(part.size()));
            const double grouped = sameWritesMs(dataFile, part, TopUpBatch::GroupCards, from);
            runMs += ms;
            floorMs += floor;
            groupedMs += grouped;
            done += r.done();
            ratios.push_back(ms / floor);
            std::printf("  %6d cards  top-up %9.1f ms  floor %9.1f ms  (%.2f x)  same rows grouped %7.1f ms  (%.2f x)"
                        "   VmRSS %8ld kB  (%+ld kB)\n",
                        from + int(part.size()), ms, floor, ms / floor, grouped, ms / grouped, vmRssKb(), vmRssKb() - rss0);
        }
        std::sort(ratios.begin(), ratios.end());
        QElapsedTimer t;
        // The wire's own share: the card update alone, one transaction call each.
        t.start();
        for (int i = 0; i < n; ++i) {
            Wire::TransactionItem it;
            it.isBatch = false;
            it.provider = QStringLiteral("DPSQL");
            it.commandText = QStringLiteral("update P_VIP set VIPMoney = VIPMoney + ? where Aut_ID = ?");
            it.params = {Value(Currency::fromInt(1)), Value(cards[std::size_t(i)].autId)};
            con.applyInTransaction(std::vector<Wire::TransactionItem>{it});
        }
        const double bareMs = double(t.nsecsElapsed()) / 1e6;
        con.close();
        const double writesMs = sameWritesMs(dataFile, cards, 1, n);
        std::printf("  batch top-up through the hub    %9.1f ms  (%d done, %.3f ms per card)\n", runMs, done,
                    runMs / n);
        std::printf("  card update alone, one call each %9.1f ms  (%.3f ms per call)\n", bareMs, bareMs / n);
        std::printf("  disk floor, %d commits in-process %9.1f ms  (%.3f ms per commit)\n", n, floorMs, floorMs / n);
        std::printf("  the same rows in-process, one commit per card %9.1f ms\n", writesMs);
        std::printf("  the same rows in-process, one commit per %zu cards %9.1f ms  (top-up %.2f x that)\n",
                    TopUpBatch::GroupCards, groupedMs, runMs / groupedMs);
        std::printf("  ratio                            %9.2f x  (slices: median %.2f, %.2f .. %.2f; goal <= 1.2: %s)\n",
                    runMs / floorMs, ratios[ratios.size() / 2], ratios.front(), ratios.back(),
                    runMs / floorMs <= 1.2 ? "met" : "NOT met");
        if (done != n)
            std::printf("  NOT ALL DONE: %d of %d\n", done, n);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_topup: %s\n", e.what());
        return 1;
    }
    ReleaseDM();
    return 0;
}
