// The checkout end to end over loopback: a temporary account set on disk
// served by memberhub's listener on 127.0.0.1 in this process (commits with
// synchronous=FULL). Figures:
//   - one checkout of a two-line bill on a stored-value card: the card read,
//     the lines made, the checkout's one transaction (target: median under 30 ms);
//   - the same checkout with no money journal (a switch of the benchmark
//     only), and the desk's flushes per checkout;
//   - beside it, the same work in-process on SQLite (statements prepared
//     once and kept): the card read, then one transaction with the bill
//     number, the card's state and the shift checked, the attempt id looked
//     up, recorded and old ones pruned, the two lines as the checkout stored
//     them (every column), the card's update and the card read back;
//   - checkouts per second with 1, 8 and 32 desks (one connection each), on
//     different cards and all on the same card.
// usage: bench_checkout [checkouts for the single-desk figure] [checkouts per desk]
#include "BenchHubSupport.h"
#include "ClientDataSet.h"
#include "DM.h"
#include "MoneyJournal.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "Template.h"
#include "sales/SaleBill.h"
#include "sales/SaleCheckout.h"
#include "sales/SaleDesk.h"
#include "members/MemberLookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

const QByteArray BenchKey = QByteArrayLiteral("bench-checkout-connection-key-0123456789abcdef");
constexpr int Cards = 64;

void buildAccountSet(const QString& path)
{
    Schema::buildTemplate(path);
    SqliteDb db(path);
    SqliteTransaction tx(db);
    SqliteStatement vip = db.prepare(QStringLiteral(
        "INSERT INTO P_VIP (P_VIP,VIPName,VIPType,VIPStatus,VIPMoney,VIPTotal,VIPRecord,VIPNoRecord,Discount) "
        "VALUES (?,?,?,?,?,?,?,?,?)"));
    for (int i = 1; i <= Cards; ++i) {
        vip.reset();
        vip.bindAll({QStringLiteral("VIP%1").arg(i), QStringLiteral("会员%1").arg(i), QStringLiteral("储值卡"),
                     QStringLiteral("正常使用"), Currency::fromInt(100000000), Currency(), Currency(), Currency(),
                     Currency::fromInt(1)});
        vip.step();
    }
    db.exec(QStringLiteral("INSERT INTO B_Goods (G_ID,G_Name,G_Unit,S_Price,FLMoney) VALUES "
                           "('G1','洗发','次',25,2),('G2','护理','次',9.99,1)"));
    tx.commit();
}

struct Stats {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
    void print(const char* what)
    {
        std::sort(ms.begin(), ms.end());
        std::printf("  %-56s min %7.2f  median %7.2f  max %7.2f ms  (%zu runs)\n", what, ms.front(), ms[ms.size() / 2],
                    ms.back(), ms.size());
    }
};

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

struct Desk {
    explicit Desk(quint16 port)
    {
        con.setHost(QStringLiteral("127.0.0.1"));
        con.setPort(port);
        con.setKey(BenchKey);
        // The slots of the last round's desks are freed as their threads end.
        for (int tries = 0;; ++tries) {
            try {
                con.open();
                break;
            } catch (const RemoteError&) {
                if (tries >= 100)
                    throw;
                con.close();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        g1 = std::make_unique<ClientDataSet>(con, QStringLiteral("DPSQL"));
        g1->open(QStringLiteral("select * from B_Goods where G_ID = 'G1'"));
        g2 = std::make_unique<ClientDataSet>(con, QStringLiteral("DPSQL"));
        g2->open(QStringLiteral("select * from B_Goods where G_ID = 'G2'"));
    }
    // One bill of the card, from the card read to the commit.
    SaleCheckout::Outcome checkout(std::int64_t card, const QString& no, int kid)
    {
        SaleBill bill(con);
        bill.OpenNew(card, no, kid);
        const SaleBill::Header h{QDate::currentDate(), 1, QStringLiteral("总店"), QStringLiteral("收银员")};
        SaleBill::LineValues a;
        a.price = Currency::fromInt(25);
        a.amount = Currency::fromInt(2);
        a.discount = Currency::fromUnits(9000);
        bill.AddLine(*g1, a, h);
        SaleBill::LineValues b;
        b.price = Currency::fromUnits(99900);
        b.amount = Currency::fromInt(3);
        b.discount = Currency::fromUnits(8500);
        bill.AddLine(*g2, b, h);
        SaleCheckout c(con, bill);
        SaleCheckout::Settings s;
        s.pointsByAmount = true;
        s.recordMoney = 10;
        SaleCheckout::Ui ui;
        ui.message = [](const QString&) {};
        ui.mayTopUp = [] { return false; };
        return c.Run({h, QString(), QString()}, s, ui);
    }
    RemoteConnection con;
    std::unique_ptr<ClientDataSet> g1, g2;
};

void throughput(quint16 port, int desks, int perDesk, bool sameCard, int round)
{
    std::atomic<int> ready{0}, saved{0}, failed{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int d = 0; d < desks; ++d) {
        threads.emplace_back([&, d] {
            try {
                Desk desk(port);
                ++ready;
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < perDesk; ++i) {
                    const QString no = QStringLiteral("R%1-%2-%3").arg(round).arg(d).arg(i);
                    const std::int64_t card = sameCard ? 1 : 1 + d % Cards;
                    if (desk.checkout(card, no, (round * 100 + d) * 10000 + i * 10) == SaleCheckout::Outcome::Saved)
                        ++saved;
                    else
                        ++failed;
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "desk %d: %s\n", d, e.what());
                ++ready;
                ++failed;
            }
        });
    }
    while (ready < desks)
        std::this_thread::yield();
    QElapsedTimer t;
    t.start();
    go = true;
    for (auto& th : threads)
        th.join();
    const double s = msSince(t) / 1000.0;
    std::printf("  %2d desk(s), %-15s %6d checkouts in %6.2f s: %8.1f per second%s\n", desks,
                sameCard ? "same card:" : "different cards:", saved.load(), s, saved / s,
                failed ? qPrintable(QStringLiteral("  (%1 failed)").arg(failed.load())) : "");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int single = argc > 1 ? std::atoi(argv[1]) : 200;
    const int perDesk = argc > 2 ? std::atoi(argv[2]) : 20;
    if (single <= 0 || perDesk <= 0) {
        std::fprintf(stderr, "usage: bench_checkout [checkouts] [checkouts per desk]\n");
        return 2;
    }
    try {
        QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-checkout-XXXXXX"));
        if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("Data")))
            throw std::runtime_error("no temporary folder");
        const QString dbPath = dir.filePath(QStringLiteral("Data/QXData.db"));
        buildAccountSet(dbPath);
        std::printf("checkout benchmark: account set on disk in %s\n", qPrintable(dir.path()));
        golPub().setMessageSink([](const QString&, bool) { return false; });
        // The desk's program folder (its money journal) beside the account set.
        golPub().AppDir = dir.path();

        HubThread hub(dir.path(), BenchKey);
        const quint16 port = hub.startAndWait();

        // One checkout through memberhub and the same writes in-process,
        // alternately, so that load from elsewhere falls on both alike.
        std::printf("\none checkout through memberhub (127.0.0.1, this process) beside the same work in-process\n"
                    "(SQLite, the card read, one transaction, synchronous=FULL), alternating:\n");
        {
            Desk desk(port);
            SqliteDb db(dbPath);
            db.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            // The rows the checkout wrote, every column as it stored them:
            // the in-process side writes the same rows (not a thinner copy).
            struct Written {
                QStringList columns;
                std::vector<std::vector<Value>> lines;
            };
            auto rowsOf = [&](const QString& no) {
                Written w;
                SqliteStatement st = db.prepare(QStringLiteral("select * from D_YW where YID = ? order by KID"));
                st.bindAll({Value(no)});
                while (st.step()) {
                    std::vector<Value> row;
                    for (int c = 0; c < st.columnCount(); ++c) {
                        if (st.columnName(c).compare(QLatin1String("Aut_ID"), Qt::CaseInsensitive) == 0)
                            continue;
                        if (w.lines.empty())
                            w.columns << st.columnName(c);
                        row.push_back(st.value(c));
                    }
                    w.lines.push_back(std::move(row));
                }
                if (w.lines.size() != 2)
                    throw std::runtime_error("the checkout's lines are not there");
                return w;
            };
            // The statements are prepared once and kept, as memberhub keeps its own.
            SqliteStatement billFree = db.prepare(QStringLiteral("select count(*) from D_YW where YID = ?"));
            // The card as the desk reads it (every column it shows, and whether a password is set).
            SqliteStatement readCard = db.prepare(QStringLiteral("select ") + SaleDesk::MemberColumns()
                                                  + QStringLiteral(", case when coalesce(VIPPWD, '') = '' then 0 else 1 end "
                                                                   "as PwdSet from P_VIP where Aut_ID = ?"));
            // The card's state the checkout checks: no password set since, still in use, enough money.
            SqliteStatement cardState = db.prepare(
                QStringLiteral("select coalesce(VIPPWD, ''), coalesce(VIPStatus, ''), coalesce(VIPMoney, 0) from P_VIP where Aut_ID = ?"));
            SqliteStatement charge = db.prepare(
                QStringLiteral("update P_VIP set VIPTotal = round(coalesce(VIPTotal, 0) + ?, 4), "
                               "VIPRecord = round(coalesce(VIPRecord, 0) + ?, 4), VIPNoRecord = round(coalesce(VIPNoRecord, 0) + ?, 4), "
                               "VIPMoney = round(coalesce(VIPMoney, 0) - ?, 4) "
                               "where Aut_ID = ? and VIPStatus = ? and coalesce(VIPMoney, 0) >= ?"));
            std::optional<SqliteStatement> insertLine;   // its columns are known after the first checkout
            SqliteStatement shiftOpen = db.prepare(QStringLiteral("select count(*) from D_PosBC where Aut_ID = ? and isJB = 1"));
            SqliteStatement attemptSeen = db.prepare(QStringLiteral("select count(*) from S_Attempt where AttemptID = ?"));
            SqliteStatement lastAttempt = db.prepare(QStringLiteral("select coalesce(max(AttemptNo), 0) from S_Attempt"));
            SqliteStatement recordAttempt = db.prepare(
                QStringLiteral("insert into S_Attempt (AttemptID, SaveTime, CallDigest, AttemptNo) values (?, ?, ?, ?)"));
            SqliteStatement pruneAttempts = db.prepare(
                QStringLiteral("delete from S_Attempt where rowid in (select rowid from S_Attempt order by AttemptNo limit 2) "
                               "and AttemptNo <= ? and (SaveTime < ? or AttemptNo <= ?)"));
            auto run = [](SqliteStatement& st, const std::vector<Value>& params) {
                st.reset();
                st.clearBindings();
                st.bindAll(params);
                while (st.step()) {
                }
                st.reset();
            };
            // Every value of the card's row, decoded as the desk holds it.
            auto cardRow = [&](std::int64_t card) {
                readCard.reset();
                readCard.bindAll({Value(card)});
                std::vector<Value> row;
                if (!readCard.step())
                    throw std::runtime_error("card not found");
                row.reserve(std::size_t(readCard.columnCount()));
                for (int c = 0; c < readCard.columnCount(); ++c)
                    row.push_back(readCard.value(c));
                readCard.reset();
                return row;
            };
            auto localWrites = [&](int i, std::int64_t card, Written w) {
                const std::vector<Value> before = cardRow(card);
                const Currency total = Currency::fromUnits(704745), points = Currency::fromUnits(70474);
                SqliteTransaction tx(db);
                const QString no = QStringLiteral("LOCAL-%1").arg(i);
                billFree.reset();
                billFree.bindAll({Value(no)});
                if (!billFree.step() || billFree.value(0).toInt() != 0)
                    throw std::runtime_error("bill exists");
                billFree.reset();
                cardState.reset();
                cardState.bindAll({Value(card)});
                if (!cardState.step() || !cardState.value(0).toString().isEmpty()
                    || cardState.value(1).toString() != ::MemberLookup::InUse || cardState.value(2).toCurrency() < total)
                    throw std::runtime_error("card refused");
                cardState.reset();
                // The shift the lines book into is not handed over, as the checkout checks.
                const int shift = int(w.columns.indexOf(QStringLiteral("BCAut_ID")));
                shiftOpen.reset();
                shiftOpen.bindAll({w.lines.front()[std::size_t(shift)]});
                if (!shiftOpen.step() || shiftOpen.value(0).toInt() != 0)
                    throw std::runtime_error("shift handed over");
                shiftOpen.reset();
                // The checkout's attempt id: looked up, recorded, old ones pruned.
                const QString id = QStringLiteral("LOCAL-ATTEMPT-%1").arg(i);
                attemptSeen.reset();
                attemptSeen.bindAll({Value(id)});
                if (!attemptSeen.step() || attemptSeen.value(0).toInt() != 0)
                    throw std::runtime_error("attempt seen");
                attemptSeen.reset();
                const QDateTime now = QDateTime::currentDateTime();
                lastAttempt.reset();
                const std::int64_t number = (lastAttempt.step() ? lastAttempt.value(0).toInt() : 0) + 1;
                lastAttempt.reset();
                run(recordAttempt, {Value(id), Value(now), Value(QString(64, QLatin1Char('0'))), Value(number)});
                run(pruneAttempts, {Value(number - 100000), Value(now.addDays(-30)), Value(number - 1000000)});
                const int yid = int(w.columns.indexOf(QStringLiteral("YID"))), kid = int(w.columns.indexOf(QStringLiteral("KID")));
                if (!insertLine)
                    insertLine = db.prepare(QStringLiteral("insert into D_YW (%1) values (%2)")
                                                .arg(w.columns.join(QLatin1Char(',')),
                                                     QStringList(w.columns.size(), QStringLiteral("?")).join(QLatin1Char(','))));
                for (int l = 0; l < 2; ++l) {
                    std::vector<Value>& row = w.lines[std::size_t(l)];
                    row[std::size_t(yid)] = Value(no);
                    row[std::size_t(kid)] = Value(200000000 + i * 10 + l);
                    run(*insertLine, row);
                }
                run(charge, {Value(total), Value(points), Value(points), Value(total), Value(card), Value(::MemberLookup::InUse),
                             Value(total)});
                if (sqlite3_changes(db.handle()) != 1)
                    throw std::runtime_error("card not charged");
                const std::vector<Value> after = cardRow(card);
                tx.commit();
                if (after.size() != before.size())
                    throw std::runtime_error("card read back differs");
            };
            Stats one, bare, local;
            long flushes = 0;
            const long spareFlushesBefore = MoneyJournal::SpareFlushes();
            for (int i = 0; i < single; ++i) {
                QElapsedTimer t;
                const auto withJournal = [&] {
                    t.restart();
                    const long flushesBefore = MoneyJournal::Flushes();
                    if (desk.checkout(2 + i % (Cards - 1), QStringLiteral("ONE-%1").arg(i), 100000000 + i * 10)
                        != SaleCheckout::Outcome::Saved)
                        throw std::runtime_error("checkout refused");
                    one.add(msSince(t));
                    flushes += MoneyJournal::Flushes() - flushesBefore;
                };
                // The same checkout with no money journal (benchmark switch).
                const auto withoutJournal = [&] {
                    MoneyJournal::BypassForBenchmark(true);
                    t.restart();
                    const SaleCheckout::Outcome o =
                        desk.checkout(2 + i % (Cards - 1), QStringLiteral("BARE-%1").arg(i), 150000000 + i * 10);
                    bare.add(msSince(t));
                    MoneyJournal::BypassForBenchmark(false);
                    if (o != SaleCheckout::Outcome::Saved)
                        throw std::runtime_error("checkout refused");
                };
                // Taken in turn first: the one right after the in-process writes
                // below pays for their commit, and is not always the same one.
                if (i % 2 == 0) {
                    withJournal();
                    withoutJournal();
                } else {
                    withoutJournal();
                    withJournal();
                }
                Written w = rowsOf(QStringLiteral("ONE-%1").arg(i));
                t.restart();
                localWrites(i, 2 + i % (Cards - 1), std::move(w));
                local.add(msSince(t));
            }
            MoneyJournal::Settle();
            if (!MoneyJournal::EntryFiles(golPub().AppDir + QStringLiteral("/MoneyJournal")).isEmpty())
                throw std::runtime_error("money journal entries left");
            one.print("one checkout: card read, 2 lines, one transaction");
            bare.print("the same checkout without the money journal");
            local.print("the same work in-process (card read, checks, every column)");
            const double ratio = one.median() / local.median();
            const double journal = one.median() / bare.median();
            std::printf("  ratio of the medians %.2f, without the journal %.2f  (goal <= 2: %s; target for the checkout "
                        "alone: median under 30 ms)\n",
                        ratio, bare.median() / local.median(), ratio <= 2.0 ? "met" : "NOT met");
            std::printf("  with the journal / without it %.2f  (goal <= 1.2: %s); the desk's flushes per checkout %.2f, "
                        "none of them waited for before the call goes; %.2f more for spare entry files, made off the "
                        "call's path\n",
                        journal, journal <= 1.2 ? "met" : "NOT met", double(flushes) / single,
                        double(MoneyJournal::SpareFlushes() - spareFlushesBefore) / single);
        }

        std::printf("\ncheckouts per second (%d per desk, one connection per desk):\n", perDesk);
        int round = 0;
        for (bool same : {false, true})
            for (int desks : {1, 8, 32})
                throughput(port, desks, perDesk, same, ++round);
        // (each round's connections end with their threads)
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_checkout: %s\n", e.what());
        return 1;
    }
}
