// Batch card creation: the numbering as a table (texts to avoid, a prefix
// that holds one, the width of the card number column, numbers already used
// inside the run), the save of a run over a real memberhub (cards and
// initial-money movements in one transaction, a number taken meanwhile
// refuses the whole run), two desks creating overlapping runs at once, and
// the window driven offscreen.
#include "members/FrmBaseVIPCreate.h"
#include "members/VIPCardBatch.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "DataBinding.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "support/BillNumbers.h"
#include "support/HubFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

using namespace VIPCardBatch;

namespace {

// One row of the table. An empty refusal means the run must succeed and equal expected. Otherwise
// the refusal is compared as a whole message id or searched for inside the refusal text, so "2037"
// and "前缀" can share one field.
struct NumberingCase {
    const char* name;
    Numbering numbering;
    QStringList used;         // numbers the account set already holds
    QStringList expected;     // the run; empty when refused
    QString refusal;          // message id or a part of the refusal text
};

// The avoided texts default to 4 and 7 but count only when skip is true. Prefix A4 with skip off
// still gives A41 and A42, while the same prefix with skip on is refused.
Numbering numbering(const char* prefix, const char* start, int count, bool skip = false, const char* a1 = "4",
                    const char* a2 = "7")
{
    Numbering n;
    n.prefix = QString::fromUtf8(prefix);
    n.start = QString::fromUtf8(start);
    n.count = count;
    n.skip = skip;
    n.avoid1 = QString::fromUtf8(a1);
    n.avoid2 = QString::fromUtf8(a2);
    return n;
}

// Eighteen characters leave room for two digits: 18 + 90 makes 20 characters and is accepted, 18 +
// 100 makes 21 and is refused. The width cases below all turn on this boundary.
const QString Prefix18 = QStringLiteral("ABCDEFGHIJKLMNOPQR");

// Numbers keep the zero padding of the start and grow wider only when they must. With 4 and 7
// avoided, 0040 to 0049 all hold a 4, so the run from 0040 begins at 0050. The texts are searched
// in prefix and number joined: prefix 1 with 30 to 39 reads 130 to 139, each holding 13, so the
// first number given is 140.
std::vector<NumberingCase> numberingCases()
{
    // The start 400000000000 has a hundred billion numbers with a leading 4 ahead of it, so a
    // generator that steps one by one would never finish this row. In the row with 98 already
    // used, the two numbers wanted become 99 and 100, and the third digit breaks the width
    // although the run looked short enough at first.
    return {
        {"UsedNumbersAreSkipped", numbering("VIP", "0098", 3), {"VIP0098", "vip0100"}, {"VIP0099", "VIP0101", "VIP0102"}, {}},
        {"NumbersGrowWiderThanTheStart", numbering("", "98", 3), {}, {"98", "99", "100"}, {}},
        {"DefaultTextsAreAvoided", numbering("", "0040", 2, true), {}, {"0050", "0051"}, {}},
        {"AvoidFourOnly", numbering("", "1", 5, true, "4", ""), {}, {"1", "2", "3", "5", "6"}, {}},
        {"AvoidedRunsAreJumpedAtOnce", numbering("", "400000000000", 2, true, "4", ""), {},
         {"500000000000", "500000000001"}, {}},
        {"AvoidedTextAcrossPrefixAndNumber", numbering("1", "30", 2, true, "13", ""), {}, {"140", "141"}, {}},
        {"EmptyAvoidTextsMatchNothing", numbering("", "40", 2, true, "", ""), {}, {"40", "41"}, {}},
        {"PrefixWithAvoidedTextWithoutSkip", numbering("A4", "1", 2), {}, {"A41", "A42"}, {}},
        {"PrefixHoldingAnAvoidedTextIsRefused", numbering("A4", "1", 2, true), {}, {}, "前缀"},
        {"LettersAvoidedInThePrefixToo", numbering("vip", "1", 2, true, "P", ""), {}, {}, "前缀"},
        {"NumbersFittingTheColumn", numbering(Prefix18.toLatin1().constData(), "90", 3), {},
         {Prefix18 + "90", Prefix18 + "91", Prefix18 + "92"}, {}},
        {"CountBeyondTheColumnWidthIsRefused", numbering(Prefix18.toLatin1().constData(), "98", 3), {}, {}, "长度"},
        {"StartWiderThanTheColumnIsRefused", numbering(Prefix18.toLatin1().constData(), "123", 1), {}, {}, "长度"},
        {"AvoidedStartMovesOn", numbering("", "1", 1, true, "1", "0"), {}, {"2"}, {}},
        {"UsedNumbersPushingPastTheWidthAreRefused", numbering(Prefix18.toLatin1().constData(), "98", 2),
         {Prefix18 + "98"}, {}, "长度"},
        {"StartTooLarge", numbering("", "1234567890123456789", 1), {}, {}, "太大"},
        {"StartNotDigits", numbering("", "12a", 1), {}, {}, "数字"},
        {"StartEmpty", numbering("VIP", "", 3), {}, {}, "2037"},
        {"CountZero", numbering("VIP", "1", 0), {}, {}, "2040"},
    };
}

class Numberings : public ::testing::TestWithParam<NumberingCase> {};

} // namespace

TEST_P(Numberings, GiveTheRunOrTheRefusal)
{
    const NumberingCase& c = GetParam();
    QSet<QString> used;
    for (const QString& u : c.used)
        used.insert(u.toLower());
    int lookups = 0;
    // The lookup receives candidate numbers in bulk and answers with the used ones in lower case.
    // Both sides are lowered here, so the table's "vip0100" blocks VIP0100.
    const Generated g = generate(c.numbering, [&](const QStringList& numbers) {
        ++lookups;
        QSet<QString> hit;
        for (const QString& n : numbers)
            if (used.contains(n.toLower()))
                hit.insert(n.toLower());
        return hit;
    });
    if (c.refusal.isEmpty()) {
        // The streamed text is evaluated only when the assertion fails, that is, when a refusal
        // exists to be read.
        ASSERT_FALSE(g.refusal) << g.refusal->text.toStdString();
        EXPECT_EQ(g.numbers, c.expected);
    } else {
        ASSERT_TRUE(g.refusal);
        EXPECT_TRUE(g.refusal->messageId == c.refusal || g.refusal->text.contains(c.refusal))
            << g.refusal->messageId.toStdString() << " " << g.refusal->text.toStdString();
        // A refusal comes with no partial run, so a caller cannot append half of the numbers by
        // mistake.
        EXPECT_TRUE(g.numbers.isEmpty());
    }
}

// The case names become part of the gtest names, so they must be unique and hold only ASCII
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Numberings, ::testing::ValuesIn(numberingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VIPCardBatchChecks, RefusedRunsNeverAskTheServer)
{
    int lookups = 0;
    const UsedLookup count = [&](const QStringList&) {
        ++lookups;
        return QSet<QString>();
    };
    // These three can be refused from the input alone: the prefix holds a 4, counting three from
    // 98 reaches 100 and so 21 characters, and twenty nines exceed even an unsigned 64-bit number.
    // The case where used numbers push the run too wide is not among them, since it needs the
    // lookup.
    for (const Numbering& n : {numbering("A4", "1", 2, true), numbering(Prefix18.toLatin1().constData(), "98", 3),
                               numbering("", "99999999999999999999", 1)})
        EXPECT_TRUE(generate(n, count).refusal);
    EXPECT_EQ(lookups, 0);
    // A large run asks in bulk, not once per number.
    EXPECT_EQ(generate(numbering("B", "1", 10000), count).numbers.size(), 10000);
    // The counter is still 0 from the check above, so 10000 numbers in at most 20 calls means at
    // least 500 numbers a call on average.
    EXPECT_LE(lookups, 20);

    // The settings are filled in one at a time, so each check shows which missing value is
    // reported next: the kind first, then the class, then the end date once expires is set.
    CardSettings s;
    EXPECT_EQ(checkSettings(s)->messageId, "2038");
    s.kind = "储值卡";
    EXPECT_EQ(checkSettings(s)->messageId, "2039");
    s.vipClass = "普通会员";
    EXPECT_FALSE(checkSettings(s));
    s.expires = true;
    ASSERT_TRUE(checkSettings(s));
    EXPECT_TRUE(checkSettings(s)->text.contains("截止日期"));
    s.endDate = QDate(2027, 12, 31);
    EXPECT_FALSE(checkSettings(s));
    // The factor keeps the card editor's limits.
    for (const char* factor : {"-0.0001", "1.0001", "5", "99999999"}) {
        // The first two factors lie one ten-thousandth outside the range 0 to 1. Everything else
        // in s is valid by now, so only the factor can cause the refusal.
        s.discount = *Currency::parse(QString::fromLatin1(factor));
        ASSERT_TRUE(checkSettings(s)) << factor;
        EXPECT_EQ(checkSettings(s)->messageId, "2170") << factor;
    }
    // Both ends of the range are allowed: 0 and 1 pass as well as the values between them.
    for (const char* factor : {"0", "0.85", "1"}) {
        s.discount = *Currency::parse(QString::fromLatin1(factor));
        EXPECT_FALSE(checkSettings(s)) << factor;
    }
}

namespace {

// Each test gets a new fixture object and with it its own hub, which is why the tests can compare
// total row counts in P_VIP and P_VIPMoney.
class CardRunHub : public ::testing::Test {
protected:
    CardRunHub()
    {
        // The hub has to be running before its port is handed to the desk.
        hub.start();
        desk.connect(hub.port());
        golPub().UserName = QStringLiteral("张三");
        golPub().BranchID = QStringLiteral("总店");
    }
    // Reads the hub's database file directly instead of asking through the desk's connection, so
    // the checks see what was really stored and not what a dataset holds in memory.
    Value scalar(const QString& sql)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql);
    }
    std::unique_ptr<RemoteConnection> connection() { return openOtherDesk(hub.port()); }
    // save() takes a function that returns as many bill numbers as it is asked for. Runs saved in
    // the same test use different tags to keep their bill numbers apart.
    static std::function<QStringList(int)> bills(const QString& tag) { return numberedBills(tag); }
    // The condition 1<>1 matches no row but still delivers the columns. Everything appended
    // afterwards is therefore a new card, and changeCount() equals the number of unsaved cards.
    std::unique_ptr<ClientDataSet> emptyCards(RemoteConnection& c)
    {
        auto ds = std::make_unique<ClientDataSet>(c, QStringLiteral("DPSQL1"));
        ds->open(QStringLiteral("select * from P_VIP where 1<>1"));
        return ds;
    }
    // Members are destroyed in reverse order, so the desk goes before the hub it is connected to.
    // Keep hub declared first.
    HubServer hub;
    DeskFolder desk;
};

} // namespace

TEST_F(CardRunHub, StoredValueRunSavesCardsAndMovementsTogether)
{
    // S0002 is taken beforehand, so a run of three from 0001 has to leave a gap: S0001, S0003,
    // S0004.
    hub.exec("insert into P_VIP (P_VIP) values ('S0002')");
    CardSettings s;
    s.kind = "储值卡";
    s.vipClass = "普通会员";
    s.money = Currency::fromInt(50);
    s.discount = Currency::fromDouble(0.85);
    s.branch = "总店";
    const Generated g = generate(numbering("S", "0001", 3), [](const QStringList& n) {
        return usedOnServer(DM().SocketCon, n);
    });
    ASSERT_EQ(g.numbers, (QStringList{"S0001", "S0003", "S0004"}));
    auto cards = emptyCards(DM().SocketCon);
    appendCards(*cards, g.numbers, s);
    const SaveResult r = save(DM().SocketCon, *cards, "张三", bills("M"));
    ASSERT_TRUE(r.saved) << r.reason.toStdString();
    EXPECT_EQ(r.movements, 3);
    // A successful save leaves no pending changes; saving the same dataset again has nothing to
    // insert.
    EXPECT_EQ(cards->changeCount(), 0);

    EXPECT_EQ(scalar("select count(*) from P_VIP where VIPMoney = 50 and VIPType = '储值卡' and Discount = 0.85 "
                     "and VIPStatus = '正常使用' and VIPUpgrad = '不升级' and EFD = '总店' and EndDate is null "
                     "and JoinDate is null and isXQ = 0")
                  .toInt(),
              3);
    // The movement carries the 50 in P_Money and SJMoney while its own VIPMoney stays 0, unlike
    // the card row, where VIPMoney is 50. The coalesce accepts both null and 0 in the two columns
    // it wraps.
    EXPECT_EQ(scalar("select count(*) from P_VIPMoney where P_Money = 50 and SJMoney = 50 and VIPMoney = 0 "
                     "and PAut_ID = 0 and PRemark = '制卡初始金额' and Operator = '张三' and EFD = '总店' "
                     "and coalesce(BCAut_ID, 0) = 0 and coalesce(TotalMoney, 0) = 0 and P_VIP in ('S0001', 'S0003', 'S0004')")
                  .toInt(),
              3);

    // Other kinds: no balance, no movement; an end date when one is given.
    s.kind = "计次卡";
    // The same settings object is reused, so the 50 from the first run must be cleared before the
    // times are set.
    s.money = Currency();
    s.times = Currency::fromInt(10);
    s.expires = true;
    s.endDate = QDate(2027, 6, 30);
    auto more = emptyCards(DM().SocketCon);
    appendCards(*more, {"T1", "T2"}, s);
    ASSERT_TRUE(save(DM().SocketCon, *more, "张三", bills("N")).saved);
    EXPECT_EQ(scalar("select count(*) from P_VIP where P_VIP in ('T1','T2') and VIPMoney = 0 and VIPTimes = 10 "
                     "and isXQ = 1 and EndDate = '2027-06-30 00:00:00'")
                  .toInt(),
              2);
    // Still the three movements of the first run: the two cards without initial money added none.
    EXPECT_EQ(scalar("select count(*) from P_VIPMoney").toInt(), 3);
}

TEST_F(CardRunHub, NumberTakenMeanwhileRefusesTheWholeRun)
{
    CardSettings s;
    s.kind = "储值卡";
    s.vipClass = "普通会员";
    s.money = Currency::fromInt(20);
    const Generated g = generate(numbering("R", "1", 600), [](const QStringList& n) {
        return usedOnServer(DM().SocketCon, n);
    });
    ASSERT_EQ(g.numbers.size(), 600);
    auto cards = emptyCards(DM().SocketCon);
    appendCards(*cards, g.numbers, s);
    // Another desk saves R550 between generating and saving (the second check chunk).
    hub.exec("insert into P_VIP (P_VIP) values ('r550')");
    // The stored number is lower case and the run's is upper case, so the check on saving must
    // ignore case as well. One clash among 600 leaves only the other desk's row in P_VIP, and the
    // 600 cards stay pending in the dataset.
    const SaveResult r = save(DM().SocketCon, *cards, "张三", bills("M"));
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.usedNumber.toUpper(), "R550");
    EXPECT_EQ(scalar("select count(*) from P_VIP").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from P_VIPMoney").toInt(), 0);
    EXPECT_EQ(cards->changeCount(), 600);

    // A failure of the movements undoes the cards too.
    cards->setRecNo(cards->recordCount() - 1);
    cards->deleteRecord();
    auto other = emptyCards(DM().SocketCon);
    appendCards(*other, {"Q1"}, s);
    // Q1 itself is free, so the failure comes from the movements, after the cards have passed the
    // number check. Finding no Q1 afterwards shows that cards and movements share one transaction.
    const SaveResult bad = save(DM().SocketCon, *other, "张三", [](int n) {
        return QStringList(n, QString(300, u'X'));  // wider than the bill number column
    });
    EXPECT_FALSE(bad.saved);
    EXPECT_FALSE(bad.reason.isEmpty());
    EXPECT_EQ(scalar("select count(*) from P_VIP where P_VIP = 'Q1'").toInt(), 0);
}

TEST_F(CardRunHub, TwoDesksCreatingOverlappingRunsNeverShareANumber)
{
    constexpr int Count = 300;
    CardSettings s;
    s.kind = "储值卡";
    s.vipClass = "普通会员";
    s.money = Currency::fromInt(10);
    QStringList saved[2];
    int refusals[2] = {0, 0};
    std::unique_ptr<QThread> desks[2];
    const quint16 port = hub.port();
    for (int d = 0; d < 2; ++d) {
        // d is captured by value because the loop changes it, the rest by reference. Each thread
        // opens its own connection and writes only its own element of saved and refusals, so no
        // lock is needed; s is not changed once the threads run.
        desks[d].reset(QThread::create([&, d] {
            RemoteConnection c;
            c.setHost(QStringLiteral("127.0.0.1"));
            c.setPort(port);
            c.setKey(HubServer::Key);
            c.open();
            // Each desk retries with a fresh run until its run is saved.
            for (int attempt = 0; attempt < 20 && saved[d].isEmpty(); ++attempt) {
                // Both desks ask for 300 numbers from D0001 and may be given the same ones. The
                // desk that saves second is refused, generates again, now finds D0001 to D0300
                // used and moves on to D0301 to D0600.
                const Generated g = generate(numbering("D", "0001", Count),
                                             [&](const QStringList& n) { return usedOnServer(c, n); });
                ClientDataSet cards(c, QStringLiteral("DPSQL1"));
                cards.open(QStringLiteral("select * from P_VIP where 1<>1"));
                appendCards(cards, g.numbers, s);
                const SaveResult r = save(c, cards, QStringLiteral("desk%1").arg(d), bills(QStringLiteral("B%1-").arg(d)));
                if (r.saved)
                    saved[d] = g.numbers;
                else
                    ++refusals[d];
            }
        }));
    }
    // Started only after both threads exist, so that the two runs really overlap.
    for (auto& t : desks)
        t->start();
    for (auto& t : desks)
        t->wait();
    // A desk that used up its 20 attempts leaves its list empty and fails here. The lists may be
    // read only after both waits.
    ASSERT_EQ(saved[0].size(), Count);
    ASSERT_EQ(saved[1].size(), Count);
    EXPECT_EQ(scalar("select count(*) from P_VIP").toInt(), 2 * Count);
    EXPECT_EQ(scalar("select count(distinct P_VIP) from P_VIP").toInt(), 2 * Count);
    EXPECT_EQ(scalar("select count(*) from P_VIPMoney").toInt(), 2 * Count);
    EXPECT_EQ(scalar("select count(*) from (select P_VIP from P_VIP group by P_VIP having count(*) > 1)").toInt(), 0);
}

TEST_F(CardRunHub, WindowGeneratesRemovesAndSaves)
{
    // With 0098 and 0100 taken, four numbers from 0098 become VIP0099, VIP0101, VIP0102 and
    // VIP0103.
    hub.exec("insert into P_VIP (P_VIP) values ('VIP0098'), ('VIP0100')");
    TFrmBaseVIPCreate w;
    w.show();
    ASSERT_GT(w.bsSkinComboBox1->count(), 0);
    EXPECT_EQ(w.bsSkinComboBox1->currentText(), "储值卡");
    // The initial money can be entered only for the stored-value kind; switching to the times kind
    // disables the field.
    EXPECT_TRUE(w.bsSkinNumericEdit2->isEnabled());
    w.bsSkinComboBox1->setCurrentText("计次卡");
    EXPECT_FALSE(w.bsSkinNumericEdit2->isEnabled());
    w.bsSkinComboBox1->setCurrentText("储值卡");

    // OK with nothing generated closes and writes nothing.
    w.bsSkinButton1->click();
    EXPECT_FALSE(w.isVisible());
    w.show();
    w.bsSkinNumericEdit2->setValue(50);

    w.bsSkinSpeedButton1->click();
    EXPECT_TRUE(desk.shown("2037"));
    w.bsSkinEdit1->setText("VIP");
    w.bsSkinEdit2->setText("0098");
    w.bsSkinSpinEdit1->setValue(4);
    // Expiry switched on without a date must stop the run before any row is added. It is switched
    // off again below so that the next click can generate.
    w.bsSkinCheckRadioBox1->setChecked(true);
    w.bsSkinSpeedButton1->click();
    EXPECT_EQ(w.TCD().recordCount(), 0);
    ASSERT_FALSE(desk.messages.isEmpty());
    EXPECT_TRUE(desk.messages.back().contains("截止日期"));
    w.bsSkinCheckRadioBox1->setChecked(false);

    w.bsSkinSpeedButton1->click();
    ASSERT_EQ(w.TCD().recordCount(), 4);
    EXPECT_EQ(w.TCD().value(0, "P_VIP").toString(), "VIP0099");
    EXPECT_EQ(w.TCD().value(3, "P_VIP").toString(), "VIP0103");
    EXPECT_EQ(w.TCD().fieldIndex("VIPPWD"), -1);
    // Removes VIP0099, so the save must write the remaining three cards and exactly three
    // movements.
    w.sptDelete->click();  // the first row
    ASSERT_EQ(w.TCD().recordCount(), 3);
    w.bsSkinButton1->click();
    EXPECT_TRUE(desk.shown("1029"));
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(scalar("select count(*) from P_VIP where P_VIP in ('VIP0101','VIP0102','VIP0103') and VIPMoney = 50").toInt(), 3);
    EXPECT_EQ(scalar("select count(*) from P_VIPMoney where PRemark = '制卡初始金额'").toInt(), 3);
    // Three different PYID values: each movement has its own bill number.
    EXPECT_EQ(scalar("select count(distinct PYID) from P_VIPMoney").toInt(), 3);
}

TEST_F(CardRunHub, DiscountTypedAboveOneIsNotTaken)
{
    TFrmBaseVIPCreate w;
    w.show();
    QApplication::setActiveWindow(&w);
    w.bsSkinNumericEdit1->setFocus();
    w.bsSkinNumericEdit1->selectAll();
    // The 5 is typed as key presses to the widget holding the focus, which is how an operator
    // enters it, and replaces the selected content. Setting the value from code would bypass the
    // keyboard input this test is about.
    QTest::keyClicks(QApplication::focusWidget(), "5");
    w.bsSkinEdit1->setText("VIP");
    w.bsSkinEdit2->setText("0500");
    w.bsSkinSpinEdit1->setValue(1);
    w.bsSkinSpeedButton1->click();
    ASSERT_EQ(w.TCD().recordCount(), 1);
    // The test does not fix which factor remains, only that the generated card's lies between 0
    // and 1; Currency::Scale units make 1.
    const Currency factor = w.TCD().value(0, "Discount").toCurrency();
    EXPECT_GE(factor.units(), 0);
    EXPECT_LE(factor.units(), Currency::Scale);
}
