// The settlement run over N members (default 100,000) through memberhub,
// beside the same changes made straight in SQLite (the floor: no wire, no
// per-referral statements). The account set: a tenth of the cards expired,
// count cards of which a third are used up, points spread over three level
// rules, 5,000 initial balances without their card key, two in five cards
// referred by another card (one in a hundred of those by a number that is
// no card). Each mode runs twice on a fresh copy: the first run does the
// work, the second finds nothing left to pay.
// Prints figures; it is not a test.
//
//   bench_settlement [members]
#include "BenchHubSupport.h"
#include "DM.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "Template.h"
#include "levels/VIPSettlement.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

namespace {

// Times the settlement object over the hub's connection against a set-based SQL version of the
// same changes, for both referral modes. A master account set is built once and stays unchanged;
// each mode copies it into the hub's folder for two settlement runs, then to a second file for a
// single floorRun. The rule values and the settlement date appear both in main and as literals in
// floorRun's SQL, so a change on one side needs the same change on the other, or the figures no
// longer compare.
const QByteArray BenchKey = QByteArrayLiteral("bench-settlement-key");

void buildAccountSet(const QString& path, int rows)
{
    Schema::buildTemplate(path);
    SqliteDb db(path);
    SqliteTransaction tx(db);
    db.exec(QStringLiteral("insert into P_VIPUpgrade (RecordTotal, VIPType, VIPClass, Discount) values "
                           "(200, '积分卡', '银卡', 0.95), (500, '积分卡', '金卡', 0.9), (800, '积分卡', '钻石卡', 0.8)"));
    SqliteStatement st = db.prepare(QStringLiteral(
        "insert into P_VIP (P_VIP, VIPName, VIPType, VIPClass, VIPStatus, VIPRecord, VIPNoRecord, VIPTimes, "
        "VIPUseTimes, VIPUpgrad, Discount, isXQ, EndDate, ResumeVIP) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int i = 0; i < rows; ++i) {
        const QString card = QStringLiteral("VIP%1").arg(i, 6, 10, QLatin1Char('0'));
        const bool countCard = i % 7 == 3;
        QString referrer;
        // i / 3 is smaller than i, so a referrer is an earlier card and no card refers itself;
        // cards 10 and 11 both name VIP000003. The numbers that match no card fall on i = 1, 501,
        // 1001 and so on.
        if (i % 5 < 2 && i > 0)
            referrer = i % 500 == 1 ? QStringLiteral("NONE%1").arg(i) : QStringLiteral("VIP%1").arg(i / 3, 6, 10, QLatin1Char('0'));
        // 7919 shares no factor with 1000, so every 1,000 consecutive cards take each value from 0
        // to 999 once: card 1 gets 919, card 2 gets 838.
        const int points = (i * 7919) % 1000;
        st.reset();
        // A count card has 10 uses, with 4 or all 10 taken. Each card barred from upgrading (i %
        // 50 == 0) is also an expired one, as 50 is a multiple of 10.
        st.bindAll({card, QStringLiteral("会员%1").arg(i), countCard ? QStringLiteral("计次卡") : QStringLiteral("积分卡"),
                    QStringLiteral("普通"), QStringLiteral("正常使用"), Currency::fromInt(points), Currency::fromInt(points),
                    Currency::fromInt(countCard ? 10 : 0), Currency::fromInt(countCard ? (i % 3 ? 4 : 10) : 0),
                    i % 50 == 0 ? QStringLiteral("不升级") : QStringLiteral("自动升级"), Currency::fromInt(1),
                    i % 10 == 0, i % 10 == 0 ? Value(QDate(2020, 1, 1)) : Value(QDate(2030, 1, 1)), referrer});
        st.step();
    }
    SqliteStatement money = db.prepare(QStringLiteral("insert into P_VIPMoney (PAut_ID, P_VIP, PRemark) values (0, ?, '制卡初始金额')"));
    for (int i = 0; i < 5000; ++i) {
        money.reset();
        money.bindAll({QStringLiteral("VIP%1").arg((i * 17) % rows, 6, 10, QLatin1Char('0'))});
        money.step();
    }
    tx.commit();
}

// The same changes straight in SQLite, set-based, in one transaction.
double floorRun(const QString& path, int mode)
{
    SqliteDb db(path);
    QElapsedTimer t;
    t.start();
    SqliteTransaction tx(db);
    db.exec(QStringLiteral("update P_VIP set VIPStatus='停止使用' where isXQ=1 and EndDate<'2026-06-15' and VIPStatus='正常使用'"));
    // This must come before the level rules, which turn every card they match into a 积分卡; a
    // used-up count card with 300 points would no longer be found by its type afterwards.
    db.exec(QStringLiteral("update P_VIP set VIPStatus='停止使用' where VIPType='计次卡' and VIPStatus='正常使用' and VIPTimes<=VIPUseTimes"));
    // Each entry continues the statement after VIPClass=, and the shared upgrade exemption closes
    // it. From lowest to highest, a card with 850 points passes through 0.95 and 0.9 to 0.8; the
    // test on Discount keeps a rule from replacing a better discount.
    for (const char* rule : {"'银卡', Discount=0.95 where VIPRecord>=200 and Discount>0.95",
                             "'金卡', Discount=0.9 where VIPRecord>=500 and Discount>0.9",
                             "'钻石卡', Discount=0.8 where VIPRecord>=800 and Discount>0.8"})
        db.exec(QStringLiteral("update P_VIP set VIPType='积分卡', VIPClass=%1 and VIPUpgrad<>'不升级'").arg(QString::fromUtf8(rule)));
    // The exists test leaves a movement whose card is not found at 0; without it the subquery
    // would yield null.
    db.exec(QStringLiteral("update P_VIPMoney set PAut_ID=(select min(c.Aut_ID) from P_VIP c where c.P_VIP=P_VIPMoney.P_VIP) "
                           "where PAut_ID=0 and exists (select 1 from P_VIP c where c.P_VIP=P_VIPMoney.P_VIP)"));
    // The referrals as a temporary table, the credits grouped by referrer.
    const QString pending = mode == 0
        ? QStringLiteral("v.ResumeVIP<>'' and exists (select 1 from P_VIP c where c.P_VIP=v.ResumeVIP) and not exists "
                         "(select 1 from P_VIPResumeVIP l where l.VIP=v.P_VIP and l.RType='介绍')")
        : QStringLiteral("v.ResumeVIP<>'' and v.VIPRecord>100 and exists (select 1 from P_VIP c where c.P_VIP=v.ResumeVIP)");
    // In mode 1 each full 100 points beyond the highest logged figure earn 10. round gives a real
    // number, so 250 points with nothing logged make 2.5, cut to 2 by the cast, and pay 20.
    const QString add = mode == 0 ? QStringLiteral("50")
                                  : QStringLiteral("10*cast((round(v.VIPRecord)-coalesce((select max(l.VIPRecord) from "
                                                   "P_VIPResumeVIP l where l.VIP=v.P_VIP),0))/100 as int)");
    // The amounts are fixed in a table before crediting, because the credits change VIPRecord,
    // from which mode 1 derives them.
    db.exec(QStringLiteral("create temp table pay as select v.P_VIP as VIP, v.ResumeVIP as RVIP, %1 as AddRecord "
                           "from P_VIP v where %2").arg(add, pending));
    db.exec(QStringLiteral("delete from pay where AddRecord<=0"));
    // A referrer may have several rows in pay, and an update with from applies only one match per
    // card, so the credits are summed first: cards 10 and 11 together give VIP000003 100 points in
    // mode 0.
    db.exec(QStringLiteral("update P_VIP set VIPRecord=VIPRecord+t.n, VIPNoRecord=VIPNoRecord+t.n from "
                           "(select RVIP, sum(AddRecord) as n from pay group by RVIP) as t where t.RVIP=P_VIP.P_VIP"));
    db.exec(QStringLiteral("insert into P_VIPResumeVIP (VIP, RVIP, RType, AddRecord, CalTime) "
                           "select VIP, RVIP, '介绍', AddRecord, '2026-06-15 18:00:00' from pay"));
    // The commit belongs to the measured time; opening the file does not.
    tx.commit();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int members = argc > 1 ? std::atoi(argv[1]) : 100000;
    try {
        QTemporaryDir dir;
        if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("Data")))
            throw std::runtime_error("no temporary folder");
        const QString master = dir.filePath(QStringLiteral("master.db"));
        const QString live = dir.filePath(QStringLiteral("Data/QXData.db"));
        QElapsedTimer t;
        t.start();
        buildAccountSet(master, members);
        std::printf("Account set of %d members built in %.0f ms\n", members, double(t.nsecsElapsed()) / 1e6);

        HubThread hub(dir.path(), BenchKey);
        const quint16 port = hub.startAndWait();
        for (int mode : {0, 1}) {
            std::printf("\nReferral mode %d (%s)\n", mode, mode == 0 ? "50 points per referred member" : "10 per 100 points");
            // QFile::copy does not overwrite an existing file, so the last mode's copy is removed
            // first. The connection opens only after the swap and closes before the next one.
            QFile::remove(live);
            QFile::copy(master, live);
            RemoteConnection con;
            con.setHost(QStringLiteral("127.0.0.1"));
            con.setPort(port);
            con.setKey(BenchKey);
            con.open();
            TVIPRule rule;
            rule.ResumeVIPType = mode;
            rule.ResumeVIPRecord = 50;
            rule.VIPRecord = 100;
            rule.VIPAddRecord = 10;
            for (int round = 1; round <= 2; ++round) {
                TVIPSettlement run(con, rule);
                // A fixed clock makes expiry independent of the day the benchmark runs and matches
                // the dates in floorRun.
                run.Now = [] { return QDateTime(QDate(2026, 6, 15), QTime(18, 0)); };
                t.restart();
                const TVIPSettlement::Result r = run.RunSettlement();
                std::printf("  run %d through memberhub   %9.1f ms   expired %d, used up %d, upgrades %d, movements %d, "
                            "referrals %d (%lld points)\n",
                            round, double(t.nsecsElapsed()) / 1e6, r.expired, r.usedUp, r.upgraded, r.moneyRepaired,
                            r.referralsPaid, static_cast<long long>(r.pointsPaid));
            }
            con.close();
            const QString floorCopy = dir.filePath(QStringLiteral("floor.db"));
            QFile::remove(floorCopy);
            QFile::copy(master, floorCopy);
            std::printf("  the same straight in SQLite %8.1f ms   (set-based, one transaction)\n", floorRun(floorCopy, mode));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_settlement: %s\n", e.what());
        return 1;
    }
    return 0;
}
