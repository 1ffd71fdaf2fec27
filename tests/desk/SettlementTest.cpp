// The settlement run against a real memberhub: one fixture of cards with
// the exact state after one run and after a second, both referral modes,
// two desks settling at once, the progress window (by hand, at close, without
// the right) and the checks of the level rules.
#include "support/HubFixture.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "DeskHooks.h"
#include "FrmMain.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "levels/DeskLevels.h"
#include "rights/ModuleRegistry.h"
#include "levels/FrmBaseVIPCalc.h"
#include "levels/VIPSettlement.h"
#include "levels/VIPUpgradeRules.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Every run in these tests takes this moment as now, so the expected log can name it to the
// second. The time of day matters too: A02's end date is stored as midnight of the same day, so
// comparing full timestamps would stop a card that is still valid on its last day.
const QDateTime RunTime(QDate(2026, 6, 15), QTime(18, 30, 5));

// Cards: number, kind, status, expiry tick and date, uses bought/used,
// points, factor, upgrade flag, referrer.
void addCard(SqliteDb& db, const char* no, const char* type, bool xq, const char* end, double times, double used,
             double points, double factor, const char* upgrade = "", const char* referrer = "")
{
    // The points are bound twice, to VIPRecord and VIPNoRecord, so both start equal and a credit
    // must show in both. An empty end date becomes an empty Value instead of the bare text "
    // 00:00:00".
    db.execute(QStringLiteral("insert into P_VIP (P_VIP, VIPType, VIPClass, VIPStatus, isXQ, EndDate, VIPTimes, "
                              "VIPUseTimes, VIPRecord, VIPNoRecord, Discount, VIPUpgrad, ResumeVIP) "
                              "values (?, ?, '普通', '正常使用', ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {Value(no), Value(type), Value(xq), *end ? Value(QString::fromLatin1(end) + QStringLiteral(" 00:00:00")) : Value(),
                Value(times), Value(used), Value(points), Value(points), Value(factor), Value(upgrade), Value(referrer)});
}

// Fills the hub's database before each test. The order of the rows matters: the two rules become
// 第1行 and 第2行 in messages, so rules a test adds later count from 第3行.
void prepareFixture(SqliteDb& db)
{
    db.exec(QStringLiteral("delete from P_VIPUpgrade; delete from P_VIP; delete from P_VIPMoney; delete from P_VIPResumeVIP;"));
    // Stored order: the higher rule first; the outcome must not depend on it.
    db.exec(QStringLiteral("insert into P_VIPUpgrade (RecordTotal, VIPType, VIPClass, Discount, Remark) values "
                           "(500, '金卡类', '金卡', 0.8, ''), (100, '银卡类', '银卡', 0.9, '')"));
    addCard(db, "A01", "储值卡", true, "2026-06-14", 0, 0, 0, 1);        // expired yesterday
    addCard(db, "A02", "储值卡", true, "2026-06-15", 0, 0, 0, 1);        // ends today: stays in use
    addCard(db, "A03", "计次卡", false, "", 5, 5, 0, 1);                 // used up
    addCard(db, "A04", "计次卡", false, "", 0, 0, 0, 1);                 // 0 of 0: used up
    addCard(db, "A05", "计次卡", false, "", 5, 3, 0, 1);                 // uses left
    addCard(db, "A06", "积分卡", false, "", 0, 0, 99.5, 1);             // just below the first threshold
    addCard(db, "A07", "积分卡", false, "", 0, 0, 100, 1);              // at the first threshold
    addCard(db, "A08", "积分卡", false, "", 0, 0, 500, 1);              // at the second
    addCard(db, "A09", "积分卡", false, "", 0, 0, 600, 0.7);            // already below every rule
    addCard(db, "A10", "积分卡", false, "", 0, 0, 600, 1, "不升级");     // the flag is not consulted
    // Referrals (factor 0.5: out of the rules' reach).
    addCard(db, "B01", "积分卡", false, "", 0, 0, 0, 0.5);              // the referrer
    addCard(db, "B02", "积分卡", false, "", 0, 0, 350, 0.5, "", "B01");
    addCard(db, "B03", "积分卡", false, "", 0, 0, 100, 0.5, "", "B01");  // exactly one step
    addCard(db, "B04", "积分卡", false, "", 0, 0, 900, 0.5, "", "Z99");  // referrer is no card
    addCard(db, "B05", "积分卡", false, "", 0, 0, 250, 0.5, "", "B01");  // settled up to 100 before
    addCard(db, "B06", "积分卡", false, "", 0, 0, 250.5, 0.5, "", "B01"); // half a point: rounds to 250
    // B05 has one old row for each referral type. The 介绍 row means its fixed bonus is already
    // paid, which matters in mode 0. The 消费 row marks its points as settled up to 100, and mode 1
    // counts on from there.
    db.exec(QStringLiteral("insert into P_VIPResumeVIP (VIP, RVIP, RType, PerRecord, AddRecord, CalTime, VIPRecord, CalRecord) "
                           "values ('B05', 'B01', '介绍', 50, 50, '2026-01-01 00:00:00', 0, 0), "
                           "('B05', 'B01', '消费', 100, 10, '2026-01-01 00:00:00', 100, 100)"));
    // Initial balances written before their card had a key.
    db.exec(QStringLiteral("insert into P_VIPMoney (PAut_ID, P_VIP, PRemark) values "
                           "(0, 'A07', '制卡初始金额'), (0, 'X404', '制卡初始金额')"));
}

// Mode 0 pays the fixed 50 points, mode 1 pays 10 for each full 100 points. Both sets of values
// are filled in either mode, so a run that took the wrong set would show in the expected totals.
TVIPRule ruleOfMode(int mode)
{
    TVIPRule r;
    r.ResumeVIPType = mode;
    r.ResumeVIPRecord = 50;
    r.VIPRecord = 100;
    r.VIPAddRecord = 10;
    return r;
}

// One hub with the fixture and one desk connected to it. The hub must stay declared before the
// desk: the constructor needs its port, and members are destroyed in reverse, so the desk goes
// before its server.
struct SettleDesk {
    HubServer hub{prepareFixture};
    DeskFolder desk;
    SettleDesk() { desk.connect(hub.port()); }

    // Reads the hub's database file directly instead of through the desk's connection, so the
    // tests see what was really stored. It returns a single value, which is why the queries below
    // fold their rows into one text.
    QString query(const QString& sql)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql).toString();
    }
    // One line per card, sorted by card number in the inner select. The factor has two decimals,
    // so 1 reads 1.00, while %g prints points without trailing zeros: 100 and 99.5.
    QString cards()
    {
        return query(QStringLiteral(
            "select group_concat(line, char(10)) from (select printf('%s %s %s %s %s %g %g', P_VIP, VIPStatus, "
            "VIPType, VIPClass, printf('%.2f', Discount), VIPRecord, VIPNoRecord) as line from P_VIP order by P_VIP)"));
    }
    // Rows come in the order they were written, and CalTime closes each line, so a changed order
    // of payment or a time not taken from the given clock fails the comparison.
    QString log()
    {
        return query(QStringLiteral(
            "select group_concat(line, char(10)) from (select printf('%s %s %s %g %g %g %g %s', VIP, RVIP, RType, "
            "PerRecord, AddRecord, VIPRecord, CalRecord, CalTime) as line from P_VIPResumeVIP order by Aut_ID)"));
    }
    // Prints two flags per movement instead of the key itself: whether it equals the card's key,
    // and whether it is 0. A07 repaired reads A07=1:0. For a number without a card the coalesce
    // gives -1; a null there would make the whole line null, and group_concat would drop the row
    // unnoticed.
    QString money()
    {
        return query(QStringLiteral(
            "select group_concat(line, ' ') from (select P_VIP || '=' || (PAut_ID = (select coalesce(min(Aut_ID), -1) "
            "from P_VIP c where c.P_VIP = P_VIPMoney.P_VIP)) || ':' || (PAut_ID = 0) as line from P_VIPMoney order by Aut_ID)"));
    }
    // Builds a new settlement on each call, so a second run in the same test can know what was
    // already paid only from the database.
    TVIPSettlement::Result run(int mode)
    {
        TVIPSettlement s(DM().SocketCon, ruleOfMode(mode));
        s.Now = [] { return RunTime; };
        return s.RunSettlement();
    }
};

// Everything but the referral credits, the same in both modes.
QString cardsWith(const QString& b01, const QString& b05Points = QStringLiteral("250 250"))
{
    // Same layout as cards(), with no line break after B06 because group_concat puts one only
    // between lines. A09 has 600 points but keeps 0.70, since the rule it reaches would raise its
    // factor to 0.80.
    return QStringLiteral(
               "A01 停止使用 储值卡 普通 1.00 0 0\n"
               "A02 正常使用 储值卡 普通 1.00 0 0\n"
               "A03 停止使用 计次卡 普通 1.00 0 0\n"
               "A04 停止使用 计次卡 普通 1.00 0 0\n"
               "A05 正常使用 计次卡 普通 1.00 0 0\n"
               "A06 正常使用 积分卡 普通 1.00 99.5 99.5\n"
               "A07 正常使用 银卡类 银卡 0.90 100 100\n"
               "A08 正常使用 金卡类 金卡 0.80 500 500\n"
               "A09 正常使用 积分卡 普通 0.70 600 600\n"
               "A10 正常使用 金卡类 金卡 0.80 600 600\n")
        + QStringLiteral("B01 正常使用 积分卡 普通 0.50 %1\n").arg(b01)
        + QStringLiteral("B02 正常使用 积分卡 普通 0.50 350 350\n"
                         "B03 正常使用 积分卡 普通 0.50 100 100\n"
                         "B04 正常使用 积分卡 普通 0.50 900 900\n")
        + QStringLiteral("B05 正常使用 积分卡 普通 0.50 %1\n").arg(b05Points)
        + QStringLiteral("B06 正常使用 积分卡 普通 0.50 250.5 250.5");
}

// The two log rows of the fixture as log() prints them. Tests put them before the new rows, which
// also proves that a run leaves old rows unchanged.
const QString OldLog = QStringLiteral("B05 B01 介绍 50 50 0 0 2026-01-01 00:00:00\n"
                                      "B05 B01 消费 100 10 100 100 2026-01-01 00:00:00");

} // namespace

struct ModeCase {
    int mode;
    QString b01;          // referrer's points after the run
    int paid;             // log rows written
    std::int64_t points;  // points credited
    // The rows this run adds, in log() format and without the old ones.
    QString newLog;
};

// googletest finds this overload through the type's namespace, so it must stay beside ModeCase.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << c.mode; }

class SettlementRun : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SettlementRun, ExactStateAfterOneRunAndNothingTwice)
{
    const ModeCase& c = GetParam();
    SettleDesk d;

    const TVIPSettlement::Result first = d.run(c.mode);
    // A01 is the one expired card, A03 and A04 are the two used up, and A07's movement is the one
    // repaired.
    EXPECT_EQ(first.expired, 1);
    EXPECT_EQ(first.usedUp, 2);
    EXPECT_EQ(first.moneyRepaired, 1);
    EXPECT_EQ(first.referralsPaid, c.paid);
    EXPECT_EQ(first.pointsPaid, c.points);
    EXPECT_EQ(d.cards(), cardsWith(c.b01));
    EXPECT_EQ(d.log(), OldLog + QLatin1Char('\n') + c.newLog);
    // The movement of a known card got its key; the unknown one stays 0.
    EXPECT_EQ(d.money(), QStringLiteral("A07=1:0 X404=0:1"));

    // Same clock and mode again: nothing may be left to do, and cards and log must stay as the
    // first run left them.
    const TVIPSettlement::Result second = d.run(c.mode);
    EXPECT_EQ(second.expired + second.usedUp + second.moneyRepaired + second.referralsPaid, 0);
    EXPECT_EQ(d.cards(), cardsWith(c.b01));
    EXPECT_EQ(d.log(), OldLog + QLatin1Char('\n') + c.newLog);
}

// The credits add up to the expected totals: 3 x 50 = 150 by introduction, 30 + 10 + 20 = 60 by
// consumption. The last argument supplies the test name suffix, which must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, SettlementRun,
    ::testing::Values(
        // Fixed bonus: B02, B03 and B06 once each; B05 was paid before; B04's referrer is no card.
        ModeCase{0, QStringLiteral("150 150"), 3, 150,
                 QStringLiteral("B02 B01 介绍 50 50 0 0 2026-06-15 18:30:05\n"
                                "B03 B01 介绍 50 50 0 0 2026-06-15 18:30:05\n"
                                "B06 B01 介绍 50 50 0 0 2026-06-15 18:30:05")},
        // Per 100 points, 10: B02 350 -> 3 steps; B03 exactly one step -> nothing; B05 settled to 100,
        // 150 more -> 1 step; B06 250.5 counts as 250 -> 2 steps.
        ModeCase{1, QStringLiteral("60 60"), 3, 60,
                 QStringLiteral("B02 B01 消费 100 30 300 300 2026-06-15 18:30:05\n"
                                "B05 B01 消费 100 10 200 100 2026-06-15 18:30:05\n"
                                "B06 B01 消费 100 20 200 200 2026-06-15 18:30:05")}),
    [](const ::testing::TestParamInfo<ModeCase>& i) { return i.param.mode == 0 ? "ByIntroduction" : "ByConsumption"; });

// The first run settles B02 up to 300 of its 350 points. At 420 there are 120 unsettled, which is
// one full step: 10 points take B01 from 60 to 70 and the mark moves to 400. The last 20 wait for
// a later run.
TEST(Settlement, ByConsumptionPaysTheRemainderLater)
{
    SettleDesk d;
    d.run(1);
    d.hub.exec(QStringLiteral("update P_VIP set VIPRecord = 420 where P_VIP = 'B02'"));
    const TVIPSettlement::Result r = d.run(1);
    EXPECT_EQ(r.referralsPaid, 1);
    EXPECT_EQ(r.pointsPaid, 10);
    EXPECT_EQ(d.query(QStringLiteral("select VIPRecord from P_VIP where P_VIP = 'B01'")), QStringLiteral("70"));
    EXPECT_EQ(d.query(QStringLiteral("select max(VIPRecord) from P_VIPResumeVIP where VIP = 'B02'")), QStringLiteral("400"));
}

// The outcome of one desk alone is the yardstick: two desks running together must leave the same
// cards.
TEST(Settlement, TwoDesksAtOncePayEachReferralOnce)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        SettleDesk single;
        single.run(mode);
        const QString expectedCards = single.cards();

        SettleDesk d;
        std::atomic<int> ready{0};
        std::atomic<std::int64_t> points{0};
        std::atomic<int> failures{0};
        // Each thread has its own connection and settlement, and the two share only atomics. The
        // catch is needed because an exception leaving a thread function would end the whole test
        // program; it is counted and checked after the joins.
        auto desk = [&] {
            try {
                RemoteConnection con;
                con.setHost(QStringLiteral("127.0.0.1"));
                con.setPort(d.hub.port());
                con.setKey(HubServer::Key);
                con.open();
                TVIPSettlement s(con, ruleOfMode(mode));
                s.Now = [] { return RunTime; };
                s.ReferralsPerTransaction = 1;   // many small transactions interleave
                ++ready;
                // Holds each desk until both are connected, so that the runs overlap instead of
                // following one another.
                while (ready.load() < 2)
                    std::this_thread::yield();
                points += s.RunSettlement().pointsPaid;
            } catch (...) {
                ++failures;
            }
        };
        std::thread a(desk), b(desk);
        a.join();
        b.join();
        EXPECT_EQ(failures.load(), 0);
        // How the points divide between the desks changes from run to run, so only their sum can
        // be checked.
        EXPECT_EQ(points.load(), mode == 0 ? 150 : 60);
        EXPECT_EQ(d.cards(), expectedCards);
        // Two rows from the fixture and three new ones, in either mode.
        EXPECT_EQ(d.query(QStringLiteral("select count(*) from P_VIPResumeVIP")), QStringLiteral("5"));
    }
}

TEST(Settlement, ADeskWhoseListIsStalePaysNothingTwice)
{
    // Desk A has read its referral list when desk B runs a whole settlement;
    // A's credits and log rows then find B's rows and write nothing.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        SettleDesk single;
        single.run(mode);
        const QString expectedCards = single.cards();

        SettleDesk d;
        // B needs a connection of its own, because its run takes place in the middle of A's.
        RemoteConnection other;
        other.setHost(QStringLiteral("127.0.0.1"));
        other.setPort(d.hub.port());
        other.setKey(HubServer::Key);
        other.open();
        TVIPSettlement::Result fromB;
        TVIPSettlement a(DM().SocketCon, ruleOfMode(mode));
        a.Now = [] { return RunTime; };
        bool interleaved = false;
        // This callback is the way into the gap between reading the list and paying from it. The
        // flag is set before B runs and allows one nested run, even if A reports the start of the
        // step again.
        a.OnProgress = [&](const TVIPSettlement::Progress& p) {
            if (p.step == TVIPSettlement::StepReferral && p.done == 0 && !interleaved) {
                interleaved = true;
                TVIPSettlement b(other, ruleOfMode(mode));
                b.Now = [] { return RunTime; };
                fromB = b.RunSettlement();
            }
        };
        const TVIPSettlement::Result fromA = a.RunSettlement();
        // Without this check the test could pass with B never having run.
        EXPECT_TRUE(interleaved);
        EXPECT_EQ(fromB.referralsPaid, 3);
        // The counters report what a desk really wrote, not how long its list was.
        EXPECT_EQ(fromA.referralsPaid, 0);
        EXPECT_EQ(fromA.pointsPaid, 0);
        EXPECT_EQ(d.cards(), expectedCards);
        EXPECT_EQ(d.query(QStringLiteral("select count(*) from P_VIPResumeVIP")), QStringLiteral("5"));
    }
}

TEST(Settlement, IncompleteOrOutOfRangeRulesAreSkippedAndTheRunGoesOn)
{
    SettleDesk d;
    // Written around the editor (an older desk, or by hand): a blank kind, a
    // blank level, a missing factor, factors outside 0-1. With the cards'
    // thresholds each of them would reach A07 and A08.
    d.hub.exec(QStringLiteral("insert into P_VIPUpgrade (RecordTotal, VIPType, VIPClass, Discount) values "
                              "(50, '', '铜卡', 0), (50, '铜卡类', ' ', 0), (50, '铜卡类', '铜卡', null), "
                              "(50, '铜卡类', '铜卡', -0.5), (50, '铜卡类', '铜卡', 1.5)"));
    const TVIPSettlement::Result r = d.run(0);
    EXPECT_EQ(r.skippedRules, (QStringList{QStringLiteral("第3行"), QStringLiteral("第4行"), QStringLiteral("第5行"),
                                           QStringLiteral("第6行"), QStringLiteral("第7行")}));
    // An expired card was still stopped, so the bad rules did not end the run.
    EXPECT_EQ(r.expired, 1);
    // The same cards as in a run with the two sound rules alone: the skipped rows changed nothing
    // and the sound ones still applied.
    EXPECT_EQ(d.cards(), cardsWith(QStringLiteral("150 150")));

    // The window names them and still closes at the end of the run.
    d.hub.exec(QStringLiteral("update P_VIP set VIPStatus = '正常使用' where P_VIP = 'A01'"));
    // The window is given no settlement to set a clock on, so the time comes from golPub(). A01
    // was put back in use above so that its status shows whether the window really ran a
    // settlement.
    golPub().Now = [] { return RunTime; };
    TFrmBaseVIPCalc w;
    w.show();
    d.desk.messages.clear();
    w.RunSettlement();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(d.desk.messages, QStringList{DeskFolder::text(QStringLiteral("2173"))
                                           + QStringLiteral("（第3行、第4行、第5行、第6行、第7行）")});
    EXPECT_EQ(d.query(QStringLiteral("select VIPStatus from P_VIP where P_VIP = 'A01'")), QStringLiteral("停止使用"));
}

// A08 with 500 points and A10 with 600 reach both thresholds at the same factor, so the row stored
// first, 金卡, decides. A07 with 100 reaches only 银卡, and A06 with 99.5 reaches neither.
TEST(Settlement, RulesWithEqualFactorsRunAndTheFirstInStoredOrderWins)
{
    SettleDesk d;
    d.hub.exec(QStringLiteral("delete from P_VIPUpgrade; insert into P_VIPUpgrade (RecordTotal, VIPType, VIPClass, Discount) "
                              "values (400, '金卡类', '金卡', 0.8), (100, '银卡类', '银卡', 0.8)"));
    ClientDataSet rules(DM().SocketCon, QStringLiteral("DPSQL"));
    rules.open(QStringLiteral("select * from P_VIPUpgrade"));
    // An empty result means no refusal: the check accepts equal factors too.
    EXPECT_FALSE(VIPUpgradeRules::CheckRules(VIPUpgradeRules::FromDataSet(rules)));
    const TVIPSettlement::Result r = d.run(0);
    EXPECT_TRUE(r.skippedRules.isEmpty());
    EXPECT_EQ(r.expired, 1);
    EXPECT_EQ(d.query(QStringLiteral("select group_concat(P_VIP || ' ' || VIPType || ' ' || printf('%.2f', Discount), ',') "
                                     "from (select * from P_VIP where P_VIP in ('A06', 'A07', 'A08', 'A10') order by P_VIP)")),
              QStringLiteral("A06 积分卡 1.00,A07 银卡类 0.80,A08 金卡类 0.80,A10 金卡类 0.80"));
}

// A08 still moves to 金卡 at 500 points, and its stopped status stays as it was.
TEST(Settlement, StatusAndUpgradeFlagDoNotKeepACardFromARule)
{
    SettleDesk d;
    d.hub.exec(QStringLiteral("update P_VIP set VIPStatus = '停止使用', VIPUpgrad = '不升级' where P_VIP = 'A08'"));
    d.run(0);
    EXPECT_EQ(d.query(QStringLiteral("select VIPStatus || ' ' || VIPType || ' ' || VIPClass || ' ' || printf('%.2f', Discount) "
                                     "from P_VIP where P_VIP = 'A08'")),
              QStringLiteral("停止使用 金卡类 金卡 0.80"));
}

TEST(LevelRules, Checks)
{
    // Builds one rule. An empty optional leaves the field unset, which keeps a missing value apart
    // from a genuine 0; row is the number that the messages name.
    auto rule = [](std::optional<double> total, const char* type, const char* cls, std::optional<double> factor, int row) {
        TVIPUpgradeRule r;
        if (total)
            r.RecordTotal = Currency::fromDouble(*total);
        r.VIPType = QString::fromUtf8(type);
        r.VIPClass = QString::fromUtf8(cls);
        if (factor)
            r.Discount = Currency::fromDouble(*factor);
        r.row = row;
        return r;
    };
    // Missing values, in the window's order.
    EXPECT_EQ(VIPUpgradeRules::MissingValue(rule({}, "", "", {}, 1)), QStringLiteral("2047"));
    // Each call fills one field more and expects the id of the next one missing, so only the first
    // gap is reported. A complete rule gives an empty id.
    EXPECT_EQ(VIPUpgradeRules::MissingValue(rule(100, "", "", {}, 1)), QStringLiteral("2048"));
    EXPECT_EQ(VIPUpgradeRules::MissingValue(rule(100, "银卡类", "", {}, 1)), QStringLiteral("2049"));
    EXPECT_EQ(VIPUpgradeRules::MissingValue(rule(100, "银卡类", "银卡", {}, 1)), QStringLiteral("2050"));
    EXPECT_EQ(VIPUpgradeRules::MissingValue(rule(100, "银卡类", "银卡", 0.9, 1)), QString());

    // An empty id means the rules are accepted. 2170 is a factor outside 0 to 1, 2171 one
    // threshold with two factors, 2172 a higher threshold with a higher factor. For 2172 the row
    // with the lower threshold is named first, whatever the stored order: 500 in row 1 and 100 in
    // row 2 gives 第2行、第1行.
    struct Case {
        const char* name;
        std::vector<TVIPUpgradeRule> rules;
        QString id;
        QString detail;
    } cases[] = {
        {"sound", {rule(500, "金", "金", 0.8, 1), rule(100, "银", "银", 0.9, 2), rule(0, "普", "普", 1, 3)}, {}, {}},
        {"zero factor: free, as the card editor allows", {rule(100, "银", "银", 0, 1)}, {}, {}},
        {"negative factor", {rule(100, "银", "银", -0.5, 1)}, QStringLiteral("2170"), QStringLiteral("第1行")},
        {"factor above 1", {rule(100, "银", "银", 0.9, 1), rule(200, "金", "金", 1.0001, 2)}, QStringLiteral("2170"),
         QStringLiteral("第2行")},
        {"same threshold", {rule(100, "银", "银", 0.9, 1), rule(100, "金", "金", 0.8, 2)}, QStringLiteral("2171"),
         QStringLiteral("第1行、第2行")},
        {"higher threshold, same factor", {rule(500, "金", "金", 0.9, 1), rule(100, "银", "银", 0.9, 2)}, {}, {}},
        {"same threshold, same factor", {rule(100, "银", "银", 0.9, 1), rule(100, "金", "金", 0.9, 2)}, {}, {}},
        {"higher threshold, higher factor, stored first", {rule(500, "金", "金", 0.95, 1), rule(100, "银", "银", 0.9, 2)},
         QStringLiteral("2172"), QStringLiteral("第2行、第1行")},
        {"higher threshold, higher factor", {rule(100, "银", "银", 0.8, 1), rule(500, "金", "金", 0.9, 2)},
         QStringLiteral("2172"), QStringLiteral("第1行、第2行")},
        {"incomplete rows left to the row check", {rule({}, "", "", 0, 1), rule(100, "银", "银", 0.9, 2)}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = VIPUpgradeRules::CheckRules(c.rules);
        EXPECT_EQ(refusal ? refusal->id : QString(), c.id);
        EXPECT_EQ(refusal ? refusal->detail : QString(), c.detail);
    }
}

TEST(SettlementWindow, RunsByHandShowsTheStepsAndClosesAtItsEnd)
{
    SettleDesk d;
    golPub().Now = [] { return RunTime; };
    golPub().VIPRule = ruleOfMode(1);
    TFrmBaseVIPCalc w;
    QStringList steps;
    // The close button during the run waits for its end.
    bool closedDuringRun = false;
    // exec() blocks, so the clicks are queued beforehand. The outer timer fires once the window's
    // event loop runs, queues the click on close and then starts the run. The inner one can find
    // the run active only if the run itself lets events through.
    QTimer::singleShot(0, &w, [&] {
        QTimer::singleShot(0, &w, [&] {
            closedDuringRun = w.Running();
            w.btnClose->click();
        });
        w.btnOK->click();
    });
    // Notes the step label whenever the gauge moves and keeps one entry per change of text.
    QObject::connect(w.Gauge1, &QProgressBar::valueChanged, &w, [&] {
        if (steps.isEmpty() || steps.last() != w.Label1->text())
            steps << w.Label1->text();
    });
    // The early click on close did not cancel anything: the window ends as accepted, with all
    // three referrals paid.
    EXPECT_EQ(w.exec(), QDialog::Accepted);
    EXPECT_TRUE(closedDuringRun);
    EXPECT_FALSE(w.btnOK->isEnabled());
    EXPECT_EQ(w.LastResult().referralsPaid, 3);
    EXPECT_TRUE(steps.contains(QStringLiteral("第5步：计算介绍会员积分"))) << steps.join(QLatin1Char('|')).toStdString();
    // Four referred members over one step: B02, B04 (no referrer card), B05, B06.
    EXPECT_EQ(w.Label2->text(), QStringLiteral("已处理 4 / 4"));
}

TEST(SettlementWindow, RunAtCloseNeedsTheRight)
{
    SettleDesk d;
    golPub().Now = [] { return RunTime; };
    golPub().VIPRule = ruleOfMode(0);
    golPub().UserAutID = 77;
    TFrmMain main;
    // The desk's hook as the program installs it.
    DeskHooks::resetAll();
    DeskLevels::install();
    ASSERT_TRUE(DeskHooks::closeCalcRunner());
    // Hooks and the module registry are global, so they are cleared by a destructor, however the
    // rest of the test ends. Being declared last, it runs before the main window and the desk go.
    struct Reset {
        ~Reset() { DeskHooks::resetAll(); ModuleRegistry::clear(); }
    } reset;
    EXPECT_NE(ModuleRegistry::opener(2006), nullptr);
    EXPECT_NE(ModuleRegistry::opener(2007), nullptr);

    // User 77 is the one set in golPub() above. With the right switched off the desk shows message
    // 0011, and no stopped card proves that the run never began.
    d.hub.exec(QStringLiteral("insert into B_UserRight (UserAut_ID, MTag, isUse) values (77, '2007', 0)"));
    DeskHooks::closeCalcRunner()(main, 2007);
    EXPECT_TRUE(d.desk.shown(QStringLiteral("0011")));
    EXPECT_EQ(d.query(QStringLiteral("select count(*) from P_VIP where VIPStatus = '停止使用'")), QStringLiteral("0"));

    d.hub.exec(QStringLiteral("update B_UserRight set isUse = 1 where UserAut_ID = 77"));
    DeskHooks::closeCalcRunner()(main, 2007);   // AutoRun: no click, the window closes itself
    // A01, A03 and A04.
    EXPECT_EQ(d.query(QStringLiteral("select count(*) from P_VIP where VIPStatus = '停止使用'")), QStringLiteral("3"));
}

// Cards are stopped only when the option is on and the user confirms leaving; either one missing
// leaves the count at 0.
TEST(SettlementWindow, ProgramCloseRunsItOnlyWithTheOption)
{
    struct Case {
        const char* option;
        bool confirm;       // answer to "确定要退出系统吗？"
        const char* stopped;
    } cases[] = {{"true", true, "3"}, {"false", true, "0"}, {"true", false, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + (c.confirm ? " yes" : " no"));
        SettleDesk d;
        golPub().Now = [] { return RunTime; };
        golPub().VIPRule = ruleOfMode(0);
        golPub().WriteIni(QStringLiteral("VIPOPT.ini"), QStringLiteral("VIPSet"), QStringLiteral("bCloseCalc"),
                          QString::fromLatin1(c.option));
        d.desk.answer = [&](const QString&) { return c.confirm; };
        DeskHooks::resetAll();
        DeskLevels::install();
        {
            // The inner block destroys the main window before the hooks are reset. close() returns
            // false when the window refuses to close, so its result must equal the user's answer.
            TFrmMain main;
            main.show();
            EXPECT_EQ(main.close(), c.confirm);
        }
        DeskHooks::resetAll();
        ModuleRegistry::clear();
        EXPECT_EQ(d.query(QStringLiteral("select count(*) from P_VIP where VIPStatus = '停止使用'")),
                  QString::fromLatin1(c.stopped));
    }
}
