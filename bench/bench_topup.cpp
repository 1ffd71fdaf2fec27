// The batch top-up at the front desk, through the hub's listener on
// 127.0.0.1 (in this process): 10,000 stored-value cards credited, each
// card's movement and relative balance update in one transaction, with the
// desk's resident memory along the run; beside it the disk's floor, the same
// number of one-row commits made in-process on the same account set, and
// the same work as the top-up's calls done in-process (statements prepared
// once, one commit per group of cards as the desk groups them). The
// run goes in slices that alternate with slices of the floor, so that what
// else the disk and the machine do falls on both alike. Each slice goes
// again with no money journal (a switch of the benchmark only), and the
// desk's flushes per call are counted.
// Prints figures; it is not a test.
//
//   bench_topup [cards]
#include "members/TopUpBatch.h"
#include "members/TopUp.h"

#include "AccountSetConnection.h"
#include "BenchHubSupport.h"
#include "DM.h"
#include "JetSql.h"
#include "MoneyAttempt.h"
#include "MoneyJournal.h"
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
#include <stdexcept>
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

// The same work as the batch top-up's calls, in-process, as a careful program
// does it: every statement translated and prepared once. Per group of
// `perCommit` cards: the attempt id looked up, then per card the movement
// row, the card check the top-up makes after it, and the card's relative
// update; the id recorded under its number (and the oldest ids pruned)
// before the commit. Bill
// numbers start at `firstBill`.
class SameWork {
public:
    explicit SameWork(const QString& path) : m_db(path)
    {
        configureAccountSetConnection(m_db);
        JetSql::registerFunctions(m_db.handle());
        // The check and the update as the top-up's own items carry them.
        TopUp::Entry e;
        e.writeTotal = false;
        const std::vector<Wire::TransactionItem> items = TopUp::Items(e);
        m_seen = m_db.prepare(QStringLiteral("select count(*) from S_Attempt where AttemptID = ?"));
        m_last = m_db.prepare(QStringLiteral("select coalesce(max(AttemptNo), 0) from S_Attempt"));
        m_record = m_db.prepare(QStringLiteral("insert into S_Attempt (AttemptID, SaveTime, CallDigest, AttemptNo) values (?, ?, ?, ?)"));
        m_prune = m_db.prepare(QStringLiteral("delete from S_Attempt where rowid in (select rowid from S_Attempt order by AttemptNo limit 2) "
                                              "and AttemptNo <= ? and (SaveTime < ? or AttemptNo <= ?)"));
        m_insert = m_db.prepare(QStringLiteral("insert into P_VIPMoney (PYID, P_Date, PAut_ID, P_VIP, VIPMoney, Operator, EFD, "
                                               "PRemark, P_Money, SJMoney, PMemo) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        m_check = m_db.prepare(JetSql::translate(items.at(1).commandText));
        m_update = m_db.prepare(JetSql::translate(items.at(2).commandText));
    }

    double run(const std::vector<TopUpBatch::Card>& cards, const TopUpBatch::Settings& s, std::size_t perCommit, int firstBill)
    {
        QElapsedTimer t;
        t.start();
        int bill = firstBill;
        for (std::size_t from = 0; from < cards.size(); from += perCommit) {
            const Value id(MoneyAttempt::NewId());
            SqliteTransaction tx(m_db);
            if (once(m_seen, {id}).toInt() != 0)
                throw std::runtime_error("attempt id seen twice");
            for (std::size_t i = from; i < std::min(cards.size(), from + perCommit); ++i) {
                const TopUpBatch::Card& c = cards[i];
                const Value billNo(QStringLiteral("BENCH%1").arg(bill++));
                once(m_insert, {billNo, Value(QDateTime::currentDateTime()), Value(c.autId), Value(c.cardNo), Value(c.balance),
                                Value(s.operatorName), Value(s.branch), Value(s.kind), Value(s.paid), Value(s.credited),
                                Value(s.memo)});
                if (!once(m_check, {Value(TopUp::AlreadySaved), Value(TopUp::CardRefused), billNo, Value(c.autId),
                                    Value(c.cardNo), Value(TopUp::StoredValue), Value(s.credited), Value(TopUp::MaxMoney()), Value(Currency()),
                                    Value(TopUp::MaxMoney())})
                         .isNull())
                    throw std::runtime_error("card refused");
                once(m_update, {Value(s.credited), Value(c.autId), Value(c.cardNo)});
            }
            const QDateTime now = QDateTime::currentDateTime();
            const std::int64_t number = once(m_last, {}).toInt() + 1;
            once(m_record, {id, Value(now), Value(QString(64, QLatin1Char('0'))), Value(number)});
            once(m_prune, {Value(number - 100000), Value(now.addDays(-30)), Value(number - 1000000)});
            tx.commit();
        }
        return double(t.nsecsElapsed()) / 1e6;
    }

private:
    // Runs a kept statement to its end; its first value, null when no row came.
    static Value once(SqliteStatement& st, const std::vector<Value>& params)
    {
        st.reset();
        st.clearBindings();
        st.bindAll(params);
        Value first;
        if (st.step()) {
            first = st.value(0);
            while (st.step()) {
            }
        }
        st.reset();
        return first;
    }

    SqliteDb m_db;
    SqliteStatement m_seen, m_last, m_record, m_prune, m_insert, m_check, m_update;
};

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
        SameWork sameWork(dataFile);
        const long rss0 = vmRssKb();
        constexpr int Slices = 5;
        const int slice = (n + Slices - 1) / Slices;
        double runMs = 0, bareMs = 0, floorMs = 0, groupedMs = 0;
        int done = 0;
        long flushes = 0, calls = 0;
        const long spareFlushesBefore = MoneyJournal::SpareFlushes();
        std::vector<double> ratios;
        const auto billNos = [](int k) {
            return golPub().GetBillNos(BillKind::Stock, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), k);
        };
        for (int from = 0; from < n; from += slice) {
            const std::vector<TopUpBatch::Card> part(cards.begin() + from, cards.begin() + std::min(n, from + slice));
            QElapsedTimer t;
            t.start();
            const long flushesBefore = MoneyJournal::Flushes();
            const TopUpBatch::Result r = TopUpBatch::Run(con, part, s, billNos, {});
            const double ms = double(t.nsecsElapsed()) / 1e6;
            flushes += MoneyJournal::Flushes() - flushesBefore;
            calls += long((part.size() + TopUpBatch::GroupCards - 1) / TopUpBatch::GroupCards);
            // The same cards once more with no money journal (benchmark switch).
            MoneyJournal::BypassForBenchmark(true);
            t.restart();
            const TopUpBatch::Result bare = TopUpBatch::Run(con, part, s, billNos, {});
            const double noJournalMs = double(t.nsecsElapsed()) / 1e6;
            MoneyJournal::BypassForBenchmark(false);
            if (bare.done() != int(part.size()))
                throw std::runtime_error("the top-up without the journal left cards undone");
            bareMs += noJournalMs;
            const double floor = diskFloorMs(dataFile, int(part.size()));
            const double grouped = sameWork.run(part, s, TopUpBatch::GroupCards, from);
            runMs += ms;
            floorMs += floor;
            groupedMs += grouped;
            done += r.done();
            ratios.push_back(ms / floor);
            std::printf("  %6d cards  top-up %9.1f ms  without the journal %9.1f ms (%.2f x)  floor %9.1f ms  (%.2f x)  "
                        "same work grouped %7.1f ms  (%.2f x)   VmRSS %8ld kB  (%+ld kB)\n",
                        from + int(part.size()), ms, noJournalMs, ms / noJournalMs, floor, ms / floor, grouped, ms / grouped,
                        vmRssKb(), vmRssKb() - rss0);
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
        const double updateMs = double(t.nsecsElapsed()) / 1e6;
        con.close();
        const double writesMs = sameWork.run(cards, s, 1, n);
        std::printf("  batch top-up through the hub    %9.1f ms  (%d done, %.3f ms per card)\n", runMs, done,
                    runMs / n);
        std::printf("  the same without the money journal %9.1f ms  (with it %.2f x that; goal <= 1.2: %s)\n", bareMs,
                    runMs / bareMs, runMs / bareMs <= 1.2 ? "met" : "NOT met");
        std::printf("  the desk's flushes per call       %9.2f  (%ld calls of up to %zu cards; none waited for before the call goes;"
                    " %.2f more for spare entry files, made off the calls' path)\n",
                    double(flushes) / double(calls), calls, TopUpBatch::GroupCards,
                    double(MoneyJournal::SpareFlushes() - spareFlushesBefore) / double(calls));
        std::printf("  card update alone, one call each %9.1f ms  (%.3f ms per call)\n", updateMs, updateMs / n);
        std::printf("  disk floor, %d commits in-process %9.1f ms  (%.3f ms per commit)\n", n, floorMs, floorMs / n);
        std::printf("  the same work in-process, one commit per card %9.1f ms\n", writesMs);
        std::printf("  the same work in-process, one commit per %zu cards %9.1f ms  (top-up %.2f x that)\n",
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
