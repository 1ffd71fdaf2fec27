// Points spent on a gift or on money credited to the balance: the exchange
// row and the card's change in one transaction that spends only points the
// card still holds, so two desks cannot spend the same points twice.
#include "MemberSupport.h"

#include "ClientDataSet.h"
#include "RemoteConnection.h"
#include "members/FrmBaseVIPDHRecord.h"
#include "MoneyAttempt.h"
#include "members/VIPPoints.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// Clears first, so the keystrokes replace the old value instead of being added to it.
void type(QLineEdit* e, const QString& text)
{
    e->clear();
    QTest::keyClicks(e, text);
}

// As the operator picks an entry.
void choose(QComboBox* box, int index)
{
    // setCurrentIndex() alone doesn't emit activated(), which Qt keeps for a choice made by the
    // user, so the signal is sent by hand for the handlers connected to it.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// The parse result is dereferenced without a check, so pass only well-formed amounts. Going
// through text keeps fractions such as 33.3333 exact, with no binary rounding in the expected
// values.
Currency cur(const char* text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

} // namespace

class PointsExchange : public MemberDesk {
protected:
    // Two goods are stored so that a test can tell the chosen one from the other: G02 goes into
    // the gift exchange, G01 is picked and then given up for money.
    void SetUp() override
    {
        MemberDesk::SetUp();
        hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Unit, GType) values ('G01', '毛巾', '条', '商品')"));
        hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Unit, GType) values ('G02', '水杯', '个', '商品')"));
    }
    // A column name can't be a bound parameter, so it is pasted into the statement while the id is
    // bound. Pass only literal column names.
    Currency cardValue(std::int64_t id, const char* column)
    {
        return cell(QStringLiteral("select %1 from P_VIP where Aut_ID = ?").arg(QString::fromLatin1(column)), {Value(id)})
            .toCurrency();
    }
    // The bill number finds the row, so the caller has to read PYID from the window before it
    // loads the next exchange.
    Value rowValue(const QString& bill, const char* column)
    {
        return cell(QStringLiteral("select %1 from P_VIPDHRecord where PYID = ?").arg(QString::fromLatin1(column)),
                    {Value(bill)});
    }
};

TEST_F(PointsExchange, GiftAndMoney)
{
    // The values follow the column order: 120.5 points can be spent, 10.1 are already used and the
    // balance is 33.3333. The fractions are there to show that later sums are exact.
    const auto id = card("D0001", "VIPRecord, VIPNoRecord, VIPUseRecord, VIPMoney", "500.25, 120.5, 10.1, 33.3333");
    TFrmBaseVIPDHRecord w(nullptr, id);
    w.show();
    EXPECT_EQ(w.bsSkinDBComboBox1->currentText(), VIPPoints::GiftKind);
    EXPECT_EQ(w.PointsLimit(), Currency::fromInt(120));   // whole points only
    EXPECT_TRUE(w.bsSkinPageControl1->isTabVisible(0));
    EXPECT_FALSE(w.bsSkinPageControl1->isTabVisible(1));

    // Messages before anything is sent.
    w.bsSkinButton1->click();
    // Each refused click gets one check further: no points gives 2043, points without a gift 2044,
    // a gift without a quantity 2045. Only the fourth click saves.
    EXPECT_TRUE(shown("2043"));
    type(w.bsSkinDBNumericEdit1, QStringLiteral("999"));   // comes down to what the card holds
    // The limit is applied to the data set field, not just to the text shown, so 999 is already
    // 120 before OK is clicked.
    EXPECT_EQ(w.MoneySource.Field(QStringLiteral("P_Record")).toCurrency(), Currency::fromInt(120));
    type(w.bsSkinDBNumericEdit1, QStringLiteral("20"));
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("2044"));
    ASSERT_TRUE(w.SelectGift(QStringLiteral("G02")));
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("2045"));
    type(w.bsSkinDBNumericEdit3, QStringLiteral("2"));
    // Kept now because LoadMember() later starts an exchange under a new number.
    const QString giftBill = w.MoneySource.FieldText(QStringLiteral("PYID"));
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("1029"));
    // OK goes dead after a save, so a second click can't book the same exchange again.
    EXPECT_FALSE(w.bsSkinButton1->isEnabled());

    // VIPRecord stays as it was. The 20 points move from one column to the other: 120.5 - 20 =
    // 100.5 available and 10.1 + 20 = 30.1 used. A gift leaves the balance alone.
    EXPECT_EQ(cardValue(id, "VIPRecord"), cur("500.25"));
    EXPECT_EQ(cardValue(id, "VIPNoRecord"), cur("100.5"));
    EXPECT_EQ(cardValue(id, "VIPUseRecord"), cur("30.1"));
    EXPECT_EQ(cardValue(id, "VIPMoney"), cur("33.3333"));
    EXPECT_EQ(rowValue(giftBill, "G_ID").toString(), QStringLiteral("G02"));
    EXPECT_EQ(rowValue(giftBill, "G_Name").toString(), QStringLiteral("水杯"));
    EXPECT_EQ(rowValue(giftBill, "G_Unit").toString(), QStringLiteral("个"));
    EXPECT_EQ(rowValue(giftBill, "Amount").toCurrency(), Currency::fromInt(2));
    EXPECT_EQ(rowValue(giftBill, "SJMoney").toCurrency(), Currency());
    EXPECT_EQ(rowValue(giftBill, "TotalRecord").toCurrency(), cur("120.5"));   // available before
    EXPECT_EQ(rowValue(giftBill, "VIPMoney").toCurrency(), cur("33.3333"));
    EXPECT_EQ(rowValue(giftBill, "PRemark").toString(), VIPPoints::GiftKind);

    // Money: a gift chosen first is not stored; the balance grows exactly.
    w.LoadMember();
    // Reloading reads the card afresh: 100.5 available points give a limit of 100. It also brings
    // OK back to life, since a click on a disabled button would do nothing below.
    EXPECT_EQ(w.PointsLimit(), Currency::fromInt(100));
    ASSERT_TRUE(w.SelectGift(QStringLiteral("G01")));
    // Entry 1 is the money exchange; choosing it swaps the gift page for the amount page.
    choose(w.bsSkinDBComboBox1, 1);
    EXPECT_FALSE(w.bsSkinPageControl1->isTabVisible(0));
    EXPECT_TRUE(w.bsSkinPageControl1->isTabVisible(1));
    type(w.bsSkinDBNumericEdit1, QStringLiteral("100"));
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("2046"));
    type(w.bsSkinDBNumericEdit2, QStringLiteral("15"));
    const QString moneyBill = w.MoneySource.FieldText(QStringLiteral("PYID"));
    EXPECT_NE(moneyBill, giftBill);
    w.bsSkinButton1->click();
    // 100.5 - 100 leaves 0.5 points, 30.1 + 100 makes 130.1 used, and 33.3333 + 15 gives 48.3333,
    // with all four decimals kept.
    EXPECT_EQ(cardValue(id, "VIPNoRecord"), cur("0.5"));
    EXPECT_EQ(cardValue(id, "VIPUseRecord"), cur("130.1"));
    EXPECT_EQ(cardValue(id, "VIPMoney"), cur("48.3333"));
    EXPECT_EQ(cardValue(id, "VIPRecord"), cur("500.25"));
    // G01 was selected before the switch to money, so an empty code here proves that the gift was
    // dropped on saving.
    EXPECT_TRUE(rowValue(moneyBill, "G_ID").isNull());
    EXPECT_EQ(rowValue(moneyBill, "AG_ID").toInt(), 0);   // the column's default: no item
    EXPECT_EQ(rowValue(moneyBill, "Amount").toCurrency(), Currency());
    EXPECT_EQ(rowValue(moneyBill, "SJMoney").toCurrency(), Currency::fromInt(15));
    EXPECT_EQ(rowValue(moneyBill, "PRemark").toString(), QStringLiteral("积分换现金"));

    // Half a point left: nothing to spend, the box holds 0 and OK says so.
    w.LoadMember();
    EXPECT_EQ(w.PointsLimit(), Currency());
    type(w.bsSkinDBNumericEdit1, QStringLiteral("1"));
    EXPECT_EQ(w.MoneySource.Field(QStringLiteral("P_Record")).toCurrency(), Currency());
    // Message 2043 was already shown at the start of this test; without clearing the list the last
    // check would pass on that old entry.
    desk.messages.clear();
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("2043"));
}

// Two windows loaded with the same available points: the first spends
// them, the second is refused whole (1030), nothing spent twice.
TEST_F(PointsExchange, SecondDeskCannotSpendTheSamePoints)
{
    // Both windows read the card before either one saves, so each believes it has 100 points and
    // accepts 80. Only the save itself can notice that the second request no longer fits.
    const auto id = card("D0002", "VIPNoRecord, VIPMoney", "100, 0");
    TFrmBaseVIPDHRecord a(nullptr, id);
    TFrmBaseVIPDHRecord b(nullptr, id);
    a.show();
    b.show();
    for (TFrmBaseVIPDHRecord* w : {&a, &b}) {
        choose(w->bsSkinDBComboBox1, 1);
        type(w->bsSkinDBNumericEdit1, QStringLiteral("80"));
        type(w->bsSkinDBNumericEdit2, QStringLiteral("8"));
    }
    a.bsSkinButton1->click();
    EXPECT_TRUE(shown("1029"));
    // After the first save 20 points are left, fewer than the 80 asked for here, so this exchange
    // is refused although its window still counts on 100.
    b.bsSkinButton1->click();
    EXPECT_TRUE(shown("1030"));
    // A refusal leaves OK usable, in contrast to a successful save.
    EXPECT_TRUE(b.bsSkinButton1->isEnabled());
    // One exchange of 80 points for 8 was booked: 100 - 80 = 20 points, a balance of 0 + 8, and a
    // single record.
    EXPECT_EQ(cardValue(id, "VIPNoRecord"), Currency::fromInt(20));
    EXPECT_EQ(cardValue(id, "VIPMoney"), Currency::fromInt(8));
    EXPECT_EQ(cell("select count(*) from P_VIPDHRecord").toInt(), 1);
}

// The same on two connections at the same moment.
TEST_F(PointsExchange, TwoConnectionsRacing)
{
    const auto id = card("D0003", "VIPNoRecord, VIPUseRecord, VIPMoney", "100, 0, 0");
    const quint16 port = hub.port();
    std::atomic<int> ready{0};
    std::atomic<int> saved{0};
    std::atomic<int> failures{0};
    // Runs on its own thread with its own connection and data set; only the atomic counters, the
    // port and the card id are shared.
    auto desk = [&](int n) {
        try {
            RemoteConnection con;
            con.setPort(port);
            con.setKey(HubServer::Key);
            con.open();
            ClientDataSet row(con, QStringLiteral("DPSQL2"));
            // The condition is never true, so this fetches the columns without any rows and the
            // appended row is the only one.
            row.open(QStringLiteral("select * from P_VIPDHRecord where 1<>1"));
            row.append();
            // The numbers differ per thread, so the loser can't be turned away merely for a
            // duplicate bill number.
            row.setValue(QStringLiteral("PYID"), QStringLiteral("DH-RACE-%1").arg(n));
            row.setValue(QStringLiteral("PAut_ID"), Value(id));
            row.setValue(QStringLiteral("P_VIP"), QStringLiteral("D0003"));
            row.setValue(QStringLiteral("P_Record"), Currency::fromInt(60));
            row.setValue(QStringLiteral("SJMoney"), Currency::fromInt(6));
            // Both threads wait here until each has its row ready, which makes the two saves start
            // as close together as possible.
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            MoneyAttempt attempt;
            if (VIPPoints::SaveExchange(con, row, id, attempt).saved)
                ++saved;
        } catch (...) {
            // An exception leaving a thread function would end the whole test program, so it is
            // counted and checked after the joins.
            ++failures;
        }
    };
    std::thread t1(desk, 1), t2(desk, 2);
    t1.join();
    t2.join();
    // The losing side must get a normal result with saved false, not an exception.
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(saved.load(), 1);
    // Two exchanges of 60 would need 120 points and the card has 100, so exactly one fits
    // whichever thread wins: 40 left, 60 used, 6 credited, one record.
    EXPECT_EQ(cardValue(id, "VIPNoRecord"), Currency::fromInt(40));
    EXPECT_EQ(cardValue(id, "VIPUseRecord"), Currency::fromInt(60));
    EXPECT_EQ(cardValue(id, "VIPMoney"), Currency::fromInt(6));
    EXPECT_EQ(cell("select count(*) from P_VIPDHRecord").toInt(), 1);
}
