// Points added and taken away by hand: the movement row and the card's
// points in one transaction, exact to four decimals, below zero allowed.
#include "MemberSupport.h"

#include "members/FrmBaseVIPRecord.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The old text is cleared first because key clicks add to what the box already holds. Sending keys
// rather than setting the text makes the amount, its minus sign and its decimal point pass through
// the box's own key handling, as they would for an operator.
void typePoints(TFrmBaseVIPRecord& w, const QString& text)
{
    w.bsSkinDBNumericEdit1->clear();
    QTest::keyClicks(w.bsSkinDBNumericEdit1, text);
}

} // namespace

TEST_F(MemberDesk, PointsAddAndSubtract)
{
    // The starting balances satisfy 100 = 40 + 60. The later checks rely on that: a manual change
    // must move the first two columns by the same amount and leave VIPUseRecord alone.
    const auto id = card("R0001", "VIPRecord, VIPNoRecord, VIPUseRecord", "100, 40, 60");
    TFrmBaseVIPRecord w(nullptr, id);
    w.show();
    // The number is read before saving because it is the key by which the checks below find the
    // movement row.
    const QString firstBill = w.MoneySource.FieldText(QStringLiteral("PYID"));
    EXPECT_FALSE(firstBill.isEmpty());

    // Zero is refused before anything is sent.
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("2042"));

    // +10.5: row holds accumulated points before and after; card moves both.
    typePoints(w, QStringLiteral("10.5"));
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_FALSE(w.bsSkinButton1->isEnabled());
    EXPECT_EQ(cell("select VIPRecord from P_VIP where Aut_ID = ?", {Value(id)}).toCurrency(), Currency::parse(u"110.5"));
    EXPECT_EQ(cell("select VIPNoRecord from P_VIP where Aut_ID = ?", {Value(id)}).toCurrency(), Currency::parse(u"50.5"));
    EXPECT_EQ(cell("select VIPUseRecord from P_VIP where Aut_ID = ?", {Value(id)}).toCurrency(), Currency::fromInt(60));
    // The row must carry both the card's Aut_ID and its printed number, so the query matches on
    // both as well as on the bill number.
    EXPECT_EQ(cell("select count(*) from P_VIPRecord where PYID = ? and PAut_ID = ? and P_VIP = 'R0001'",
                   {Value(firstBill), Value(id)}).toInt(), 1);
    EXPECT_EQ(cell("select VIPRecord from P_VIPRecord where PYID = ?", {Value(firstBill)}).toCurrency(), Currency::fromInt(100));
    EXPECT_EQ(cell("select TotalRecord from P_VIPRecord where PYID = ?", {Value(firstBill)}).toCurrency(), Currency::parse(u"110.5"));
    EXPECT_EQ(cell("select Operator from P_VIPRecord where PYID = ?", {Value(firstBill)}).toString(), QStringLiteral("收银员"));

    // The same entry row cannot be saved twice.
    w.bsSkinButton1->click();
    // This counts the whole table without a filter, so a second row under some other bill number
    // would fail here too.
    EXPECT_EQ(cell("select count(*) from P_VIPRecord").toInt(), 1);

    // Subtracting more than available leaves the card below zero; a new bill number.
    w.LoadMember();
    // LoadMember starts a fresh entry on the same window. The number has to be read again, since
    // the first one now belongs to a saved row.
    const QString secondBill = w.MoneySource.FieldText(QStringLiteral("PYID"));
    EXPECT_NE(secondBill, firstBill);
    typePoints(w, QStringLiteral("-200"));
    w.bsSkinButton1->click();
    // 110.5 - 200 = -89.5, and below 50.5 - 200 = -149.5. The gap between the two is still the 60
    // used points, so neither column was stopped at zero.
    EXPECT_EQ(cell("select VIPRecord from P_VIP where Aut_ID = ?", {Value(id)}).toCurrency(), Currency::parse(u"-89.5"));
    EXPECT_EQ(cell("select VIPNoRecord from P_VIP where Aut_ID = ?", {Value(id)}).toCurrency(), Currency::parse(u"-149.5"));
}

// Both cases use the same card and run in order: the first raises it from 5 to 8, the second
// deletes it. Swapping them would leave the first case without a card to book on.
TEST_F(MemberDesk, PointsRefusedWholeWhenCardIsGoneNewNumberWhenBillIsTaken)
{
    const auto id = card("R0002", "VIPRecord, VIPNoRecord", "5, 5");
    struct Case {
        const char* name;
        // Runs after the window has its bill number and the amount is typed, but before the save
        // is clicked, which is the gap where another desk can interfere.
        std::function<void(TFrmBaseVIPRecord&)> spoil;
        bool saved;   // else refused whole
    };
    const std::vector<Case> cases{
        // Another desk's row under this desk's number: a new number, booked once.
        {"bill number already saved by another booking",
         [this](TFrmBaseVIPRecord& w) {
             // A separate connection straight to the hub's database file makes the change without
             // the window under test taking part in it.
             SqliteDb db(hub.databasePath());
             db.execute(QStringLiteral("insert into P_VIPRecord (PYID, P_VIP) values (?, 'X')"),
                        {Value(w.MoneySource.FieldText(QStringLiteral("PYID")))});
         },
         true},
        {"card deleted meanwhile",
         [this, id](TFrmBaseVIPRecord&) {
             SqliteDb db(hub.databasePath());
             db.execute(QStringLiteral("delete from P_VIP where Aut_ID = ?"), {Value(id)});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFrmBaseVIPRecord w(nullptr, id);
        w.show();
        typePoints(w, QStringLiteral("3"));
        const QString bill = w.MoneySource.FieldText(QStringLiteral("PYID"));
        c.spoil(w);
        // Taken after the interference, so the row inserted by the first case is already part of
        // the baseline and the difference is the window's own work.
        const int before = cell("select count(*) from P_VIPRecord").toInt();
        // Messages gathered earlier would otherwise satisfy the check on this click's outcome.
        desk.messages.clear();
        w.bsSkinButton1->click();
        if (c.saved) {
            EXPECT_TRUE(shown("1029"));
            EXPECT_EQ(cell("select count(*) from P_VIPRecord").toInt(), before + 1);
            // The one row under the old number is the other booking's. The window's row was
            // counted just above, so it must have gone in under a different number.
            EXPECT_EQ(cell("select count(*) from P_VIPRecord where PYID = ?", {Value(bill)}).toInt(), 1);
            // 5 + 3 = 8. A retry that also repeated the card update would give 11.
            EXPECT_EQ(cell("select VIPRecord from P_VIP where Aut_ID = ?", {Value(id)}).toCurrency(), Currency::fromInt(8));
            continue;
        }
        EXPECT_TRUE(shown("1030"));
        // A refused booking leaves the button usable, unlike a saved one, which disables it.
        EXPECT_TRUE(w.bsSkinButton1->isEnabled());
        // An unchanged count shows that no movement row stays behind when the card's points cannot
        // be updated.
        EXPECT_EQ(cell("select count(*) from P_VIPRecord").toInt(), before);
        EXPECT_EQ(cell("select count(*) from P_VIP where Aut_ID = ? and VIPRecord <> 8", {Value(id)}).toInt(), 0);
    }
}
