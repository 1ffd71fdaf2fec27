// The checkout against a real memberhub: points with stepwise rounding, the
// stored-value balance and its top-up detour, the card password, each card
// kind, package uses, one server transaction that a failure at any step
// leaves untouched, a second OK or a replayed call that books once, two desks
// on one card, and the drawer and display written only after the commit.
#include "support/HubFixture.h"
#include "support/LostReply.h"

#include "DM.h"
#include "DeskModal.h"
#include "PtyPair.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "devices/PosDevices.h"
#include "members/MemberPrompts.h"
#include "options/SysOptions.h"
#include "sales/DeskSales.h"
#include "sales/FrmBaseSaleEdit.h"
#include "sales/FrmGathReturn.h"
#include "sales/SaleBill.h"
#include "sales/SaleCheckout.h"
#include "sales/SaleHooks.h"
#include "vqemm.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace {

// The parse result is dereferenced without a check, so the text must be a valid amount. Expected
// values are written out to four decimals, the precision at which the bill and card amounts are
// compared.
Currency money(const char* text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

// Points rule shared by the tests that call Run directly: amount divided by 10. chRecordType keeps
// its default, under which a stored-value card still earns points; a test that needs type 1 sets
// it on its own copy.
SaleCheckout::Settings rule10()
{
    SaleCheckout::Settings s;
    s.pointsByAmount = true;
    s.recordMoney = 10;
    return s;
}

} // namespace

TEST(CheckoutPoints, EachProductAndQuotientRoundedHalfEven)
{
    // price, amount, discount and fl are the line's inputs; byAmount, r and ch fill
    // pointsByAmount, recordMoney and chRecordType. Traced: 25 x 2 = 50, x 0.9 = 45, / 10 = 4.5.
    // The 12.345 row shows the stepwise rounding: 12.345 x 0.85 = 10.49325 is a tie and becomes
    // 10.4932, and a third of that is 3.4977. With r = 0 the amount 25.4745 is taken undivided.
    // With byAmount off, price and discount do not count: fl 3 x quantity 2 = 6.
    struct Case {
        const char *price, *amount, *discount, *fl;
        QString kind;
        bool byAmount;
        int r, ch;
        const char* points;
    } cases[] = {
        {"25", "2", "0.9", "0", SaleCheckout::KindPoints, true, 10, 0, "4.5"},
        {"9.99", "3", "0.85", "0", SaleCheckout::KindPoints, true, 10, 0, "2.5474"},   // 2.54745: tie to even
        {"12.345", "1", "0.85", "0", SaleCheckout::KindPoints, true, 3, 0, "3.4977"},  // one final rounding: 3.4978
        {"9.99", "3", "0.85", "0", SaleCheckout::KindPoints, true, 0, 0, "25.4745"},
        {"99", "2", "0.5", "3", SaleCheckout::KindPoints, false, 10, 0, "6"},
        {"25", "2", "0.9", "0", SaleCheckout::KindStored, true, 10, 1, "0"},
        {"25", "2", "0.9", "0", SaleCheckout::KindStored, true, 10, 0, "4.5"},
        {"25", "2", "0.9", "0", SaleCheckout::KindCount, true, 10, 1, "4.5"},
    };
    // The last three rows differ in card kind and ch alone: ch 1 takes the points from a
    // stored-value card (0) but not from a counting card (4.5), and ch 0 leaves them on both.
    for (const Case& c : cases) {
        SaleCheckout::Settings s;
        s.pointsByAmount = c.byAmount;
        s.recordMoney = c.r;
        s.chRecordType = c.ch;
        EXPECT_EQ(SaleCheckout::LinePoints(money(c.price), money(c.amount), money(c.discount), money(c.fl), c.kind, s),
                  money(c.points))
            << c.price << " x " << c.amount << " x " << c.discount << " / " << c.r;
    }
}

namespace {

// Fixture for tests that drive SaleCheckout or the sale editor and then compare three things: the
// outcome returned, the messages shown, and the rows in the hub's database. Cards and goods are
// inserted through hub.exec, past the desk's own code, so a test can also change a card behind an
// open bill to play another desk.
class Checkout : public ::testing::Test {
protected:
    void SetUp() override
    {
        desk.connect(hub.port());
        TQuoletPublic& pub = golPub();
        pub.UserAutID = 1;
        pub.UserName = QStringLiteral("收银员");
        pub.ShiftAutID = 7;
        pub.ShiftUserAutID = 1;
        // G1's FLMoney of 2 matters where points by amount are off. S_Price does not decide what
        // the direct tests charge: they pass a price with the line, so G1 is also sold at 60.
        hub.exec(QStringLiteral(
            "insert into B_Goods (G_ID, G_Name, G_Unit, S_Price, FLMoney, isCH) values "
            "('G1','洗发','次',25,2,0),('G2','护理','次',9.99,1,0),('G3','烫发','次',12.345,0,0)"));
    }

    // Returns the Aut_ID of a new card in normal use. All kinds start from the same figures, which
    // the expectations build on: VIPTotal 10, VIPRecord and VIPNoRecord 1, VIPUseTimes 2. A sale
    // of 70.4745 must therefore leave VIPTotal at 80.4745. Without pwdHash the card has no
    // password.
    std::int64_t card(const QString& kind, const char* balance, const QString& pwdHash = {})
    {
        // Static, so the numbers C1, C2 and so on go on counting across tests in one process; no
        // test may rely on a particular card number.
        static int n = 0;
        const QString no = QStringLiteral("C%1").arg(++n);
        hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPStatus, Discount, VIPPWD, VIPMoney, "
                                "VIPTotal, VIPRecord, VIPNoRecord, VIPUseTimes, VIPTimes) "
                                "values ('%1', '会员', '%2', '正常使用', 1, '%3', %4, 10, 1, 1, 2, 20)")
                     .arg(no, kind, pwdHash, QString::fromLatin1(balance)));
        return cell(QStringLiteral("select Aut_ID from P_VIP where P_VIP = '%1'").arg(no)).toInt();
    }

    // Opens the hub's database file itself for each query instead of asking through a desk
    // connection. What it returns is the committed state, independent of the datasets and copies
    // the desk holds.
    Value cell(const QString& sql)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql);
    }
    // col is spliced into the statement as a column name, which cannot be a bound parameter, so
    // callers pass literals.
    Currency cardValue(std::int64_t id, const char* col)
    {
        return cell(QStringLiteral("select %1 from P_VIP where Aut_ID = %2").arg(QString::fromLatin1(col)).arg(id)).toCurrency();
    }
    // Counts bill lines, not bills: the standard two-line bill gives 2. Without a number it counts
    // the lines of all bills, which also catches a sale booked under an unexpected number.
    int lineCount(const QString& yid = {})
    {
        return cell(yid.isEmpty() ? QStringLiteral("select count(*) from D_YW")
                                  : QStringLiteral("select count(*) from D_YW where YID = '%1'").arg(yid))
            .toInt();
    }

    // The dataset comes back standing on its first row, because AddLine is handed the dataset
    // itself and not a row of it. con should be the connection of the bill that gets the line.
    static ClientDataSet goods(RemoteConnection& con, const char* gid)
    {
        ClientDataSet ds(con, QStringLiteral("DPSQL"));
        ds.open(QStringLiteral("select * from B_Goods where G_ID = ?"), {Value(QString::fromLatin1(gid))});
        ds.first();
        return ds;
    }
    static SaleBill::LineValues line(const char* price, int amount, const char* discount)
    {
        SaleBill::LineValues v;
        v.price = money(price);
        v.amount = Currency::fromInt(amount);
        v.discount = money(discount);
        return v;
    }
    // The same header, remark and phone text for all direct runs. StoredValueCardVector looks for
    // these values in the stored line, so a change here has to be made there too.
    static SaleCheckout::Stamp stamp()
    {
        return {{QDate(2026, 12, 17), 7, QStringLiteral("总店"), QStringLiteral("收银员")}, QStringLiteral("备注"),
                QStringLiteral("13800000000")};
    }

    // The vectors' bill: 25.00 x 2 x 0.90 and 9.99 x 3 x 0.85.
    std::unique_ptr<SaleBill> bill(std::int64_t cardId, const QString& no, RemoteConnection& con = DM().SocketCon,
                                   int kid = 0)
    {
        // The amounts behind most expectations: 45 + 25.4745 = 70.4745 in total, quantity 2 + 3 =
        // 5, points under rule10 4.5 + 2.5474 = 7.0474. kid is where line numbering starts; with 0
        // the lines are stored as KID 1 and 2. Tests that put several bills into one database
        // usually pass different values, so that line numbers do not clash by accident.
        auto b = std::make_unique<SaleBill>(con);
        b->OpenNew(cardId, no, kid);
        b->AddLine(goods(con, "G1"), line("25", 2, "0.9"), stamp().header);
        b->AddLine(goods(con, "G2"), line("9.99", 3, "0.85"), stamp().header);
        return b;
    }

    // A recording window side: passwords to type, payment answer, top-up action.
    struct Recorder {
        // shown collects message ids in order, so comparing the whole list also proves that no
        // other message appeared.
        QStringList shown;
        QStringList passwords;   // "" closes the prompt
        int prompts = 0, topUps = 0, payments = 0;
        bool pay = true, right = true;
        std::function<void()> onTopUp;
        SaleCheckout::Ui ui()
        {
            // The callbacks hold a pointer to this recorder, so it must outlive the Run that uses
            // them. Counters and messages add up over several runs unless the test clears them or
            // takes a new recorder.
            SaleCheckout::Ui u;
            u.message = [this](const QString& id) { shown << id; };
            // An empty entry is removed and answers like a closed prompt; an exhausted list
            // answers the same way. With {"", "abc"} the first prompt is closed and a second one
            // would get "abc", which is how a test notices an unwanted second prompt.
            u.askPassword = [this]() -> std::optional<QString> {
                ++prompts;
                if (passwords.isEmpty() || passwords.front().isEmpty()) {
                    if (!passwords.isEmpty())
                        passwords.pop_front();
                    return std::nullopt;
                }
                return passwords.takeFirst();
            };
            u.mayTopUp = [this] { return right; };
            // Does nothing to the card unless the test sets onTopUp, so by default the balance is
            // still too low when the checkout comes back from the detour.
            u.topUp = [this] {
                ++topUps;
                if (onTopUp)
                    onTopUp();
            };
            u.takePayment = [this](Currency) {
                ++payments;
                return pay;
            };
            // A constant, so that the renumbered bill can be found afterwards. It allows one
            // redraw per database: a second bill asking for a new number would get one that is in
            // use.
            u.drawBillNo = [] { return QStringLiteral("NEXT"); };
            return u;
        }
    };

    HubServer hub;
    DeskFolder desk;
};

} // namespace

TEST_F(Checkout, StoredValueCardVector)
{
    const std::int64_t id = card(SaleCheckout::KindStored, "100");
    auto b = bill(id, QStringLiteral("B1"));
    SaleCheckout c(DM().SocketCon, *b);
    Recorder rec;
    EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Saved);
    EXPECT_EQ(rec.shown, QStringList{SaleCheckout::MsgSaved});
    EXPECT_EQ(rec.prompts, 0);   // no card password, no prompt
    // From the card's starting figures: 100 - 70.4745 = 29.5255, 10 + 70.4745 = 80.4745 and 1 +
    // 7.0474 = 8.0474 for both point columns. VIPUseTimes stays at 2 because this kind pays from
    // its balance and does not count uses.
    EXPECT_EQ(cardValue(id, "VIPMoney"), money("29.5255"));
    EXPECT_EQ(cardValue(id, "VIPTotal"), money("80.4745"));
    EXPECT_EQ(cardValue(id, "VIPRecord"), money("8.0474"));
    EXPECT_EQ(cardValue(id, "VIPNoRecord"), money("8.0474"));
    EXPECT_EQ(cardValue(id, "VIPUseTimes"), money("2"));
    SqliteDb db(hub.databasePath());
    EXPECT_EQ(db.scalar("select JRecord from D_YW where YID = 'B1' and KID = 1").toCurrency(), money("4.5"));
    EXPECT_EQ(db.scalar("select JRecord from D_YW where YID = 'B1' and KID = 2").toCurrency(), money("2.5474"));
    EXPECT_EQ(db.scalar("select Total from D_YW where YID = 'B1' and KID = 2").toCurrency(), money("25.4745"));
    // One comparison for the whole header. In SQL, joining with NULL gives NULL, so a column left
    // unset fails it as well as a wrong one.
    EXPECT_EQ(db.scalar("select MRemark || '/' || DEFD || '/' || EFD || '/' || BCAut_ID || '/' || BID || '/' || YDate "
                        "from D_YW where KID = 2").toString(),
              QStringLiteral("备注/13800000000/总店/7/1/2026-12-17 00:00:00"));
    // Done: OK again books nothing.
    EXPECT_TRUE(c.done());
    EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Nothing);
    EXPECT_EQ(lineCount(), 2);
    EXPECT_EQ(cardValue(id, "VIPMoney"), money("29.5255"));
}

TEST_F(Checkout, BalanceEqualPassesBelowGoesToTopUp)
{
    // The bill is 70.4745. A balance of exactly that is enough and ends at 0; one ten-thousandth
    // less stops the sale. Without the right to top up, the second message follows the first and
    // the top-up window is not opened.
    struct Case {
        const char* balance;
        bool right;
        SaleCheckout::Outcome outcome;
        QStringList shown;
        const char* after;
    } cases[] = {
        {"70.4745", true, SaleCheckout::Outcome::Saved, {SaleCheckout::MsgSaved}, "0"},
        {"70.4744", true, SaleCheckout::Outcome::Stopped, {SaleCheckout::MsgBalanceLow}, "70.4744"},
        {"70.4744", false, SaleCheckout::Outcome::Stopped, {SaleCheckout::MsgBalanceLow, SaleCheckout::MsgNoRight}, "70.4744"},
    };
    int n = 0;
    for (const Case& k : cases) {
        const std::int64_t id = card(SaleCheckout::KindStored, k.balance);
        const QString no = QStringLiteral("E%1").arg(++n);
        // All three bills go into one database, so each gets its own number and its own range of
        // line numbers (from 10, 20 and 30).
        auto b = bill(id, no, DM().SocketCon, n * 10);
        SaleCheckout c(DM().SocketCon, *b);
        Recorder rec;
        rec.right = k.right;
        EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), k.outcome) << k.balance;
        EXPECT_EQ(rec.shown, k.shown) << k.balance;
        EXPECT_EQ(rec.topUps, k.outcome == SaleCheckout::Outcome::Stopped && k.right ? 1 : 0);
        EXPECT_EQ(cardValue(id, "VIPMoney"), money(k.after));
        EXPECT_EQ(lineCount(no), k.outcome == SaleCheckout::Outcome::Saved ? 2 : 0);
    }
}

TEST_F(Checkout, TopUpDetourReadsTheCardAgainAndOkThenPasses)
{
    const std::int64_t id = card(SaleCheckout::KindStored, "50");
    auto b = bill(id, QStringLiteral("T1"));
    SaleCheckout c(DM().SocketCon, *b);
    Recorder rec;
    rec.onTopUp = [&] { hub.exec(QStringLiteral("update P_VIP set VIPMoney = 150 where Aut_ID = %1").arg(id)); };
    // 50 does not cover 70.4745. The detour raises the balance to 150, yet this Run still ends as
    // Stopped: the operator has to press OK again, and that second Run books 150 - 70.4745 =
    // 79.5255.
    EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Stopped);
    EXPECT_EQ(rec.topUps, 1);
    // The card and every line's copy of it show the new balance.
    EXPECT_EQ(b->member().value(QStringLiteral("VIPMoney")).toCurrency(), money("150"));
    EXPECT_EQ(b->lines().value(1, QStringLiteral("VIPMoney")).toCurrency(), money("150"));
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Saved);
    EXPECT_EQ(cardValue(id, "VIPMoney"), money("79.5255"));
}

// The card password is asked once per OK: closed is 2034, wrong is 2035,
// and either stops the checkout with nothing booked; the next OK asks again.
TEST_F(Checkout, CardPasswordExactAndCaseSensitiveOneTryPerOk)
{
    // A points card with a zero balance, so that the password alone decides whether the sale goes
    // through; this kind is not checked against its balance.
    const std::int64_t id = card(SaleCheckout::KindPoints, "0", EncrypKeydll(QStringLiteral("abc")));
    auto b = bill(id, QStringLiteral("P1"));
    SaleCheckout c(DM().SocketCon, *b);
    struct Try {
        QString typed;   // "" closes the prompt
        SaleCheckout::Outcome outcome;
        QString shown;
    };
    const Try tries[] = {
        {QString(), SaleCheckout::Outcome::Stopped, SaleCheckout::MsgNoPassword},
        {QStringLiteral("ABC"), SaleCheckout::Outcome::Stopped, SaleCheckout::MsgWrongPassword},
        {QStringLiteral("abc "), SaleCheckout::Outcome::Stopped, SaleCheckout::MsgWrongPassword},
        {QStringLiteral("x"), SaleCheckout::Outcome::Stopped, SaleCheckout::MsgWrongPassword},
        {QStringLiteral("Abc"), SaleCheckout::Outcome::Stopped, SaleCheckout::MsgWrongPassword},
        {QStringLiteral("abc"), SaleCheckout::Outcome::Saved, SaleCheckout::MsgSaved},
    };
    // One checkout and one bill serve all six tries, so a refused password must leave both usable.
    // "abc " with its trailing space is refused too: the typed text is not trimmed before it is
    // compared.
    for (const Try& t : tries) {
        SCOPED_TRACE(t.typed.toStdString());
        Recorder rec;
        // A second answer would be taken only if the prompt came back.
        rec.passwords = {t.typed, QStringLiteral("abc")};
        EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), t.outcome);
        EXPECT_EQ(rec.prompts, 1);
        EXPECT_EQ(rec.shown, QStringList{t.shown});
        if (t.outcome == SaleCheckout::Outcome::Stopped) {
            EXPECT_EQ(lineCount(QStringLiteral("P1")), 0);
            EXPECT_EQ(cardValue(id, "VIPTotal"), money("10"));
            // The two lines are still in the bill and still count as unsaved changes. If a stopped
            // Run marked them as applied, the last try would have nothing left to send.
            EXPECT_EQ(b->lines().recordCount(), 2);
            EXPECT_GT(b->lines().changeCount(), 0);
        }
    }
    EXPECT_EQ(lineCount(QStringLiteral("P1")), 2);
}

// A card read without a password is not asked for one; a password set after
// the card was read is still asked for before anything is booked.
TEST_F(Checkout, APasswordSetAfterTheCardWasReadIsAskedForBeforeBooking)
{
    const std::int64_t id = card(SaleCheckout::KindPoints, "0");
    auto b = bill(id, QStringLiteral("Q1"));
    // Written after the bill has read the card, so the bill's own copy still says there is no
    // password. The prompt can come only from a check against the stored card.
    hub.exec(QStringLiteral("update P_VIP set VIPPWD = '%1' where Aut_ID = %2")
                 .arg(EncrypKeydll(QStringLiteral("abc")))
                 .arg(id));
    SaleCheckout c(DM().SocketCon, *b);
    Recorder rec;
    rec.passwords = {QString()};
    EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Stopped);
    EXPECT_EQ(rec.prompts, 1);
    EXPECT_EQ(rec.shown, QStringList{SaleCheckout::MsgNoPassword});
    EXPECT_EQ(lineCount(QStringLiteral("Q1")), 0);
    // prompts is not reset, as the second Run is judged by its messages and by the lines booked.
    rec.shown.clear();
    rec.passwords = {QStringLiteral("abc")};
    EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Saved);
    EXPECT_EQ(lineCount(QStringLiteral("Q1")), 2);

    // Without a password: saved at once, no prompt.
    const std::int64_t open = card(SaleCheckout::KindPoints, "0");
    auto b2 = bill(open, QStringLiteral("Q2"), DM().SocketCon, 10);
    SaleCheckout c2(DM().SocketCon, *b2);
    Recorder r2;
    EXPECT_EQ(c2.Run(stamp(), rule10(), r2.ui()), SaleCheckout::Outcome::Saved);
    EXPECT_EQ(r2.prompts, 0);
    EXPECT_EQ(lineCount(QStringLiteral("Q2")), 2);
}

TEST_F(Checkout, EachCardKindBooksItsOwnWay)
{
    // Five kinds in three groups. Stored value pays from the balance, 100 - 70.4745. Count and
    // annual cards add the quantity to the uses, 2 + 5 = 7, and keep their balance. Points and
    // discount cards are paid at the desk, so takePayment is called once. In the last row the
    // payment is refused, and points, uses and total must all stay as they were.
    struct Case {
        QString kind;
        bool pay;
        const char *money, *useTimes, *points;
        int payments;
        bool saved;
    } cases[] = {
        // 70.4745 total, quantity 5, points 7.0474 (CHRecordType 1: none on stored value)
        {SaleCheckout::KindStored, true, "29.5255", "2", "1", 0, true},
        {SaleCheckout::KindCount, true, "100", "7", "8.0474", 0, true},
        {SaleCheckout::KindAnnual, true, "100", "7", "8.0474", 0, true},
        {SaleCheckout::KindPoints, true, "100", "2", "8.0474", 1, true},
        {SaleCheckout::KindDiscount, true, "100", "2", "8.0474", 1, true},
        {SaleCheckout::KindPoints, false, "100", "2", "1", 1, false},
    };
    int n = 0;
    for (const Case& k : cases) {
        const std::int64_t id = card(k.kind, "100");
        const QString no = QStringLiteral("K%1").arg(++n);
        auto b = bill(id, no, DM().SocketCon, n * 10);
        SaleCheckout c(DM().SocketCon, *b);
        Recorder rec;
        rec.pay = k.pay;
        // The payment dialog option is on for all kinds, so a payment count of 0 comes from the
        // card kind and not from the setting.
        SaleCheckout::Settings s = rule10();
        s.usePaymentDialog = true;
        s.chRecordType = 1;
        EXPECT_EQ(c.Run(stamp(), s, rec.ui()) == SaleCheckout::Outcome::Saved, k.saved) << k.kind.toStdString();
        EXPECT_EQ(rec.payments, k.payments) << k.kind.toStdString();
        EXPECT_EQ(cardValue(id, "VIPMoney"), money(k.money)) << k.kind.toStdString();
        EXPECT_EQ(cardValue(id, "VIPUseTimes"), money(k.useTimes)) << k.kind.toStdString();
        EXPECT_EQ(cardValue(id, "VIPRecord"), money(k.points)) << k.kind.toStdString();
        // The amount spent is added to VIPTotal whatever the kind: 10 + 70.4745 once the bill is
        // saved, 10 if it is not.
        EXPECT_EQ(cardValue(id, "VIPTotal"), k.saved ? money("80.4745") : money("10")) << k.kind.toStdString();
    }
    // Without the option no card kind sees the change dialog.
    const std::int64_t id = card(SaleCheckout::KindPoints, "0");
    auto b = bill(id, QStringLiteral("K99"), DM().SocketCon, 99);
    SaleCheckout c(DM().SocketCon, *b);
    Recorder rec;
    EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Saved);
    EXPECT_EQ(rec.payments, 0);
}

TEST_F(Checkout, PackageUsesCountedAndNeverPastWhatWasBought)
{
    // Two package rows for the same goods, with 7 and 0 of 10 uses taken. The second is there to
    // show that the sale moves the row named by its Aut_ID and not another one for the same goods.
    const std::int64_t id = card(SaleCheckout::KindCount, "0");
    hub.exec(QStringLiteral("insert into P_VIPTimeXF (P_VIP, G_ID, G_Name, XFTime, XNum) values ('x', 'G3', '烫发', 10, 7),"
                            "('x', 'G3', '烫发', 10, 0)"));
    const std::int64_t pkg = cell("select min(Aut_ID) from P_VIPTimeXF").toInt();
    const std::int64_t other = cell("select max(Aut_ID) from P_VIPTimeXF").toInt();
    auto makeBill = [&](const QString& no, int kid) {
        auto b = std::make_unique<SaleBill>(DM().SocketCon);
        b->OpenNew(id, no, kid);
        // The package line costs nothing and takes 2 uses. The 3 is what the desk believes is
        // left: 10 bought less 7 taken.
        b->AddLine(goods(DM().SocketCon, "G3"), line("0", 2, "1"), stamp().header,
                   SaleBill::Package{pkg, QStringLiteral("G3"), money("3")});
        b->AddLine(goods(DM().SocketCon, "G1"), line("25", 1, "1"), stamp().header);
        return b;
    };
    auto b = makeBill(QStringLiteral("X1"), 0);
    SaleCheckout c(DM().SocketCon, *b);
    Recorder rec;
    EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Saved);
    EXPECT_EQ(cell(QStringLiteral("select XNum from P_VIPTimeXF where Aut_ID = %1").arg(pkg)).toInt(), 9);
    EXPECT_EQ(cell(QStringLiteral("select XNum from P_VIPTimeXF where Aut_ID = %1").arg(other)).toInt(), 0);
    // Both lines count as uses of the card, the package line as well as the ordinary one: 2 + 2 +
    // 1 = 5.
    EXPECT_EQ(cardValue(id, "VIPUseTimes"), money("5"));

    // Another desk used the package meanwhile: 9 + 2 > 10 refuses the whole bill.
    auto b2 = makeBill(QStringLiteral("X2"), 10);
    // This bill still carries the outdated 3, which would allow 2 more uses, while the stored row
    // has 1 left. The refusal therefore rests on the stored row, and it takes the ordinary G1 line
    // down with it.
    SaleCheckout c2(DM().SocketCon, *b2);
    Recorder r2;
    EXPECT_EQ(c2.Run(stamp(), rule10(), r2.ui()), SaleCheckout::Outcome::Stopped);
    EXPECT_EQ(r2.shown, QStringList{SaleCheckout::MsgSaveFailed});
    EXPECT_EQ(cell(QStringLiteral("select XNum from P_VIPTimeXF where Aut_ID = %1").arg(pkg)).toInt(), 9);
    EXPECT_EQ(lineCount(QStringLiteral("X2")), 0);
    EXPECT_EQ(cardValue(id, "VIPUseTimes"), money("5"));
}

TEST_F(Checkout, FailureAtAnyStepOfTheTransactionSavesNothing)
{
    const std::int64_t id = card(SaleCheckout::KindStored, "100");
    hub.exec(QStringLiteral("insert into P_VIPTimeXF (P_VIP, G_ID, G_Name, XFTime, XNum) values ('x', 'G3', '烫发', 10, 0)"));
    const std::int64_t pkg = cell("select Aut_ID from P_VIPTimeXF").toInt();
    auto b = bill(id, QStringLiteral("F1"));
    b->AddLine(goods(DM().SocketCon, "G3"), line("0", 2, "1"), stamp().header,
               SaleBill::Package{pkg, QStringLiteral("G3"), money("10")});
    SaleCheckout c(DM().SocketCon, *b);
    // Holds the number of real steps, taken in OnSteps before the failing one is inserted. The
    // loop needs it to know when the last position has been tried.
    std::size_t steps = 0;
    c.OnSteps = [&](std::vector<RemoteConnection::Step>& s) { steps = s.size(); };
    // Count the steps on a bill that stops before sending: none are sent.
    for (std::size_t at = 0;; ++at) {
        // The hook is set anew for each round because it captures at by value. With 8 real steps,
        // at runs from 0 to 8: the first round fails before anything is done, the last after all
        // real steps have succeeded, where the whole sale has to be rolled back.
        c.OnSteps = [&, at](std::vector<RemoteConnection::Step>& s) {
            steps = s.size();
            // A failing statement right after step `at` (or before the first).
            s.insert(s.begin() + std::min(at, s.size()),
                     RemoteConnection::Step::statement(QStringLiteral("DPSQL"),
                                                       QStringLiteral("update NoSuchTable set x = 1")));
        };
        Recorder rec;
        // A statement refused by the hub ends as Stopped with a message, unlike a lost answer,
        // which throws. The same checkout is run in all rounds, so a refusal must not leave it
        // pending or done.
        ASSERT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Stopped) << at;
        EXPECT_EQ(rec.shown, QStringList{SaleCheckout::MsgSaveFailed});
        EXPECT_EQ(lineCount(), 0) << at;
        EXPECT_EQ(cardValue(id, "VIPMoney"), money("100")) << at;
        EXPECT_EQ(cardValue(id, "VIPRecord"), money("1")) << at;
        EXPECT_EQ(cell("select XNum from P_VIPTimeXF").toInt(), 0) << at;
        if (at >= steps)
            break;
    }
    // Guards the loop itself: if the call carried few steps or none, the rounds above would pass
    // while proving little.
    EXPECT_GE(steps, 8u);
    c.OnSteps = {};
    Recorder rec;
    // With the hook removed, the same bill goes through after all those refusals. The package line
    // costs 0, so the balance falls by the usual 70.4745, and the package goes from 0 to 2 uses.
    EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Saved);
    EXPECT_EQ(lineCount(), 3);
    EXPECT_EQ(cardValue(id, "VIPMoney"), money("29.5255"));
    EXPECT_EQ(cell("select XNum from P_VIPTimeXF").toInt(), 2);
}

// The hub commits the checkout and its answer is lost: the next Run sends the
// same call under the same attempt id and is told it was saved; the call
// sent again without the id is refused by the bill number.
TEST_F(Checkout, LostReplyThenRunAgainBooksOnce)
{
    // The desk is moved to the relay before the bill is opened, since an answer can be lost only
    // if it passes through it. Card setup and the database checks go past the relay.
    LostReply relay(hub.port());
    DM().SocketCon.setPort(relay.port());
    DM().SocketCon.open();
    const std::int64_t id = card(SaleCheckout::KindStored, "100");
    auto b = bill(id, QStringLiteral("R1"));
    SaleCheckout c(DM().SocketCon, *b);
    Recorder rec;
    // Armed right before Run, so that the checkout's own transaction is the one whose answer
    // disappears.
    relay.loseNextTransactionReply();
    // The desk cannot know the result here: Run throws, no message is shown and the call stays
    // pending, although the hub has already taken the money from the card.
    EXPECT_THROW(c.Run(stamp(), rule10(), rec.ui()), RemoteError);
    ASSERT_TRUE(relay.lost());
    EXPECT_TRUE(c.pending());
    EXPECT_EQ(cardValue(id, "VIPMoney"), money("29.5255"));
    EXPECT_TRUE(rec.shown.isEmpty());

    // Run again (connecting again first): saved by the earlier call, nothing booked.
    EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::AlreadySaved);
    EXPECT_FALSE(c.pending());
    EXPECT_EQ(rec.shown, QStringList{SaleCheckout::MsgSaved});
    EXPECT_EQ(rec.prompts, 0);
    // No unsaved lines may remain once the earlier call is known to have been saved, or the bill
    // would still look unbooked.
    EXPECT_EQ(b->lines().changeCount(), 0);
    // The card the panel and the receipt read is the card as stored after the sale.
    EXPECT_EQ(b->member().value(QStringLiteral("VIPMoney")).toCurrency(), money("29.5255"));
    EXPECT_EQ(b->member().value(QStringLiteral("VIPTotal")).toCurrency(), money("80.4745"));
    EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Nothing);
    EXPECT_EQ(lineCount(), 2);
    EXPECT_EQ(cardValue(id, "VIPMoney"), money("29.5255"));
    EXPECT_EQ(cardValue(id, "VIPTotal"), money("80.4745"));
}

TEST_F(Checkout, BillNumberTakenByAnotherBillGetsANewOne)
{
    const std::int64_t id = card(SaleCheckout::KindPoints, "0");
    auto b = bill(id, QStringLiteral("N1"), DM().SocketCon, 50);
    // Inserted after the bill was opened under N1. The bill's line numbers start from 50, well
    // away from this row's KID 1, so the shared bill number alone causes the clash. Afterwards N1
    // still has just this one line.
    hub.exec(QStringLiteral("insert into D_YW (YID, KID) values ('N1', 1)"));
    SaleCheckout c(DM().SocketCon, *b);
    Recorder rec;
    EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Saved);
    EXPECT_EQ(b->billNo(), QStringLiteral("NEXT"));
    EXPECT_EQ(lineCount(QStringLiteral("NEXT")), 2);
    EXPECT_EQ(lineCount(QStringLiteral("N1")), 1);
}

TEST_F(Checkout, TwoDesksOnOneStoredValueCard)
{
    // The balance covers one bill of 60 but not two. Desk B's own copy still says 100, so it would
    // pass a check made on that copy; the sale has to be stopped by the stored 40, which the bill
    // then shows.
    const std::int64_t id = card(SaleCheckout::KindStored, "100");
    const auto otherDesk = openOtherDesk(hub.port());
    RemoteConnection& other = *otherDesk;
    auto sixty = [&](RemoteConnection& con, const QString& no, int kid) {
        auto b = std::make_unique<SaleBill>(con);
        b->OpenNew(id, no, kid);
        b->AddLine(goods(con, "G1"), line("60", 1, "1"), stamp().header);
        return b;
    };
    // Both desks read the card at 100.00 before either checks out.
    auto a = sixty(DM().SocketCon, QStringLiteral("D1"), 0);
    auto b = sixty(other, QStringLiteral("D2"), 10);
    SaleCheckout ca(DM().SocketCon, *a), cb(other, *b);
    Recorder ra, rb;
    EXPECT_EQ(ca.Run(stamp(), rule10(), ra.ui()), SaleCheckout::Outcome::Saved);
    EXPECT_EQ(cb.Run(stamp(), rule10(), rb.ui()), SaleCheckout::Outcome::Stopped);
    EXPECT_EQ(rb.shown, QStringList{SaleCheckout::MsgBalanceLow});
    EXPECT_EQ(b->member().value(QStringLiteral("VIPMoney")).toCurrency(), money("40"));
    EXPECT_EQ(cardValue(id, "VIPMoney"), money("40"));
    EXPECT_EQ(cell("select count(distinct YID) from D_YW").toInt(), 1);
}

// After the commit the bill's card row is the card as stored: the sale, and
// a top-up another desk made after this bill was opened.
TEST_F(Checkout, CardShownAfterTheSaleIsTheStoredCard)
{
    const std::int64_t id = card(SaleCheckout::KindStored, "100");
    const auto otherDesk = openOtherDesk(hub.port());
    RemoteConnection& other = *otherDesk;
    auto b = std::make_unique<SaleBill>(DM().SocketCon);
    b->OpenNew(id, QStringLiteral("S1"), 0);
    b->AddLine(goods(DM().SocketCon, "G1"), line("60", 1, "1"), stamp().header);
    EXPECT_EQ(b->member().value(QStringLiteral("VIPMoney")).toCurrency(), money("100"));
    // The other desk tops the card up by 50 meanwhile.
    ClientDataSet topUp(other, QStringLiteral("DPSQL"));
    // The top-up is a plain dataset edit on the other connection that writes the full new balance
    // of 150. It reaches the database while the open bill still shows 100.
    topUp.open(QStringLiteral("select Aut_ID, VIPMoney from P_VIP where Aut_ID = ?"), {Value(id)});
    topUp.first();
    topUp.setValue(QStringLiteral("VIPMoney"), money("150"));
    ASSERT_EQ(topUp.applyUpdates(0), 0);

    SaleCheckout c(DM().SocketCon, *b);
    Recorder rec;
    ASSERT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Saved);
    const ClientDataSet& shown = b->member();
    // 150 - 60 = 90. A deduction worked out from the bill's old copy would have stored 40 and lost
    // the top-up.
    EXPECT_EQ(shown.value(QStringLiteral("VIPMoney")).toCurrency(), money("90"));
    EXPECT_EQ(shown.value(QStringLiteral("VIPMoney")).toCurrency(), cardValue(id, "VIPMoney"));
    EXPECT_EQ(shown.value(QStringLiteral("VIPTotal")).toCurrency(), cardValue(id, "VIPTotal"));
    EXPECT_EQ(shown.value(QStringLiteral("VIPRecord")).toCurrency(), cardValue(id, "VIPRecord"));
    // The lines keep the copy of the card they were sold with.
    EXPECT_EQ(b->lines().value(0, QStringLiteral("VIPMoney")).toCurrency(), money("100"));
}

TEST_F(Checkout, TwoDesksAtTheSameMomentOneSucceeds)
{
    const std::int64_t id = card(SaleCheckout::KindStored, "100");
    // Start barrier: each thread opens its bill first, reports ready and waits for the other, so
    // that both have read the card at 100 before either runs.
    std::atomic<int> ready{0};
    std::atomic<int> saved{0}, low{0};
    // Runs on two threads, so it builds its own connection, bill, checkout and recorder and shares
    // just the atomic counters. Inside this test the name hides the fixture's desk.
    auto desk = [&](const QString& no, int kid) {
        RemoteConnection con;
        con.setHost(QStringLiteral("127.0.0.1"));
        con.setPort(hub.port());
        con.setKey(HubServer::Key);
        con.open();
        SaleBill b(con);
        b.OpenNew(id, no, kid);
        b.AddLine(goods(con, "G1"), line("60", 1, "1"), stamp().header);
        SaleCheckout c(con, b);
        Recorder rec;
        ++ready;
        while (ready < 2)
            std::this_thread::yield();
        if (c.Run(stamp(), rule10(), rec.ui()) == SaleCheckout::Outcome::Saved)
            ++saved;
        if (rec.shown == QStringList{SaleCheckout::MsgBalanceLow} && rec.topUps == 1)
            ++low;
    };
    std::thread t1(desk, QStringLiteral("S1"), 0), t2(desk, QStringLiteral("S2"), 10);
    t1.join();
    t2.join();
    // Which thread wins is left to chance, so the results are counted and not tied to a desk: one
    // bill saved, and one stopped for its balance and sent to the top-up once.
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(cardValue(id, "VIPMoney"), money("40"));
    EXPECT_EQ(cell("select count(distinct YID) from D_YW").toInt(), 1);
}

TEST_F(Checkout, EditorOpensDrawerAndShowsChangeOnlyAfterTheCommit)
{
    QStringList status;
    PosDevices::setStatusSink([&](const QString& t) { status << t; });
    PtyPair pty;
    // The drawer is sent to an ordinary file and the customer display to a pseudo terminal, so the
    // test can read back the exact bytes. The file is created empty beforehand, and an empty file
    // later means the drawer was not opened.
    DevicePaths paths = DeviceSettings::Defaults();
    paths.lpt[0] = desk.dir().file("lp0");
    paths.com[0] = pty.devicePath();
    desk.dir().write("lp0", {});
    DeviceSettings::Save(paths);
    const int peer = pty.openPeer();
    TQuoletPublic& pub = golPub();
    // Process-wide settings, switched off again at the end so that later tests do not drive
    // devices or open the payment dialog.
    pub.CashBoxType = 1;
    pub.CustDisplayType = 1;
    pub.CustDisplayPort = 0;
    pub.UsePaymentDialog = true;
    pub.VIPRule.RecordMoney = 10;
    // Called after each action and before the devices are read, so that output still queued and
    // events still posted are not missed.
    auto settle = [] {
        PosDevices::flush();
        QCoreApplication::processEvents();
    };
    auto drawer = [&] {
        QFile f(desk.dir().file("lp0"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray changeLamp = QByteArray::fromHex("1b73") + "4";

    int payments = 0;
    // Starts as true, so finding false later proves both that the dialog ran and that OK was
    // disabled while it was open, when a second press could have started another checkout.
    bool okEnabledWhilePaying = true;
    TFrmBaseSaleEdit* running = nullptr;
    // Plays the operator in the payment dialog: 100 received, then confirmed. Any other dialog
    // runs as usual.
    DeskModal::setRunner([&](QDialog& d) -> int {
        if (auto* g = qobject_cast<TFrmGathReturn*>(&d)) {
            ++payments;
            okEnabledWhilePaying = running && running->sptOK->isEnabled();
            g->show();
            g->Edit1->setText(QStringLiteral("100"));
            g->bsSkinButton1Click();
            return g->result();
        }
        return d.exec();
    });
    SaleHooks::setCheckout(&DeskSales::Checkout);

    const std::int64_t id = card(SaleCheckout::KindPoints, "0");
    TFrmBaseSaleEdit editor;
    // The runner was set before the editor existed, so it reaches the OK button through this
    // pointer.
    running = &editor;
    editor.MemberAut_ID = id;
    editor.show();
    editor.bill().AddLine(goods(DM().SocketCon, "G1"), line("25", 2, "0.9"), editor.header());
    settle();
    // Drains what the display received while the bill was being filled, so that later reads
    // contain the checkout's output alone.
    PtyPair::readAvailable(peer, 200);

    // The server refuses the bill: paid in the dialog, but no drawer and no change.
    editor.checkout().OnSteps = [](std::vector<RemoteConnection::Step>& s) {
        s.push_back(RemoteConnection::Step::statement(QStringLiteral("DPSQL"), QStringLiteral("update NoSuchTable set x = 1")));
    };
    // The failing statement sits last, so all real steps have run by the time the hub refuses. The
    // payment was already taken in the dialog, yet OK must be available again for another try.
    editor.sptOK->click();
    settle();
    EXPECT_EQ(payments, 1);
    EXPECT_FALSE(okEnabledWhilePaying);
    EXPECT_TRUE(drawer().isEmpty());
    EXPECT_FALSE(PtyPair::readAvailable(peer, 300).contains(changeLamp));
    EXPECT_TRUE(editor.sptOK->isEnabled());
    EXPECT_EQ(lineCount(), 0);
    EXPECT_TRUE(desk.shown(SaleCheckout::MsgSaveFailed));

    // Committed: now the drawer opens and the display shows the change (100 - 45).
    editor.checkout().OnSteps = {};
    editor.sptOK->click();
    settle();
    EXPECT_EQ(payments, 2);
    EXPECT_EQ(drawer(), QByteArray::fromHex("1b70003cf0"));
    const QByteArray shown = PtyPair::readAvailable(peer, 300);
    EXPECT_TRUE(shown.contains(QByteArray("55.00") + QByteArray::fromHex("0d") + changeLamp)) << shown.toHex().toStdString();
    EXPECT_FALSE(editor.sptOK->isEnabled());
    EXPECT_TRUE(desk.shown(SaleCheckout::MsgSaved));
    EXPECT_EQ(lineCount(), 1);
    EXPECT_EQ(cardValue(id, "VIPRecord"), money("5"));   // "金额积分" off: FLMoney 2 x 2
    EXPECT_TRUE(status.isEmpty()) << status.join('|').toStdString();

    // A second OK books nothing.
    editor.sptOK->setEnabled(true);
    editor.sptOK->click();
    EXPECT_EQ(payments, 2);
    EXPECT_EQ(lineCount(), 1);

    ::close(peer);
    // The runner and the status sink refer to local variables of this test, so they have to be
    // removed before it returns. The devices are flushed while the sink is still in place, so a
    // late status message does not reach it after those variables are gone.
    editor.close();
    DeskModal::setRunner({});
    SaleHooks::setCheckout({});
    PosDevices::flush();
    PosDevices::setStatusSink({});
    pub.CustDisplayType = 0;
    pub.CashBoxType = 0;
    pub.UsePaymentDialog = false;
}

TEST_F(Checkout, EditorTopUpDetourOpensTheRegisteredWindowAndShowsTheNewBalance)
{
    const std::int64_t id = card(SaleCheckout::KindStored, "10");
    int opened = 0;
    // Stands in for the top-up window and sets the balance to 100 directly. It also checks that
    // the editor passes the key of the card on the bill and a card number.
    MemberWindows::setOpener(MemberWindows::TopUp, [&](QWidget*, int tag, std::int64_t autId, const QString& cardNo) {
        ++opened;
        EXPECT_EQ(tag, 3005);
        EXPECT_EQ(autId, id);
        EXPECT_FALSE(cardNo.isEmpty());
        hub.exec(QStringLiteral("update P_VIP set VIPMoney = 100 where Aut_ID = %1").arg(id));
    });
    SaleHooks::setCheckout(&DeskSales::Checkout);
    TFrmBaseSaleEdit editor;
    editor.MemberAut_ID = id;
    editor.show();
    editor.bill().AddLine(goods(DM().SocketCon, "G1"), line("25", 2, "0.9"), editor.header());

    // 10 does not cover 25 x 2 x 0.9 = 45. After the detour the label must show 100 without the
    // editor being reopened, and the sale waits for a second OK, which leaves 100 - 45 = 55 and
    // does not open the window again.
    editor.sptOK->click();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(desk.shown(SaleCheckout::MsgBalanceLow));
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(editor.memberLabels.value(QStringLiteral("VIPMoney"))->text(), QStringLiteral("100"));
    EXPECT_TRUE(editor.sptOK->isEnabled());

    editor.sptOK->click();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(desk.shown(SaleCheckout::MsgSaved));
    EXPECT_EQ(cardValue(id, "VIPMoney"), money("55"));
    EXPECT_FALSE(editor.sptOK->isEnabled());

    // The opener captures local variables, so it is cleared before the test returns.
    editor.close();
    SaleHooks::setCheckout({});
    MemberWindows::clear();
}

// Two desks under one operator draw the same bill numbers. Desk B saved a
// different bill on the same card under the number, with the same line
// numbers: desk A's refused call is not taken for saved; A takes a new number.
TEST_F(Checkout, AnotherDesksBillUnderTheSameNumberIsNotTakenForOurs)
{
    // 200 covers both bills, so the balance cannot be what stops desk A; the bill number is the
    // one obstacle.
    const std::int64_t id = card(SaleCheckout::KindStored, "200");
    const auto otherDesk = openOtherDesk(hub.port());
    RemoteConnection& other = *otherDesk;
    auto b = std::make_unique<SaleBill>(other);
    b->OpenNew(id, QStringLiteral("S1"), 0);
    b->AddLine(goods(other, "G1"), line("25", 1, "1"), stamp().header);
    b->AddLine(goods(other, "G3"), line("12.345", 1, "1"), stamp().header);
    SaleCheckout cb(other, *b);
    Recorder rb;
    ASSERT_EQ(cb.Run(stamp(), rule10(), rb.ui()), SaleCheckout::Outcome::Saved);

    auto a = bill(id, QStringLiteral("S1"));
    SaleCheckout ca(DM().SocketCon, *a);
    Recorder ra;
    // Saved and not AlreadySaved: the lines found under S1 are desk B's. Taking them for its own
    // would leave desk A's 70.4745 uncharged.
    EXPECT_EQ(ca.Run(stamp(), rule10(), ra.ui()), SaleCheckout::Outcome::Saved);
    EXPECT_EQ(ra.shown, QStringList{SaleCheckout::MsgSaved});
    EXPECT_EQ(a->billNo(), QStringLiteral("NEXT"));
    EXPECT_EQ(lineCount(QStringLiteral("S1")), 2);
    EXPECT_EQ(lineCount(QStringLiteral("NEXT")), 2);
    // Desk B's 37.345 and desk A's 70.4745, each booked once.
    EXPECT_EQ(cardValue(id, "VIPTotal"), money("117.8195"));
    EXPECT_EQ(cardValue(id, "VIPMoney"), money("92.1805"));
}

// Two desks of one operator check out the very same lines under one number
// in the same second: two sales, the second under a new number.
TEST_F(Checkout, IdenticalBillsOfTwoDesksAreBothBooked)
{
    const std::int64_t id = card(SaleCheckout::KindStored, "200");
    const auto otherDesk = openOtherDesk(hub.port());
    // Same card, number, line numbers and contents as desk A's bill below, so comparing stored
    // lines could not tell the two sales apart. The second one must still be booked.
    auto b = bill(id, QStringLiteral("S2"), *otherDesk);
    SaleCheckout cb(*otherDesk, *b);
    Recorder rb;
    ASSERT_EQ(cb.Run(stamp(), rule10(), rb.ui()), SaleCheckout::Outcome::Saved);

    auto a = bill(id, QStringLiteral("S2"));
    SaleCheckout ca(DM().SocketCon, *a);
    Recorder ra;
    EXPECT_EQ(ca.Run(stamp(), rule10(), ra.ui()), SaleCheckout::Outcome::Saved);
    EXPECT_EQ(a->billNo(), QStringLiteral("NEXT"));
    EXPECT_EQ(lineCount(QStringLiteral("S2")), 2);
    EXPECT_EQ(lineCount(QStringLiteral("NEXT")), 2);
    EXPECT_EQ(cardValue(id, "VIPMoney"), money("59.051"));   // 200 - 2 x 70.4745
}

// A card reported lost (or stopped) at another desk after the bill was
// opened: the checkout books nothing and says why.
TEST_F(Checkout, CardNoLongerInUseIsNotCharged)
{
    for (const char* status : {"挂失", "停止使用"}) {
        SCOPED_TRACE(status);
        const std::int64_t id = card(SaleCheckout::KindStored, "100");
        // The card's id is part of the bill number, as both rounds use one database. The status
        // changes after the bill was opened, and the balance of 100 would be enough, so the status
        // is the one reason to stop.
        auto b = bill(id, QStringLiteral("L%1").arg(id));
        hub.exec(QStringLiteral("update P_VIP set VIPStatus = '%1' where Aut_ID = %2").arg(QString::fromUtf8(status)).arg(id));
        SaleCheckout c(DM().SocketCon, *b);
        Recorder rec;
        EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Stopped);
        EXPECT_EQ(rec.shown, QStringList{SaleCheckout::MsgNotInUse});
        EXPECT_EQ(lineCount(b->billNo()), 0);
        EXPECT_EQ(cardValue(id, "VIPMoney"), money("100"));
        EXPECT_EQ(cardValue(id, "VIPTotal"), money("10"));
        // The bill's copy of the card has been read again and shows the new status.
        EXPECT_EQ(b->member().value(QStringLiteral("VIPStatus")).toString(), QString::fromUtf8(status));
    }
}

// The bill's card key is now another number's (the card renumbered, or a set
// where the key is another card's): the checkout books nothing, whatever the
// card's kind, and the operator is told it was not saved.
TEST_F(Checkout, ACardKeyUnderAnotherNumberIsNotCharged)
{
    for (const QString& kind : {SaleCheckout::KindStored, SaleCheckout::KindCount}) {
        SCOPED_TRACE(kind.toStdString());
        const std::int64_t id = card(kind, "100");
        auto b = bill(id, QStringLiteral("R%1").arg(id));
        // QString::arg replaces both places marked %1 with the same id, so card 5 becomes OTHER5.
        // The key stays valid and still finds a row; just the card number no longer matches the
        // one the bill was opened with.
        hub.exec(QStringLiteral("update P_VIP set P_VIP = 'OTHER%1' where Aut_ID = %1").arg(id));
        SaleCheckout c(DM().SocketCon, *b);
        Recorder rec;
        EXPECT_EQ(c.Run(stamp(), rule10(), rec.ui()), SaleCheckout::Outcome::Stopped);
        EXPECT_EQ(rec.shown, QStringList{SaleCheckout::MsgSaveFailed});
        EXPECT_EQ(lineCount(b->billNo()), 0);
        // Both ways of charging are covered: the stored-value card would lose balance, the
        // counting card would gain uses.
        EXPECT_EQ(cardValue(id, "VIPMoney"), money("100"));
        EXPECT_EQ(cardValue(id, "VIPTotal"), money("10"));
        EXPECT_EQ(cardValue(id, "VIPUseTimes"), money("2"));
    }
}
