// Putting money on stored-value cards against a real memberhub: the booking
// in one transaction (movements and relative card update together or not at
// all), the bill number booked once, a concurrent checkout at another desk,
// and the batch run with a card that is refused.
#include "MemberSupport.h"

#include "RemoteConnection.h"
#include "MoneyAttempt.h"
#include "members/TopUp.h"
#include "members/TopUpBatch.h"

#include <QThread>

#include <atomic>

namespace {

// The parse result is dereferenced unchecked, so pass a literal that Currency::parse accepts.
Currency money(const char* text)
{
    return *Currency::parse(QString::fromUtf8(text));
}

// Fills the fields the bookings in this file have in common. Amounts, points and recordBillNo stay
// at their defaults, so each test sets just those it is about. The shift 7 is read back later as
// BCAut_ID.
TopUp::Entry entry(std::int64_t id, const QString& cardNo, const QString& bill)
{
    TopUp::Entry e;
    e.cardAutId = id;
    e.cardNo = cardNo;
    e.billNo = bill;
    e.date = QDateTime(QDate(2026, 12, 17), QTime(10, 0));
    e.kind = QStringLiteral("现金充值");
    e.branch = QStringLiteral("二店");
    e.operatorName = QStringLiteral("收银员");
    e.shiftAutId = 7;
    return e;
}

// The caller owns the connection. The worker threads below call this inside their own thread
// function, so each connection is opened, used and closed on one thread.
std::unique_ptr<RemoteConnection> secondDesk(quint16 port)
{
    return openOtherDesk(port);
}

} // namespace

TEST(TopUpRules, PointsAndAmounts)
{
    struct PointsCase {
        const char* paid;
        int recordMoney;
        const char* points;
    };
    // Points are the paid amount divided by recordMoney, kept to four decimals; a recordMoney of 0
    // gives the paid amount itself instead of dividing. Exact halves go to the even digit: 0.0005
    // / 2 = 0.00025 becomes 0.0002, while 0.0007 / 2 = 0.00035 becomes 0.0004.
    for (const PointsCase& c : {PointsCase{"100", 10, "10"}, PointsCase{"100", 3, "33.3333"},
                                PointsCase{"100", 0, "100"}, PointsCase{"0.0005", 2, "0.0002"},
                                PointsCase{"0.0007", 2, "0.0004"}, PointsCase{"0.0015", 10, "0.0002"}})
        EXPECT_EQ(TopUp::PointsFor(money(c.paid), c.recordMoney), money(c.points)) << c.paid << " / " << c.recordMoney;

    struct AmountCase {
        const char* paid;
        const char* credited;
        QString refusal;
    };
    // An empty refusal means the pair is accepted, and a credit of 0 is. With -5 for both, the
    // reason names the paid amount, so that check comes before the one on the credit.
    for (const AmountCase& c : {AmountCase{"100", "120", {}}, AmountCase{"100", "0", {}},
                                AmountCase{"-5", "-5", TopUp::AmountOutOfRange},
                                AmountCase{"0", "10", TopUp::AmountOutOfRange},
                                AmountCase{"900000000001", "1", TopUp::AmountOutOfRange},
                                AmountCase{"100", "-1", TopUp::CreditOutOfRange},
                                AmountCase{"100", "900000000001", TopUp::CreditOutOfRange}})
        EXPECT_EQ(TopUp::AmountRefusal(money(c.paid), money(c.credited)), c.refusal) << c.paid << " " << c.credited;
}

TEST_F(MemberDesk, TopUpBooksMovementsAndCardTogether)
{
    // The two points columns start at different values, so adding 10 must give 15 and 13; a
    // booking that copied one column into the other would show up.
    const auto a = card("T0001", "VIPMoney, VIPRecord, VIPNoRecord", "50, 5, 3");
    RemoteConnection& con = DM().SocketCon;

    // With a bonus and points.
    TopUp::Entry e = entry(a, QStringLiteral("T0001"), QStringLiteral("CZ0001"));
    e.balance = money("50");
    e.points = money("5");
    e.paid = money("100");
    e.credited = money("120");
    // 100 paid at 10 per point gives 10 points; the bonus of 20 in the credited amount earns none.
    e.award = TopUp::PointsFor(e.paid, 10);
    e.recordBillNo = QStringLiteral("JF0001");
    // Kept in a variable because the repeat below must carry the same attempt to be recognised as
    // this booking.
    MoneyAttempt attempt;
    ASSERT_TRUE(TopUp::Book(con, e, attempt).booked());
    // The card rises by the credited amount, not the paid one: 50 + 120 = 170.
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {a}).toCurrency(), money("170"));
    EXPECT_EQ(cell("select VIPRecord from P_VIP where Aut_ID = ?", {a}).toCurrency(), money("15"));
    EXPECT_EQ(cell("select VIPNoRecord from P_VIP where Aut_ID = ?", {a}).toCurrency(), money("13"));
    // TotalMoney is the balance after the booking. SJMoney holds what was credited and P_Money
    // what was paid, so swapped columns would fail here.
    EXPECT_EQ(cell("select TotalMoney from P_VIPMoney where PYID = 'CZ0001'").toCurrency(), money("170"));
    EXPECT_EQ(cell("select SJMoney from P_VIPMoney where PYID = 'CZ0001'").toCurrency(), money("120"));
    EXPECT_EQ(cell("select P_Money from P_VIPMoney where PYID = 'CZ0001'").toCurrency(), money("100"));
    EXPECT_EQ(cell("select BCAut_ID from P_VIPMoney where PYID = 'CZ0001'").toInt(), 7);
    EXPECT_EQ(cell("select EFD || '/' || PRemark from P_VIPRecord where PYID = 'JF0001'").toString(),
              QStringLiteral("二店/充值积分"));
    EXPECT_EQ(cell("select P_Record from P_VIPRecord where PYID = 'JF0001'").toCurrency(), money("10"));

    // The same call again under its attempt id (its answer lost): booked once.
    EXPECT_EQ(TopUp::Book(con, e, attempt).kind, TopUp::Outcome::AlreadySaved);
    // The same rows in a call of their own (another OK): the number is taken, nothing booked.
    const TopUp::Outcome again = TopUp::Book(con, e);
    // Without the shared attempt, the taken bill number is what stops a second booking, and the
    // outcome differs: NumberTaken instead of AlreadySaved. The counts and the balance below cover
    // both repeats.
    EXPECT_EQ(again.kind, TopUp::Outcome::NumberTaken);
    EXPECT_EQ(again.reason, TopUp::AlreadySaved);
    EXPECT_EQ(cell("select count(*) from P_VIPMoney").toInt(), 1);
    EXPECT_EQ(cell("select count(*) from P_VIPRecord").toInt(), 1);
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {a}).toCurrency(), money("170"));

    // Without bonus and points: no points row, points unchanged.
    TopUp::Entry plain = entry(a, QStringLiteral("T0001"), QStringLiteral("CZ0002"));
    // The balance follows on from the first booking, 170 + 30 = 200. The award is left unset,
    // which is what keeps the points row from being written.
    plain.balance = money("170");
    plain.paid = plain.credited = money("30");
    ASSERT_TRUE(TopUp::Book(con, plain).booked());
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {a}).toCurrency(), money("200"));
    EXPECT_EQ(cell("select VIPRecord from P_VIP where Aut_ID = ?", {a}).toCurrency(), money("15"));
    EXPECT_EQ(cell("select count(*) from P_VIPRecord").toInt(), 1);
}

// Four ways for a booking to fail, each with money and points to write. The empty tables are
// checked after the loop, so a row left by one of the cases is enough to fail the test.
TEST_F(MemberDesk, TopUpRefusedLeavesNothing)
{
    const auto counted = card("T0002", "VIPType, VIPMoney", "'计次卡', 10");
    // One below 900000000000, so crediting 20 would bring the card to 900000000019; the refusal
    // comes from the resulting balance, as 20 by itself is an accepted amount.
    const auto full = card("T0003", "VIPMoney", "899999999999");
    // The trigger below fires for this card alone, so the other cases meet their own refusal. In
    // SQLite raise(abort) undoes just the failing statement and keeps the transaction open; the
    // movement disappears only if Book rolls the whole transaction back.
    const auto faulty = card("T0004", "VIPMoney", "10");
    // A fault after the movement is written: the card update fails.
    SqliteDb(hub.databasePath())
        .execute(QStringLiteral("create trigger failing before update on P_VIP when old.Aut_ID = %1 "
                                "begin select raise(abort, 'injected fault'); end")
                     .arg(faulty));

    struct Case {
        std::int64_t id;
        const char* number;
        QString reason;
    };
    for (const Case& c : {Case{counted, "T0002", TopUp::CardRefused}, Case{full, "T0003", TopUp::CardRefused},
                          Case{999999, "T9999", TopUp::CardRefused},
                          Case{faulty, "T0004", QStringLiteral("injected fault")}}) {
        // Each case has its own bill numbers, so none can be turned down for a number that is
        // already taken.
        TopUp::Entry e = entry(c.id, QString::fromLatin1(c.number), QStringLiteral("CZ-") + QString::fromLatin1(c.number));
        e.paid = e.credited = money("20");
        // Points are asked for as well, so the empty P_VIPRecord below says something about the
        // rollback.
        e.award = money("2");
        e.recordBillNo = QStringLiteral("JF-") + QString::fromLatin1(c.number);
        const TopUp::Outcome o = TopUp::Book(DM().SocketCon, e);
        EXPECT_EQ(o.kind, TopUp::Outcome::Refused) << c.number;
        // A substring match, since the reason for the injected fault may carry more text around
        // the trigger's message.
        EXPECT_TRUE(o.reason.contains(c.reason)) << c.number << " " << o.reason.toStdString();
    }
    EXPECT_EQ(cell("select count(*) from P_VIPMoney").toInt(), 0);
    EXPECT_EQ(cell("select count(*) from P_VIPRecord").toInt(), 0);
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {faulty}).toCurrency(), money("10"));
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {full}).toCurrency(), money("899999999999"));
}

// A top-up at one desk while a checkout at another lowers the same card with
// its guarded relative update: every accepted change counts exactly once.
TEST_F(MemberDesk, TopUpBesideCheckoutKeepsBalanceExact)
{
    // Starting from 0 lets the checkout run into its guard: while the balance is below 7 the
    // update matches no row and returns 0.
    const auto a = card("T0005", "VIPMoney", "0");
    constexpr int Rounds = 150;
    // Written by the worker threads while both run, hence atomic. paidOut sums the affected row
    // counts, so it holds the number of accepted checkouts, not the number tried.
    std::atomic<int> paidOut{0};
    std::atomic<bool> failed{false};

    // An exception must not leave a thread function, as that would end the whole test program; it
    // is turned into the flag that is asserted after both threads are done.
    QThread* checkout = QThread::create([&] {
        try {
            auto desk2 = secondDesk(hub.port());
            for (int i = 0; i < Rounds; ++i)
                paidOut += int(desk2->execute(
                    QStringLiteral("DPSQL"),
                    QStringLiteral("update P_VIP set VIPMoney = VIPMoney - ? where Aut_ID = ? and VIPMoney >= ?"),
                    {Value(money("7")), Value(a), Value(money("7"))}));
        } catch (...) {
            failed = true;
        }
    });
    QThread* topup = QThread::create([&] {
        try {
            auto desk1 = secondDesk(hub.port());
            for (int i = 0; i < Rounds; ++i) {
                // The entry's balance is left unset although the card keeps changing, so the
                // expected sum holds only if Book adds to the stored value. The loop index makes
                // every bill number unique.
                TopUp::Entry e = entry(a, QStringLiteral("T0005"), QStringLiteral("CC%1").arg(i));
                e.paid = e.credited = money("5");
                if (!TopUp::Book(*desk1, e).booked())
                    failed = true;
            }
        } catch (...) {
            failed = true;
        }
    });
    checkout->start();
    topup->start();
    // Both threads use locals of this test by reference and a running QThread must not be deleted,
    // so wait for both before the deletes.
    checkout->wait();
    topup->wait();
    delete checkout;
    delete topup;
    ASSERT_FALSE(failed);
    EXPECT_EQ(cell("select count(*) from P_VIPMoney").toInt(), Rounds);
    // The top-ups bring 150 * 5 = 750. If 100 checkouts were accepted, 750 - 700 = 50 must be
    // left; a lost update on either side breaks the equation whatever the timing was.
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {a}).toCurrency(),
              money("5") * Rounds - money("7") * std::int64_t(paidOut.load()));
}

TEST_F(MemberDesk, BatchTopUpGoesOnPastARefusedCard)
{
    constexpr int Cards = 1000;
    std::vector<TopUpBatch::Card> cards;
    {
        SqliteDb db(hub.databasePath());
        // Zero-padded to four digits, so text order equals number order and the range B0000 to
        // B9999 covers all of them.
        for (int i = 0; i < Cards; ++i)
            db.execute(QStringLiteral("insert into P_VIP (P_VIP, VIPType, VIPStatus, VIPMoney) values (?, '储值卡', '正常使用', 10)"),
                       {Value(QStringLiteral("B%1").arg(i, 4, 10, QChar(u'0')))});
        ClientDataSet found(DM().SocketCon, QStringLiteral("DPSQL1"));
        TopUpBatch::OpenFind(found, {}, QStringLiteral("B0000"), QStringLiteral("B9999"));
        // Identity, number and balance are copied before the updates below, so the batch works
        // from a list that is out of date on purpose.
        for (int r = 0; r < found.recordCount(); ++r)
            cards.push_back({found.value(r, QStringLiteral("Aut_ID")).toInt(), found.value(r, QStringLiteral("P_VIP")).toString(),
                             found.value(r, QStringLiteral("VIPMoney")).toCurrency()});
        ASSERT_EQ(int(cards.size()), Cards);
        // Cards that stop: made count cards after they were listed (at either
        // end of the list, two side by side, wherever the calls group them).
        db.execute(QStringLiteral("update P_VIP set VIPType = '计次卡' where P_VIP in ('B0000', 'B0500', 'B0501', 'B0999')"));
        // Another desk raises one card meanwhile: not lost.
        db.execute(QStringLiteral("update P_VIP set VIPMoney = 40 where P_VIP = 'B0001'"));
    }

    TopUpBatch::Settings s;
    s.paid = money("100");
    s.credited = money("110");
    s.kind = QStringLiteral("活动充值");
    s.branch = QStringLiteral("总店");
    s.operatorName = QStringLiteral("收银员");
    // Counts on across calls of the number callback, so bill numbers stay distinct however Run
    // splits its requests.
    int bills = 0;
    int reported = 0;
    bool nestedRefused = false;
    // Run gets its bill numbers from the first callback, n at a time, and reports progress through
    // the second one. The nested call is made from within the progress callback, when the outer
    // run is certain to be under way.
    const TopUpBatch::Result r = TopUpBatch::Run(
        DM().SocketCon, cards, s,
        [&](int n) {
            QStringList out;
            for (int i = 0; i < n; ++i)
                out << QStringLiteral("PL%1").arg(bills++);
            return out;
        },
        [&](int k) {
            // Overwritten at each report; the last one must equal the number of cards, refused
            // ones included.
            reported = k;
            if (k == 1)  // a second run while this one is under way
                nestedRefused = !TopUpBatch::Run(DM().SocketCon, cards, s, [](int) { return QStringList(); }).started;
        });
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(nestedRefused);
    EXPECT_FALSE(TopUpBatch::Running());
    EXPECT_EQ(reported, Cards);
    ASSERT_EQ(int(r.lines.size()), Cards);
    EXPECT_EQ(r.done(), Cards - 4);
    // Result lines keep the order of the cards passed in, so a line's index identifies its card.
    // The loop over the refused cards below relies on this.
    for (int i = 0; i < Cards; ++i)
        EXPECT_EQ(r.lines[std::size_t(i)].cardNo, QStringLiteral("B%1").arg(i, 4, 10, QChar(u'0')));
    for (const int refused : {0, 500, 501, 999}) {
        const TopUpBatch::Line& l = r.lines[std::size_t(refused)];
        EXPECT_FALSE(l.done) << l.cardNo.toStdString();
        EXPECT_EQ(l.reason, TopUp::CardRefused) << l.cardNo.toStdString();
        EXPECT_EQ(cell("select count(*) from P_VIPMoney where P_VIP = ?", {Value(l.cardNo)}).toInt(), 0);
        EXPECT_EQ(cell("select VIPMoney from P_VIP where P_VIP = ?", {Value(l.cardNo)}).toCurrency(), money("10"));
    }
    EXPECT_EQ(cell("select count(*) from P_VIPMoney").toInt(), Cards - 4);
    // 10 + 110 = 120 on 995 cards: the 1000 less the four refused and less B0001, which is checked
    // by itself next.
    EXPECT_EQ(cell("select count(*) from P_VIP where VIPMoney = 120").toInt(), Cards - 5);
    // 40 + 110 = 150. Writing back the listed balance plus the credit would give 120 and lose the
    // other desk's change.
    EXPECT_EQ(cell("select VIPMoney from P_VIP where P_VIP = 'B0001'").toCurrency(), money("150"));
    // The movement keeps the balance as listed; no balance after, no shift.
    EXPECT_EQ(cell("select VIPMoney from P_VIPMoney where P_VIP = 'B0001'").toCurrency(), money("10"));
    EXPECT_EQ(cell("select count(*) from P_VIPMoney where TotalMoney <> 0 or BCAut_ID <> 0").toInt(), 0);
}
