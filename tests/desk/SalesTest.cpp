// The consumption front desk and the bill editor against a real memberhub:
// the member checks in their order, the recent bills, the period menu and
// the period list, bills with item, discounted and package lines, the
// package limit, the bill number, and old bills shown with their own card.
#include "RightsSupport.h"
#include "support/HubFixture.h"

#include "DM.h"
#include "GridModel.h"
#include "ListGrid.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "print/FrmPrintDesign.h"
#include "DeskModal.h"
#include "catalog/FrmFindPicker.h"
#include "FrmMain.h"
#include "rights/DeskRights.h"
#include "rights/ModuleRegistry.h"
#include "PtyPair.h"
#include "devices/PosDevices.h"
#include "options/SysOptions.h"
#include "sales/DeskSales.h"
#include "vqemm.h"
#include "sales/FrmBaseSale.h"
#include "sales/FrmBaseSaleYIDList.h"
#include "sales/FrmBaseSaleEdit.h"
#include "sales/FrmBaseSaleEditGoods.h"
#include "sales/FrmBaseSaleEditJXXF.h"
#include "kit/PeriodMenu.h"
#include "sales/SaleBill.h"
#include "sales/SaleDesk.h"
#include "sales/SaleHooks.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QCheckBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

// Both ends are inclusive days: a one-day period has begin equal to end, and March 2024 is held as
// the 1st and the 31st. The optional wrapper in periodOf carries the case where a tag has no
// period, so a Period that exists has both dates filled in by PeriodMenu::range.
struct Period {
    QDate begin, end;
};
// The period of a tag, or nothing for a tag outside the menu.
std::optional<Period> periodOf(int tag, const QDate& today)
{
    Period p;
    // range reports through its return value whether the tag is known and writes the dates through
    // the two references. On false the dates in p are dropped rather than returned, so a caller
    // cannot mistake them for a real period.
    if (!PeriodMenu::range(tag, today, p.begin, p.end))
        return std::nullopt;
    return p;
}

// The parse result is dereferenced without a check, so the text must be a plain decimal that
// Currency::parse accepts. Passing text instead of a double keeps amounts such as 25.4745 exact,
// which the totals tests compare digit for digit.
Currency money(const char* text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

// Builds the text form in which the tests store dates in the database, such as "2024-03-31
// 23:59:59". The format ends in a space that separates the date from the time, and leaving the
// time out gives midnight.
QString day(const QDate& d, const char* time = "00:00:00")
{
    return d.toString(QStringLiteral("yyyy-MM-dd ")) + QString::fromLatin1(time);
}

// Runs fn on the next modal window of class W as soon as it shows.
template <class W>
void onModal(std::function<void(W&)> fn)
{
    // Has to be called before the statement that opens the window, because that statement blocks
    // until the window closes. The timer then fires inside the window's own event loop, polling
    // every 5 ms until the active modal widget is of class W. Modal windows of other classes are
    // passed over and the polling goes on.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
            // Stopped before fn runs, since fn may open a further modal window whose event loop
            // would let this timer fire again and run fn twice. deleteLater is used because the
            // timer is still inside its own signal. Qt holds the deletion back while nested loops
            // run, so the captured fn outlives its own call.
            timer->stop();
            timer->deleteLater();
            fn(*w);
        }
    });
    timer->start();
}

// Read once at program start, so the dates written into rows and the dates expected afterwards
// come from the same day. The expiry, period list and date box tests derive their neighbouring
// days from it with addDays.
const QDate Today = QDate::currentDate();

// Each test gets its own hub and desk folder, while golPub, DM, the modal runner and the checkout
// hook are global and outlive the test. SetUp therefore sets the globals the tests lean on, and
// TearDown takes out the two callbacks.
class SalesDesk : public ::testing::Test {
protected:
    void SetUp() override
    {
        desk.connect(hub.port());
        TQuoletPublic& pub = golPub();
        pub.UserAutID = 1;
        // ShiftUserAutID equals UserAutID, meaning the open shift belongs to the signed-in
        // operator, which a new bill requires. The shift test changes just that one value to
        // provoke its refusals. AppDir points into the desk folder, so photos and print templates
        // written there are found by the windows.
        pub.UserID = QStringLiteral("01");
        pub.UserName = QStringLiteral("收银员");
        pub.ShiftAutID = 7;
        pub.ShiftUserAutID = 1;
        pub.AppDir = desk.path();
        // Puts the bill counter back to zero with a four-digit number part, so that the first
        // number drawn is XF010001. The bill number tests count on from there to XF010004.
        DM().DBDitCon.execute(QStringLiteral(
            "update Dit_BillID set Prex = 'XF', LastID = 0, iLen = 4, is_Year = 0, is_Date = 0 where TableName = 'Stock'"));
        // The three items differ where the tests need it. G1 has isCH 0 and takes the member's
        // discount, G2 has isCH 1 and its discount box is locked at 1.00, and G3 serves as the
        // package item. G1's XNum of 4 is later looked for in the saved line.
        hub.exec(QStringLiteral(
            "insert into B_Goods (G_ID, G_Name, G_Unit, S_Price, TCMoney, FLMoney, isCH, TypeName, XNum) values "
            "('G1','洗发','次',9.99,1.5,3,0,'美发',4),('G2','烫发','次',20,2,1,1,'美发',0),('G3','护理','次',50,5,0,0,'护理',0);"
            "insert into B_Emp (EID, EName) values ('E1','小王'),('E2','小李');"));
        SaleHooks::setCheckout({});
        // The real pickers choose the row of pickCode; the bill editor goes to
        // onEditor when set; every other dialog runs as it would.
        DeskModal::setRunner([this](QDialog& d) -> int {
            // A picker is shown without exec, so no event loop of its own is needed. Typing
            // pickCode filters the grid, the first row left is made current, and Choose sets the
            // result that is handed back. If pickCode matched several rows, the first would be
            // taken.
            if (auto* p = qobject_cast<TFrmFindPicker*>(&d)) {
                p->show();
                p->Edit1->clear();
                QTest::keyClicks(p->Edit1, pickCode);
                p->Grid->view()->setCurrentIndex(p->Grid->model()->index(0, 0));
                p->Choose();
                return p->result();
            }
            // Returning 0 here reads as a cancelled dialog to the window that opened the editor.
            // The editor has not been shown at this point, so an onEditor that needs its loaded
            // state has to call show itself. With onEditor empty the editor falls through to exec
            // like other dialogs.
            if (auto* e = qobject_cast<TFrmBaseSaleEdit*>(&d); e && onEditor) {
                onEditor(*e);
                return 0;
            }
            // Runs the dialog's real event loop, which is what lets a timer set up by onModal find
            // the dialog and operate it. A test that reaches this without an onModal for the
            // dialog would wait here until something closes it.
            return d.exec();
        });
    }

    void TearDown() override
    {
        // The runner holds a pointer to this fixture, and checkout hooks set by tests refer to
        // their local variables. Both must be gone before those objects are, or a dialog opened by
        // a later test would call into dead ones.
        DeskModal::setRunner({});
        SaleHooks::setCheckout({});
    }

    // Read when a picker opens, not when the runner is installed. A test can therefore change it
    // between two pickers, as the editor test does when it picks item G1 first and then employee
    // E2 from inside the line dialog.
    QString pickCode;
    std::function<void(TFrmBaseSaleEdit&)> onEditor;

    // A card; returns its Aut_ID.
    std::int64_t card(const QString& no, const QString& extraCols = {}, const QString& extraVals = {})
    {
        // The values are spliced into the statement as SQL text, so extraVals must bring its own
        // quotes and match extraCols in number and order. Every card gets a discount of 0.8 and a
        // recognisable VIPPWD, which lets tests check that the password column stays out of what
        // the desk reads. The three-argument arg fills all markers in one pass.
        hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPStatus, Discount, VIPPWD, JoinDate%1) "
                                "values ('%2', '会员%2', '积分卡', '正常使用', 0.8, 'secret-hash', '2020-02-29 00:00:00'%3)")
                     .arg(extraCols.isEmpty() ? QString() : QStringLiteral(", ") + extraCols, no,
                          extraVals.isEmpty() ? QString() : QStringLiteral(", ") + extraVals));
        return cell(QStringLiteral("select Aut_ID from P_VIP where P_VIP = '%1'").arg(no)).toInt();
    }

    // Opens the hub's database file directly for each call instead of going through the window's
    // connection. What it returns is what has reached the database, so it shows whether a delete
    // or a save took effect and not just what a grid holds.
    Value cell(const QString& sql)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql);
    }

    // Reads every column of the item, as AddLine copies several of them into the line, and leaves
    // the set on its first row because AddLine takes the current one. An unknown G_ID would give a
    // set without rows.
    ClientDataSet goods(const char* gid)
    {
        ClientDataSet ds(DM().SocketCon, QStringLiteral("DPSQL"));
        ds.open(QStringLiteral("select * from B_Goods where G_ID = ?"), {Value(QString::fromLatin1(gid))});
        ds.first();
        return ds;
    }

    // The shift number 7 and the operator name repeat what SetUp puts into golPub, and the date
    // becomes the line's YDate at midnight. The exact totals test reads the operator and the date
    // back from the saved row.
    SaleBill::Header header() const
    {
        return {Today, 7, QStringLiteral("总店"), QStringLiteral("收银员")};
    }

    // The discount is the factor that is paid, not the part taken off: "0.85" on 3 pieces at 9.99
    // gives 25.4745. Fields not set here keep the defaults of LineValues, so such lines carry no
    // employee chosen by the test.
    static SaleBill::LineValues line(const char* price, int amount, const char* discount)
    {
        SaleBill::LineValues v;
        v.price = money(price);
        v.amount = Currency::fromInt(amount);
        v.discount = money(discount);
        return v;
    }

    // Declared before desk, so it is constructed first and destroyed last. The desk folder, which
    // is connected to this hub's port, is thus gone before the hub is.
    HubServer hub;
    DeskFolder desk;
};

} // namespace

// The day is passed in rather than read from the clock, so the edges can be pinned down. Tags 0 to
// 3 are the day, week, month and year around today, and 4 to 6 are the week, month and year
// before. The current periods run to their full end, past today: tag 2 on 10 February 2024 ends on
// the 29th.
TEST(PeriodMenu, RangesOfEveryItem)
{
    const struct {
        QDate today;
        int tag;
        QDate begin, end;
    } cases[] = {
        {QDate(2024, 3, 13), 0, QDate(2024, 3, 13), QDate(2024, 3, 13)},
        // Wednesday, Sunday and Saturday: weeks run Sunday to Saturday.
        {QDate(2024, 3, 13), 1, QDate(2024, 3, 10), QDate(2024, 3, 16)},
        {QDate(2024, 3, 10), 1, QDate(2024, 3, 10), QDate(2024, 3, 16)},
        {QDate(2024, 3, 16), 1, QDate(2024, 3, 10), QDate(2024, 3, 16)},
        {QDate(2024, 2, 10), 2, QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {QDate(2023, 2, 10), 2, QDate(2023, 2, 1), QDate(2023, 2, 28)},
        {QDate(2024, 12, 31), 2, QDate(2024, 12, 1), QDate(2024, 12, 31)},
        {QDate(2024, 12, 31), 3, QDate(2024, 1, 1), QDate(2024, 12, 31)},
        {QDate(2024, 3, 13), 4, QDate(2024, 3, 3), QDate(2024, 3, 9)},
        {QDate(2024, 3, 10), 4, QDate(2024, 3, 3), QDate(2024, 3, 9)},
        {QDate(2024, 1, 15), 5, QDate(2023, 12, 1), QDate(2023, 12, 31)},
        {QDate(2024, 3, 31), 5, QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {QDate(2024, 1, 1), 6, QDate(2023, 1, 1), QDate(2023, 12, 31)},
    };
    // Two cases are there for date arithmetic that can slip. Tag 5 on 31 March must give 1 to 29
    // February although there is no 31 February, and tag 5 on 15 January must step back into
    // December of the year before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString() + " tag " + std::to_string(c.tag));
        const auto r = periodOf(c.tag, c.today);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->begin, c.begin);
        EXPECT_EQ(r->end, c.end);
    }
    // 7 is the first value past the last item and -1 lies just before the first. Both must be
    // refused, not clamped to a neighbouring period.
    EXPECT_FALSE(periodOf(7, QDate(2024, 1, 1)));
    EXPECT_FALSE(periodOf(-1, QDate(2024, 1, 1)));
}

TEST(SaleBillTotals, ExactToFourDecimalsWithTiesToEven)
{
    const struct {
        const char* price;
        int amount;
        const char* discount;
        const char* total;
    } cases[] = {
        {"9.99", 3, "0.85", "25.4745"}, {"20", 2, "1", "40"},      {"0.0005", 1, "0.5", "0.0002"},
        {"0.0015", 1, "0.5", "0.0008"}, {"33.33", 3, "0.3333", "33.3267"}, {"0", 5, "0.8", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaleBill::LineTotal(money(c.price), Currency::fromInt(c.amount), money(c.discount)), money(c.total))
            << c.price << " x " << c.amount << " x " << c.discount;
}

// The order seen from the refusals is status (2051), then uses (2063), then expiry (2064), and the
// first failing check ends the lookup with its one message. A card that is not found, or found
// twice, is refused with an empty message id. Cards failing two checks at once are what make the
// order visible.
TEST_F(SalesDesk, MemberChecksRunInOrder)
{
    const QString yesterday = day(Today.addDays(-1));
    const QString today = day(Today);
    card(QStringLiteral("S1"), QStringLiteral("VIPStatus, isXQ, EndDate"),
         QStringLiteral("'停止使用', 1, '%1'").arg(yesterday));
    // The insert in card() already names VIPStatus, so the extra column above repeats it. This
    // update makes the card stopped whichever of the two values the insert kept.
    hub.exec(QStringLiteral("update P_VIP set VIPStatus = '停止使用' where P_VIP = 'S1'"));
    card(QStringLiteral("U1"), QStringLiteral("VIPTimes, VIPUseTimes, isXQ, EndDate"),
         QStringLiteral("10, 10, 1, '%1'").arg(yesterday));
    card(QStringLiteral("U2"), QStringLiteral("VIPTimes, VIPUseTimes"), QStringLiteral("0, 5"));
    // The end date is stored as midnight at the start of today, yet the card must still be
    // accepted. Expiry therefore goes by whole days: a card is good through its end date and
    // refused from the day after, which X2 shows.
    card(QStringLiteral("X1"), QStringLiteral("isXQ, EndDate"), QStringLiteral("1, '%1'").arg(today));
    card(QStringLiteral("X2"), QStringLiteral("isXQ, EndDate"), QStringLiteral("1, '%1'").arg(yesterday));
    card(QStringLiteral("M1"), QStringLiteral("VIPMobile"), QStringLiteral("'13800000000'"));
    card(QStringLiteral("M2"), QStringLiteral("VIPMobile"), QStringLiteral("'13800000000'"));
    card(QStringLiteral("C1"), QStringLiteral("P_Code, VIPMobile"), QStringLiteral("'SWIPE-77', '13900000000'"));

    const struct {
        const char* text;
        bool swipe;
        bool accepted;
        const char* message;
    } cases[] = {
        {"S1", false, false, "2051"},          // stopped and expired: only 2051
        {"U1", false, false, "2063"},          // used up and expired: 2063 first
        {"U2", false, true, ""},               // no use limit
        {"X1", false, true, ""},               // ends today
        {"X2", false, false, "2064"},
        {"13800000000", false, false, ""},     // two cards share the mobile
        {"13900000000", false, true, ""},      // mobile
        {"SWIPE-77", true, true, ""},
        {"SWIPE-77", false, false, ""},        // a code is no card number
        {"", false, false, ""},                // never a query with an empty text
        {"NOPE", false, false, ""},
    };
    // One set serves all cases in turn, so a refusal often follows an accepted card. X2 after X1
    // shows that a refused lookup leaves the set closed and not still holding the previous member.
    ClientDataSet vip(DM().SocketCon, QStringLiteral("DPSQL5"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const SaleDesk::MemberLookup r = SaleDesk::LoadVIP(vip, QString::fromUtf8(c.text), c.swipe, Today);
        EXPECT_EQ(r.accepted, c.accepted);
        EXPECT_EQ(r.messageId, QString::fromLatin1(c.message));
        EXPECT_EQ(vip.isOpen(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(vip.fieldIndex(QStringLiteral("VIPPWD")), -1);
        }
    }

    // The window shows the refusal and empties the member panel.
    TFrmBaseSale w;
    w.show();
    // U2 is accepted first so that the panel has something to lose when S1 is refused next. The
    // box is emptied after the entry, ready for the next card. The messages are cleared in between
    // so that the count of one covers S1 alone.
    w.bsSkinEdit1->setText(QStringLiteral("U2"));
    w.CardEntered();
    EXPECT_EQ(w.memberLabels.value(QStringLiteral("P_VIP"))->text(), QStringLiteral("U2"));
    EXPECT_TRUE(w.bsSkinEdit1->text().isEmpty());
    desk.messages.clear();
    w.bsSkinEdit1->setText(QStringLiteral("S1"));
    w.CardEntered();
    EXPECT_TRUE(desk.shown(QStringLiteral("2051")));
    EXPECT_EQ(desk.messages.size(), 1);
    EXPECT_FALSE(w.cardShown());
    EXPECT_TRUE(w.memberLabels.value(QStringLiteral("P_VIP"))->text().isEmpty());
}

// The limit of eight counts bills, not rows. Every bill of A1 has two lines, so eight bills give
// 16 rows, running from Y10 down to Y03. Y99 has the highest number but belongs to another card,
// and would appear if the member filter were lost.
TEST_F(SalesDesk, RecentBillsAreTheLatestEightOfTheMemberWithTheBranchFilter)
{
    card(QStringLiteral("A1"));
    card(QStringLiteral("B1"));
    QStringList values;
    // Numbers are padded to two digits, Y01 to Y10, so that sorting them as text gives the same
    // order as sorting them by number. Only the tenth bill is put in the other branch, which makes
    // the newest bill the one the branch filter hides.
    for (int i = 1; i <= 10; ++i)
        values << QStringLiteral("('Y%1', 'A1', '%2', 1, 1), ('Y%1', 'A1', '%2', 1, 2)")
                      .arg(i, 2, 10, QLatin1Char('0'))
                      .arg(i == 10 ? QStringLiteral("分店") : QStringLiteral("总店"));
    values << QStringLiteral("('Y99', 'B1', '总店', 1, 1)");
    hub.exec(QStringLiteral("insert into D_YW (YID, P_VIP, EFD, BID, KID) values ") + values.join(QLatin1Char(',')));

    ClientDataSet sale(DM().SocketCon, QStringLiteral("DPSQL1"));
    SaleDesk::LoadRecentBills(sale, QStringLiteral("A1"), QString());
    ASSERT_EQ(sale.recordCount(), 16);
    EXPECT_EQ(sale.value(0, QStringLiteral("YID")).toString(), QStringLiteral("Y10"));
    EXPECT_EQ(sale.value(15, QStringLiteral("YID")).toString(), QStringLiteral("Y03"));
    EXPECT_EQ(sale.fieldIndex(QStringLiteral("VIPPWD")), -1);

    // The bill of the other branch takes a place but is not shown.
    SaleDesk::LoadRecentBills(sale, QStringLiteral("A1"), QStringLiteral("总店"));
    // The newest eight bills are picked before the branch is applied. Y10 uses up one of the eight
    // places and is then hidden, leaving seven bills of two lines, 14 rows. Filtering first would
    // bring in Y02 and give 16.
    ASSERT_EQ(sale.recordCount(), 14);
    EXPECT_EQ(sale.value(0, QStringLiteral("YID")).toString(), QStringLiteral("Y09"));

    SaleDesk::LoadRecentBills(sale, QString(), QString());
    EXPECT_EQ(sale.recordCount(), 0);
}

// The rows sit right on the edges of March 2024: P1 at its first midnight, P2 in its last second,
// P3 at midnight of 1 April. P4 equals P2 except that its BID is 0, which keeps it out of every
// list here, even the one without dates. P6 and P7 serve the window part further down.
TEST_F(SalesDesk, PeriodListCoversTheWholeLastDayAndTheBranch)
{
    const QDate d(2024, 3, 31);
    hub.exec(QStringLiteral(
        "insert into D_YW (YID, YDate, BID, EFD) values "
        "('P1', '%1', 1, '总店'), ('P2', '%2', 1, '总店'), ('P3', '%3', 1, '总店'), ('P4', '%2', 0, '总店'),"
        "('P5', '%2', 1, '分店'), ('P6', '%4', 1, '总店'), ('P7', '%5', 1, '总店')")
                 .arg(day(d.addDays(-30)), day(d, "23:59:59"), day(d.addDays(1)), day(Today, "12:00:00"),
                      day(Today.addDays(-1), "23:59:59")));
    // The query's text and its parameters travel together and must be opened together. The order
    // is added here so that the results can be compared as one string, which means the text has to
    // end where an order by clause may follow.
    auto yids = [](const SaleDesk::ListQuery& q) {
        ClientDataSet ds(DM().SocketCon, QStringLiteral("PBBL"));
        ds.open(q.sql + QStringLiteral(" order by YID"), q.params);
        QStringList out;
        for (int i = 0; i < ds.recordCount(); ++i)
            out << ds.value(i, QStringLiteral("YID")).toString();
        return out.join(QLatin1Char(','));
    };
    const auto march = periodOf(2, d);
    EXPECT_EQ(yids(SaleDesk::BuildListQuery(march->begin, march->end, QString(), {})), QStringLiteral("P1,P2,P5"));
    EXPECT_EQ(yids(SaleDesk::BuildListQuery(march->begin, march->end, QStringLiteral("总店"), {})),
              QStringLiteral("P1,P2"));
    // A branch name that would break a quoted literal is only a parameter.
    EXPECT_EQ(yids(SaleDesk::BuildListQuery(march->begin, march->end, QStringLiteral("x' or '1'='1"), {})),
              QString());
    // The extra condition brings its own parameter, which has to line up with its question mark
    // among those for the dates. A mix-up in the order would compare EFD with a date and find
    // nothing instead of P5.
    EXPECT_EQ(yids(SaleDesk::BuildListQuery(march->begin, march->end, QString(),
                                            {QStringLiteral("EFD = ?"), {Value(QStringLiteral("分店"))}})),
              QStringLiteral("P5"));
    EXPECT_EQ(yids(SaleDesk::BuildListQuery(std::nullopt, std::nullopt, QString(), {})),
              QStringLiteral("P1,P2,P3,P5,P6,P7"));

    // The window opens on today's lines; a period item reloads at once.
    TFrmBaseSale w;
    w.show();
    QStringList shown;
    for (int i = 0; i < w.list().recordCount(); ++i)
        shown << w.list().value(i, QStringLiteral("YID")).toString();
    EXPECT_EQ(shown, QStringList{QStringLiteral("P6")});
    // Tag 6 moves both boxes to last year's first and last day. Tag 0 afterwards brings them back
    // to today, and the begin date is then moved one day back by hand, so the refreshed list holds
    // P6 from noon today and P7 from the last second of yesterday.
    w.PMTodayClick(6);
    EXPECT_EQ(w.Begindate->date(), QDate(Today.year() - 1, 1, 1));
    EXPECT_EQ(w.EndDate->date(), QDate(Today.year() - 1, 12, 31));
    w.PMTodayClick(0);
    w.Begindate->setDate(Today.addDays(-1));
    w.RefreshList();
    EXPECT_EQ(w.list().recordCount(), 2);
    // An emptied date box: no date restriction.
    w.Begindate->setDate(w.Begindate->minimumDate());
    EXPECT_EQ(w.Begindate->text(), QStringLiteral("    -  -  "));
    w.RefreshList();
    EXPECT_EQ(w.list().recordCount(), 6);
}

TEST_F(SalesDesk, BillWithItemDiscountedAndPackageLinesHasExactTotals)
{
    const std::int64_t id = card(QStringLiteral("A1"), QStringLiteral("VIPMobile, VIPMoney, VIPBirthDate"),
                                 QStringLiteral("'13700000000', 100.5, '1990-05-06 00:00:00'"));
    // The old line's KID of 41 is the highest in the table, so the new bill starts counting at 42.
    // The package has 10 uses of which 7 are spent, leaving 3 for the limit checks.
    hub.exec(QStringLiteral("insert into D_YW (YID, KID) values ('OLD', 41);"
                            "insert into P_VIPTimeXF (P_VIP, G_ID, G_Name, XFTime, XNum) values ('A1', 'G3', '护理', 10, 7)"));
    const std::int64_t pkg = cell(QStringLiteral("select Aut_ID from P_VIPTimeXF")).toInt();

    SaleBill bill(DM().SocketCon);
    bill.OpenNew(id, golPub().GetBillNo(BillKind::Stock, QStringLiteral("D_YW"), QStringLiteral("YID")),
                 golPub().GetMaxKID());
    ASSERT_TRUE(bill.hasMember());
    EXPECT_EQ(bill.billNo(), QStringLiteral("XF010001"));
    EXPECT_EQ(bill.kidCounter(), 41);

    // The lines take KIDs in the order they are added: 42, 43 and 44 for the items, 45 for the
    // package. G1 appears twice with different discounts and must stay two lines.
    bill.AddLine(goods("G1"), line("9.99", 3, "0.85"), header());
    bill.AddLine(goods("G2"), line("20", 2, "1"), header());
    bill.AddLine(goods("G1"), line("9.99", 1, "0.8"), header());
    const SaleBill::Package p{pkg, QStringLiteral("G3"), money("3")};
    EXPECT_EQ(bill.UsesLeft(p), money("3"));
    // UsesLeft counts lines of this bill that are not saved yet: 3 left, minus 2 here, gives 1.
    // Without that, two lines could each pass the check on their own and together overdraw the
    // package.
    bill.AddLine(goods("G3"), line("0", 2, "1"), header(), p);
    EXPECT_EQ(bill.UsesLeft(p), money("1"));

    // Two lines on one package over its remaining uses: refused.
    EXPECT_THROW(bill.AddLine(goods("G3"), line("0", 2, "1"), header(), p), SaleLineRefused);
    // A refused line leaves nothing behind. The bill keeps its four lines, and the KID counter
    // does not move either, as the numbering further down shows.
    EXPECT_EQ(bill.lines().recordCount(), 4);
    bill.AddLine(goods("G3"), line("0", 1, "1"), header(), p);
    EXPECT_EQ(bill.UsesLeft(p), Currency());
    // Quantities, prices and discounts out of range are refused.
    EXPECT_THROW(bill.AddLine(goods("G1"), line("9.99", 0, "1"), header()), SaleLineRefused);
    EXPECT_THROW(bill.AddLine(goods("G1"), line("-1", 1, "1"), header()), SaleLineRefused);
    EXPECT_THROW(bill.AddLine(goods("G1"), line("1", 1, "1.01"), header()), SaleLineRefused);
    EXPECT_THROW(bill.AddLine(goods("G1"), line("1", 1, "-0.1"), header()), SaleLineRefused);

    const SaleBill::Totals t = bill.totals();
    // The third item line is 9.99 x 0.8 = 7.992, and package lines have price 0. They still count
    // in the quantity: 3 + 2 + 1 from the items and 2 + 1 from the package make 9.
    EXPECT_EQ(t.total, money("73.4665"));   // 25.4745 + 40 + 7.992 + 0 + 0
    EXPECT_EQ(t.amount, money("9"));

    // Deleting the last line does not give its KID again.
    bill.lines().setRecNo(4);
    bill.DeleteCurrentLine();
    bill.AddLine(goods("G3"), line("0", 1, "1"), header(), p);
    EXPECT_EQ(bill.lines().value(4, QStringLiteral("KID")).toInt(), 47);
    // An item read with its columns in another order (a picker's own select)
    // still fills each line column from its own.
    QStringList reordered;
    // ItemToLine pairs an item column with the line column it fills. Prepending the item columns
    // reverses their order, so a copy that went by position instead of by name would put values
    // into the wrong line columns.
    for (const auto& [from, to] : SaleBill::ItemToLine())
        reordered.prepend(QString::fromLatin1(from));
    ClientDataSet g2(DM().SocketCon, QStringLiteral("DPSQL"));
    g2.open(QStringLiteral("select %1 from B_Goods where G_ID = 'G2'").arg(reordered.join(QLatin1Char(','))));
    g2.first();
    // These two lines get KIDs 48 and 49 and cost nothing, so the sum of the bill stays at
    // 73.4665. The second one comes from the ordinary select, showing that the reordered set did
    // not disturb the mapping for the next item.
    bill.AddLine(g2, line("0", 1, "1"), header());
    bill.AddLine(goods("G1"), line("0", 1, "1"), header());

    // The lines as they reach D_YW (the checkout sends them this way).
    ASSERT_EQ(bill.lines().applyUpdates(0), 0) << bill.lines().lastErrorText().toStdString();
    SqliteDb db(hub.databasePath());
    // The shared tail of the queries below, picking the first line: G1 at 9.99 x 3 with 0.85. It
    // is the useful one because the card's discount of 0.8 and the line's own 0.85 differ, so
    // VIPDiscount and DisCount cannot be swapped unnoticed.
    const QString first = QStringLiteral(" from D_YW where YID = 'XF010001' and KID = 42");
    EXPECT_EQ(db.scalar(QStringLiteral("select VIPDiscount") + first).toCurrency(), money("0.8"));
    EXPECT_EQ(db.scalar(QStringLiteral("select DisCount") + first).toCurrency(), money("0.85"));
    EXPECT_EQ(db.scalar(QStringLiteral("select Total") + first).toCurrency(), money("25.4745"));
    // The line keeps a copy of the member's data as it was at the sale, such as balance, join date
    // and birthday. The password is the exception: the column exists in D_YW but must stay empty.
    EXPECT_TRUE(db.scalar(QStringLiteral("select VIPPWD") + first).toString().isEmpty());
    EXPECT_EQ(db.scalar(QStringLiteral("select VIPAut_ID") + first).toInt(), id);
    EXPECT_EQ(db.scalar(QStringLiteral("select VIPMoney") + first).toCurrency(), money("100.5"));
    EXPECT_EQ(db.scalar(QStringLiteral("select JoinDate") + first).toString(), QStringLiteral("2020-02-29 00:00:00"));
    EXPECT_EQ(db.scalar(QStringLiteral("select VIPBirthDate") + first).toString(), QStringLiteral("1990-05-06 00:00:00"));
    EXPECT_EQ(db.scalar(QStringLiteral("select YDate") + first).toString(), day(Today));
    EXPECT_EQ(db.scalar(QStringLiteral("select G_Name") + first).toString(), QStringLiteral("洗发"));
    EXPECT_EQ(db.scalar(QStringLiteral("select XNum") + first).toInt(), 4);
    EXPECT_EQ(db.scalar(QStringLiteral("select Operator") + first).toString(), QStringLiteral("收银员"));
    for (const auto& [kid, name] : {std::pair{48, "G2"}, std::pair{49, "G1"}})
        EXPECT_EQ(db.scalar(QStringLiteral("select G_ID from D_YW where YID = 'XF010001' and KID = %1").arg(kid)).toString(),
                  QString::fromLatin1(name));
    EXPECT_EQ(db.scalar(QStringLiteral("select G_Name from D_YW where YID = 'XF010001' and KID = 48")).toString(),
              db.scalar(QStringLiteral("select G_Name from B_Goods where G_ID = 'G2'")).toString());
    // A package line is marked by IOType 1 and points to its package through DitAut_ID. Two
    // remain, KIDs 45 and 47, because 46 was deleted before the save and must not reach the table.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from D_YW where YID = 'XF010001' and IOType = 1 and DitAut_ID = %1")
                            .arg(pkg)).toInt(), 2);
    EXPECT_EQ(db.scalar(QStringLiteral("select sum(Total) from D_YW where YID = 'XF010001'")).toCurrency(),
              money("73.4665"));
}

// A number is drawn when the editor opens but is not reserved in D_YW, so another desk can save
// the same one in the meantime. The number is therefore checked when it is drawn, on request
// through EnsureBillNoFree, and once more on OK. Each step here occupies the number the editor
// holds, moving it from XF010002 to XF010004.
TEST_F(SalesDesk, BillNumberTakenByAnotherDeskGetsTheNextOne)
{
    const std::int64_t id = card(QStringLiteral("A1"));
    // Another desk with its own counter saved XF010001 already.
    hub.exec(QStringLiteral("insert into D_YW (YID, KID) values ('XF010001', 1)"));
    TFrmBaseSaleEdit editor;
    // Has to be set before show, because showing the editor is what loads the card and draws the
    // bill number.
    editor.MemberAut_ID = id;
    editor.show();
    EXPECT_EQ(editor.lblNo->text(), QStringLiteral("XF010002"));
    editor.bill().AddLine(goods("G1"), line("9.99", 1, "1"), editor.header());

    // ... and takes this one while the bill is being entered.
    hub.exec(QStringLiteral("insert into D_YW (YID, KID) values ('XF010002', 2)"));
    // The function passed in supplies the next number, and the result tells whether the bill got a
    // new one. Lines already entered carry the number themselves, so they have to be renamed with
    // the bill or they would be saved under the other desk's number.
    const bool changed = editor.bill().EnsureBillNoFree(
        [] { return golPub().GetBillNo(BillKind::Stock, QStringLiteral("D_YW"), QStringLiteral("YID")); });
    EXPECT_TRUE(changed);
    EXPECT_EQ(editor.bill().billNo(), QStringLiteral("XF010003"));
    EXPECT_EQ(editor.bill().lines().value(0, QStringLiteral("YID")).toString(), QStringLiteral("XF010003"));
    // XF010003 is still free at this point, so the bill keeps it and reports no change. The text
    // "never" would show up as the bill number further on if it had been taken.
    EXPECT_FALSE(editor.bill().EnsureBillNoFree([] { return QStringLiteral("never"); }));

    // OK checks the number again before the checkout takes the bill.
    hub.exec(QStringLiteral("insert into D_YW (YID, KID) values ('XF010003', 3)"));
    QString handedOver;
    // The hook notes the number at the moment of handing over, which proves that the check ran
    // before the checkout and not after it. It writes to a local variable, so it is taken out
    // again right after the click.
    SaleHooks::setCheckout([&](TFrmBaseSaleEdit& e) { handedOver = e.bill().billNo(); });
    editor.sptOK->click();
    SaleHooks::setCheckout({});
    EXPECT_EQ(handedOver, QStringLiteral("XF010004"));
    EXPECT_EQ(editor.lblNo->text(), QStringLiteral("XF010004"));
}

TEST_F(SalesDesk, EditorAddsLinesThroughTheLineDialogAndPackagePicker)
{
    const std::int64_t id = card(QStringLiteral("A1"));
    // The first package has 3 uses left but an end date long past, the second has no end date but
    // no uses left. Only one is offered further down and it allows 3 uses, so the remaining uses
    // decide what the picker lists, and the old end date does not keep a package out.
    hub.exec(QStringLiteral("insert into P_VIPTimeXF (P_VIP, G_ID, G_Name, XFTime, XNum, EndDate) values "
                            "('A1', 'G3', '护理', 10, 7, '2000-01-01 00:00:00'), ('A1', 'G1', '洗发', 5, 5, NULL)"));
    pickCode = QStringLiteral("G1");

    TFrmBaseSaleEdit editor;
    editor.MemberAut_ID = id;
    editor.show();
    EXPECT_EQ(editor.memberLabels.value(QStringLiteral("P_VIP"))->text(), QStringLiteral("A1"));

    // Item line: the member's discount is proposed; quantity 0 is refused with 2078.
    onModal<TFrmBaseSaleEditGoods>([this](TFrmBaseSaleEditGoods& d) {
        EXPECT_DOUBLE_EQ(d.edtPrice->value(), 9.99);
        EXPECT_DOUBLE_EQ(d.edtDiscount->value(), 0.8);
        EXPECT_TRUE(d.edtDiscount->isEnabled());
        // A refused quantity must leave the dialog open with its entries, so that the operator can
        // correct it. The visibility check after the message covers that, and the same dialog is
        // then finished with 3 pieces.
        d.edtAmount->setValue(0);
        d.sptOK->click();
        EXPECT_TRUE(desk.shown(QStringLiteral("2078")));
        EXPECT_TRUE(d.isVisible());
        d.edtAmount->setValue(3);
        d.edtDiscount->setValue(0.85);
        EXPECT_EQ(d.lblTotal->text(), QStringLiteral("25.4745"));
        // The employee button opens a picker through the same runner, which types whatever
        // pickCode holds at that time. The item picker has already been served with G1, so the
        // value can be changed here for employee E2.
        pickCode = QStringLiteral("E2");
        d.bsSkinSpeedButton11->click();
        d.sptOK->click();
    });
    // Blocks until the line dialog has closed: the item picker is answered by the runner, then the
    // dialog is operated by the function registered above. The line is therefore in the bill when
    // the call returns.
    editor.sptNewClick();
    ASSERT_EQ(editor.bill().lines().recordCount(), 1);
    EXPECT_EQ(editor.bill().lines().value(0, QStringLiteral("EName")).toString(), QStringLiteral("小李"));
    EXPECT_EQ(editor.bill().lines().value(0, QStringLiteral("EID")).toString(), QStringLiteral("E2"));

    // An item without member discount keeps 1.00.
    pickCode = QStringLiteral("G2");
    onModal<TFrmBaseSaleEditGoods>([](TFrmBaseSaleEditGoods& d) {
        EXPECT_FALSE(d.edtDiscount->isEnabled());
        EXPECT_DOUBLE_EQ(d.edtDiscount->value(), 1.0);
        d.edtAmount->setValue(2);
        d.sptOK->click();
    });
    editor.sptNewClick();
    EXPECT_EQ(editor.bill().lines().value(1, QStringLiteral("Total")).toCurrency(), money("40"));

    // Package: only the package with uses left is offered; at most 3 uses,
    // and a second line gets only what the first left.
    onModal<TFrmBaseSaleEditJXXF>([](TFrmBaseSaleEditJXXF& p) {
        EXPECT_EQ(p.packages().recordCount(), 1);
        // Registered before the package dialog's OK is clicked, because that click opens the line
        // dialog on top and does not return until it is closed. The outer timer has already
        // stopped by then, so the two do not get in each other's way.
        onModal<TFrmBaseSaleEditGoods>([](TFrmBaseSaleEditGoods& d) {
            EXPECT_EQ(d.edtAmount->maximum(), 3);
            EXPECT_DOUBLE_EQ(d.edtPrice->value(), 0.0);
            d.edtAmount->setValue(2);
            d.sptOK->click();
        });
        p.sptOK->click();
    });
    editor.bsSkinSpeedButton1Click();
    ASSERT_EQ(editor.bill().lines().recordCount(), 3);
    EXPECT_EQ(editor.bill().lines().value(2, QStringLiteral("IOType")).toInt(), 1);
    onModal<TFrmBaseSaleEditJXXF>([](TFrmBaseSaleEditJXXF& p) {
        onModal<TFrmBaseSaleEditGoods>([](TFrmBaseSaleEditGoods& d) {
            EXPECT_EQ(d.edtAmount->maximum(), 1);
            // The spin box clamps to its maximum, so 5 becomes 1. The first package line took 2 of
            // the 3 uses and is not saved yet, which shows that the dialog's limit comes from what
            // the bill has left and not from the package row.
            d.edtAmount->setValue(5);
            EXPECT_EQ(d.edtAmount->value(), 1);
            d.sptOK->click();
        });
        p.sptOK->click();
    });
    editor.bsSkinSpeedButton1Click();
    ASSERT_EQ(editor.bill().lines().recordCount(), 4);
    // 25.4745 for G1 and 40 for G2, with both package lines adding nothing. The total keeps its
    // four decimals inside the bill, and only the label and the customer display cut it to 65.47.
    EXPECT_EQ(editor.bill().totals().total, money("65.4745"));
    // Money on screen has two decimals.
    EXPECT_TRUE(editor.lblSum->text().startsWith(QStringLiteral("合计金额: 65.47 "))) << editor.lblSum->text().toStdString();
    // The line added last is a package line at price 0, shown as ".00" without a leading zero. The
    // order of the pairs matters too, since the whole list is compared.
    const QList<QPair<QString, QString>> display{{QStringLiteral("单价:"), QStringLiteral(".00")},
                                                 {QStringLiteral("合计:"), QStringLiteral("65.47")}};
    EXPECT_EQ(editor.CustomerDisplayLines(), display);

    // OK hands over to the checkout.
    bool checkedOut = false;
    // Compares addresses, so the checkout must be given this very editor with its open bill and
    // not another one holding the same data.
    SaleHooks::setCheckout([&](TFrmBaseSaleEdit& e) { checkedOut = &e == &editor; });
    editor.sptOK->click();
    EXPECT_TRUE(checkedOut);
    SaleHooks::setCheckout({});
}

// An old bill must stay readable after its card was stopped. The desk page refuses the card with
// 2051 yet lists the bill's lines, and the editor opens read-only with the card found through the
// bill's own VIPAut_ID. The stop comes after the bill is inserted, as it would in use.
TEST_F(SalesDesk, OldBillOfAStoppedCardShowsItsOwnCard)
{
    const std::int64_t id = card(QStringLiteral("A1"), QStringLiteral("VIPMobile"), QStringLiteral("'13600000000'"));
    // A card with an empty card number and mobile: an empty key would match it.
    hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPStatus, VIPMobile) values ('', '空卡', '正常使用', '')"));
    hub.exec(QStringLiteral(
        "insert into D_YW (YID, KID, P_VIP, VIPAut_ID, VIPName, EFD, YDate, MRemark, DEFD, BID, Total) values "
        "('XF9', 1, 'A1', %1, '会员A1', '总店', '2024-05-06 00:00:00', '老单', '13600000000', 1, 10),"
        "('XF9', 2, 'A1', %1, '会员A1', '总店', '2024-05-06 00:00:00', '老单', '13600000000', 1, 5)").arg(id));
    hub.exec(QStringLiteral("update P_VIP set VIPStatus = '停止使用' where P_VIP = 'A1'"));

    // The shipped bill templates.
    const QString rep = desk.path() + QStringLiteral("/rep/883002");
    // AppDir is the desk folder, so the templates have to lie below it under the print id for the
    // designer to load one. They are copied from the source tree, which ties the test to the
    // templates that are delivered.
    QDir().mkpath(rep);
    const QDir shipped(sourceDir() + QStringLiteral("/desk/files/rep/883002"));
    for (const QString& f : shipped.entryList(QDir::Files))
        QFile::copy(shipped.filePath(f), rep + QLatin1Char('/') + f);

    TFrmBaseSale w;
    w.show();
    w.edtNo->setText(QStringLiteral("XF9"));
    w.bsSkinSpeedButton3Click();
    EXPECT_TRUE(desk.shown(QStringLiteral("2051")));
    EXPECT_FALSE(w.cardShown());
    EXPECT_EQ(w.sale().recordCount(), 2);

    // The checks sit inside a callback, and if the editor never opened they would be skipped
    // silently. The flag turns that into a failure, and printed does the same for the print
    // window.
    bool ran = false;
    onEditor = [&](TFrmBaseSaleEdit& e) {
        ran = true;
        e.show();
        EXPECT_TRUE(e.bill().readOnly());
        ASSERT_TRUE(e.bill().hasMember());
        EXPECT_EQ(e.bill().member().asString(QStringLiteral("P_VIP")), QStringLiteral("A1"));
        EXPECT_EQ(e.memberLabels.value(QStringLiteral("VIPName"))->text(), QStringLiteral("会员A1"));
        EXPECT_EQ(e.lblNo->text(), QStringLiteral("XF9"));
        EXPECT_EQ(e.bsSkinDateEdit1->date(), QDate(2024, 5, 6));
        EXPECT_EQ(e.edtRemark->text(), QStringLiteral("老单"));
        EXPECT_EQ(e.bill().lines().recordCount(), 2);
        // Everything that could change the bill is locked, while the print button stays usable.
        // imgReadonly is asked with isVisibleTo, which tells whether it would be seen when the
        // editor is, regardless of whether the window is really on screen.
        for (QWidget* c : std::initializer_list<QWidget*>{e.sptNew, e.bsSkinSpeedButton1, e.sptDelete, e.sptOK,
                                                          e.bsSkinPanel4, e.bsSkinPanel5})
            EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
        EXPECT_TRUE(e.sptEdit->isEnabled());
        EXPECT_TRUE(e.imgReadonly->isVisibleTo(&e));

        // Printing offers the lines, the card and the employees, never the card password.
        bool printed = false;
        // Set up before the print button is clicked, as that click blocks until reject closes the
        // designer. The field names are compared without regard to case, so a password column
        // spelled in another case would be caught as well.
        onModal<TFrmPrintDesign>([&printed](TFrmPrintDesign& p) {
            printed = true;
            const Print::PrintEngine& engine = p.engine();
            EXPECT_EQ(p.printId(), QStringLiteral("883002"));
            for (const char* name : {"RMDSTCD", "RMDSCDVIP", "RMDSCDEmp"}) {
                const QString source = QString::fromLatin1(name);
                EXPECT_TRUE(engine.sourceNames().contains(source)) << name;
                EXPECT_FALSE(engine.fieldNames(source).contains(QStringLiteral("VIPPWD"), Qt::CaseInsensitive)) << name;
            }
            EXPECT_EQ(engine.mainSource(), QStringLiteral("RMDSTCD"));
            EXPECT_TRUE(p.templateLoaded());
            p.reject();
        });
        e.sptEdit->click();
        EXPECT_TRUE(printed);
    };
    w.bsSkinSpeedButton6Click();
    EXPECT_TRUE(ran);
}

// The refusals come one at a time: no card gives 2033, no shift owner (-1) gives 2060, and a shift
// owned by operator 2 while operator 1 is signed in gives 2061. opened stays 0 through all of them
// and takes the card's id only once the shift is the operator's own again.
TEST_F(SalesDesk, NewBillNeedsACardAndThisOperatorsShift)
{
    const std::int64_t id = card(QStringLiteral("A1"));
    TFrmBaseSale w;
    w.show();
    std::int64_t opened = 0;
    onEditor = [&](TFrmBaseSaleEdit& e) { opened = e.MemberAut_ID; };

    w.bsSkinSpeedButton7Click();
    EXPECT_TRUE(desk.shown(QStringLiteral("2033")));
    w.bsSkinEdit1->setText(QStringLiteral("A1"));
    w.CardEntered();
    ASSERT_TRUE(w.cardShown());
    golPub().ShiftUserAutID = -1;
    w.bsSkinSpeedButton7Click();
    EXPECT_TRUE(desk.shown(QStringLiteral("2060")));
    golPub().ShiftUserAutID = 2;
    w.bsSkinSpeedButton7Click();
    EXPECT_TRUE(desk.shown(QStringLiteral("2061")));
    EXPECT_EQ(opened, 0);
    golPub().ShiftUserAutID = 1;
    w.bsSkinSpeedButton7Click();
    EXPECT_EQ(opened, id);
}

TEST_F(SalesDesk, ListDeletesItemLinesOnlyAfterAsking)
{
    hub.exec(QStringLiteral("insert into D_YW (YID, YDate, BID, IOType, KID) values "
                            "('D1', '%1', 1, 1, 1), ('D2', '%1', 1, 0, 2)").arg(day(Today, "09:00:00")));
    TFrmBaseSale w;
    w.show();
    ASSERT_EQ(w.list().recordCount(), 2);
    // The test does not assume how the list sorts the two lines, so it looks up which row is D1,
    // the line with IOType 1. The other one is then 1 - packageRow.
    const int packageRow = w.list().value(0, QStringLiteral("YID")).toString() == QStringLiteral("D1") ? 0 : 1;
    w.Grid->view()->setCurrentIndex(w.Grid->model()->index(packageRow, 0));
    // A package line is turned down before any question is asked, so neither a message nor a
    // deletion may follow. The item line after it does ask, with 1034, and is deleted only on yes.
    w.sptDeleteClick();
    EXPECT_TRUE(desk.messages.isEmpty());
    EXPECT_EQ(cell(QStringLiteral("select count(*) from D_YW")).toInt(), 2);

    desk.answer = [](const QString&) { return false; };
    w.Grid->view()->setCurrentIndex(w.Grid->model()->index(1 - packageRow, 0));
    w.sptDeleteClick();
    EXPECT_TRUE(desk.shown(QStringLiteral("1034")));
    EXPECT_EQ(cell(QStringLiteral("select count(*) from D_YW")).toInt(), 2);
    desk.answer = [](const QString&) { return true; };
    // Clicked without choosing the row again: the answer no must have left both the list and its
    // current row as they were.
    w.sptDeleteClick();
    EXPECT_EQ(cell(QStringLiteral("select count(*) from D_YW")).toInt(), 1);
    EXPECT_EQ(cell(QStringLiteral("select YID from D_YW")).toString(), QStringLiteral("D1"));
}

// "07" is found inside three bill numbers. XF0307 has two lines but must be offered once, so the
// picker lists bills and not lines, three in all. ZZ does not match and stays out.
TEST_F(SalesDesk, BillSearchWithSeveralMatchesOffersThePicker)
{
    card(QStringLiteral("A1"));
    hub.exec(QStringLiteral("insert into D_YW (YID, KID, P_VIP, VIPName) values "
                            "('XF0107', 1, 'A1', '会员A1'), ('XF0207', 2, 'A1', '会员A1'), ('XF0307', 3, 'A1', '会员A1'),"
                            "('XF0307', 4, 'A1', '会员A1'), ('ZZ', 5, 'A1', '会员A1')"));
    TFrmBaseSale w;
    w.show();

    // Cancelled: the desk page stays empty.
    onModal<TFrmBaseSaleYIDList>([](TFrmBaseSaleYIDList& p) {
        EXPECT_EQ(p.bills().recordCount(), 3);
        p.sptClose->click();
    });
    w.edtNo->setText(QStringLiteral("07"));
    w.bsSkinSpeedButton3Click();
    EXPECT_FALSE(w.sale().isOpen() && w.sale().recordCount() > 0);
    EXPECT_FALSE(w.cardShown());
    EXPECT_TRUE(w.edtNo->text().isEmpty());

    // Chosen: that bill's lines and its card.
    onModal<TFrmBaseSaleYIDList>([](TFrmBaseSaleYIDList& p) {
        p.Grid->view()->setCurrentIndex(p.Grid->model()->index(2, 0));
        p.sptOK->click();
    });
    // The text is entered anew because the search empties the box, even when the picker was
    // cancelled. Row 2 of the picker is XF0307, the one bill with two lines, so the count of 2
    // shows that the whole bill was loaded.
    w.edtNo->setText(QStringLiteral("07"));
    w.bsSkinSpeedButton3Click();
    EXPECT_EQ(w.sale().recordCount(), 2);
    EXPECT_EQ(w.sale().value(0, QStringLiteral("YID")).toString(), QStringLiteral("XF0307"));
    EXPECT_TRUE(w.cardShown());

    // A typed text is a LIKE parameter, not SQL.
    w.edtNo->setText(QStringLiteral("' or '1'='1"));
    w.bsSkinSpeedButton3Click();
    EXPECT_FALSE(w.cardShown());
}

// The photo is looked up by the name in VIPImage below the VIPimage folder of AppDir. The second
// card names a path leading out of that folder: the card itself is accepted, but the picture must
// be empty and A1's photo must not stay on screen beside B1.
TEST_F(SalesDesk, AcceptedCardShowsItsPhoto)
{
    QDir().mkpath(desk.path() + QStringLiteral("/VIPimage"));
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(desk.path() + QStringLiteral("/VIPimage/A1.bmp")));
    card(QStringLiteral("A1"), QStringLiteral("VIPImage"), QStringLiteral("'A1.bmp'"));
    card(QStringLiteral("B1"), QStringLiteral("VIPImage"), QStringLiteral("'../A1.bmp'"));
    TFrmBaseSale w;
    w.show();
    EXPECT_TRUE(w.LoadVIP(QStringLiteral("A1"), false));
    EXPECT_FALSE(w.Image1->pixmap().isNull());
    EXPECT_TRUE(w.LoadVIP(QStringLiteral("B1"), false));
    EXPECT_TRUE(w.Image1->pixmap().isNull());
}

TEST_F(SalesDesk, DefaultCardKeyAndPointsPreference)
{
    const std::int64_t id = card(QStringLiteral("A1"));
    golPub().DefaultMemberCard = QStringLiteral("A1");
    TFrmBaseSale w;
    w.show();
    w.F6Execute();
    EXPECT_TRUE(w.cardShown());
    EXPECT_EQ(w.member().asInt(QStringLiteral("Aut_ID")), id);

    // The preference is kept as the text "true" or "false". It is read when the editor is shown,
    // so it has to be written first, and a click on the box stores the new value at once without
    // waiting for OK.
    golPub().WriteSetting(QStringLiteral("VIPSaleRecord"), QStringLiteral("true"));
    TFrmBaseSaleEdit editor;
    editor.MemberAut_ID = id;
    editor.show();
    EXPECT_TRUE(editor.bsSkinCheckRadioBox4->isChecked());
    editor.bsSkinCheckRadioBox4->click();
    EXPECT_EQ(golPub().ReadSetting(QStringLiteral("VIPSaleRecord")), QStringLiteral("false"));
    // A new bill without a card key reads no card at all.
    TFrmBaseSaleEdit noCard;
    noCard.show();
    EXPECT_FALSE(noCard.bill().hasMember());
}

// Uses the rights desk instead of the SalesDesk fixture, since opening a module from the main
// window involves a signed-in operator. The operator is added first and its id put into golPub,
// and the sales module is installed before OpenModule asks for it. The second OpenModule must
// bring back the same window, leaving one subwindow.
TEST(SalesModule, MenuItemOpensOneMaximizedFrontDesk)
{
    RightsDesk d;
    golPub().UserAutID = int(d.addOperator(QStringLiteral("30"), QStringLiteral("收银"), EncrypKeydll(QStringLiteral("pw"))));
    DeskSales::install();
    TFrmMain main;
    main.show();
    main.OpenModule(SaleDesk::ModuleTag);
    main.OpenModule(SaleDesk::ModuleTag);
    auto* w = qobject_cast<TFrmBaseSale*>(ModuleRegistry::openWindow(SaleDesk::ModuleTag));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(main.mdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(w->Tag(), SaleDesk::ModuleTag);
    ASSERT_NE(w->MdiFrame(), nullptr);
    EXPECT_TRUE(w->MdiFrame()->isMaximized());
}

TEST_F(SalesDesk, CustomerDisplayShowsTheNewBillsTotal)
{
    PtyPair pty;
    DevicePaths paths = DeviceSettings::Defaults();
    // The pseudo terminal takes the place of the first serial port, and CustDisplayPort 0 selects
    // that entry. The settings are saved and the far end is opened before the editor exists, so
    // nothing the editor sends is missed.
    paths.com[0] = pty.devicePath();
    DeviceSettings::Save(paths);
    const int peer = pty.openPeer();
    golPub().CustDisplayType = 1;
    golPub().CustDisplayPort = 0;
    pickCode = QStringLiteral("G1");

    const std::int64_t id = card(QStringLiteral("A1"));
    {
        TFrmBaseSaleEdit editor;
        editor.MemberAut_ID = id;
        editor.show();
        onModal<TFrmBaseSaleEditGoods>([](TFrmBaseSaleEditGoods& d) {
            d.edtAmount->setValue(3);
            d.edtDiscount->setValue(0.85);
            d.sptOK->click();
        });
        editor.sptNewClick();
        // Writing to the device does not finish within the click, so the queue is flushed before
        // reading. The total 25.4745 is sent with two decimals as 25.47. The bytes are compared as
        // a whole, so an extra or repeated update would fail too.
        PosDevices::flush();
        EXPECT_EQ(PtyPair::readAvailable(peer, 300), QByteArray::fromHex("1b40") + QByteArray::fromHex("1b400c1b5141")
                                                        + "25.47" + QByteArray::fromHex("0d1b73") + "2");
    }
    // A bill shown read-only leaves the display alone.
    hub.exec(QStringLiteral("insert into D_YW (YID, KID, VIPAut_ID, Total) values ('OLD1', 1, %1, 5)").arg(id));
    TFrmBaseSaleEdit viewer;
    // Setting ViewYID before show is what makes this editor open an existing bill read-only.
    // ShowCustomerDisplay is then called outright, and still nothing may be sent, so looking at an
    // old bill does not overwrite what the customer sees.
    viewer.ViewYID = QStringLiteral("OLD1");
    viewer.show();
    viewer.ShowCustomerDisplay();
    PosDevices::flush();
    EXPECT_TRUE(PtyPair::readAvailable(peer, 200).isEmpty());
    ::close(peer);
    // golPub is shared by all tests of the program, and SetUp does not reset this field. Left on,
    // later tests would go on writing to a terminal that no longer exists.
    golPub().CustDisplayType = 0;
}

// Keys of the card box and the bill-number box, and the two close buttons.
TEST_F(SalesDesk, EscEmptiesTheBoxesHomeOpensTheDrawerFromTheCardBoxBothCloseButtonsClose)
{
    DevicePaths paths = DeviceSettings::Defaults();
    // A plain file stands in for the printer port and is created empty so that it can be opened.
    // What is sent to the drawer collects in it, and the helper below flushes the queue first and
    // then reads the whole file.
    paths.lpt[0] = desk.dir().file("lp0");
    desk.dir().write("lp0", {});
    DeviceSettings::Save(paths);
    golPub().CashBoxType = 1;
    auto drawer = [&] {
        PosDevices::flush();
        QFile f(desk.dir().file("lp0"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // Each close button ends its window, so each gets a round with a new one. Escape is tried in
    // both boxes in both rounds, and besides emptying the box it must leave the window open.
    for (int closer = 0; closer < 2; ++closer) {
        SCOPED_TRACE(closer);
        TFrmBaseSale w;
        w.show();
        // Without an active window there is no focus widget to send keys to. The keys go to
        // whatever holds the focus and not to the box itself, as they would from a real keyboard.
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        for (QLineEdit* box : {w.bsSkinEdit1, w.edtNo}) {
            box->setFocus();
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("80 01"));
            EXPECT_EQ(box->text(), QStringLiteral("80 01"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            EXPECT_TRUE(box->text().isEmpty());
            EXPECT_TRUE(w.isVisible());
        }
        if (closer == 0) {
            w.bsSkinEdit1->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
            EXPECT_EQ(drawer(), QByteArray::fromHex("1b70003cf0"));
        }
        // 关闭 on the desk page and on the list page.
        QPushButton* close = closer == 0 ? w.bsSkinSpeedButton5 : w.sptClose;
        // The page holding the button is brought to the front first, because the mouse click is
        // meant for a button the operator can see.
        w.bsSkinPageControl1->setCurrentIndex(closer == 0 ? 0 : 1);
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
    }
    PosDevices::flush();
    golPub().CashBoxType = 0;
}

// The list page's date boxes emptied from the keyboard (select all, Delete,
// leave the box) stay empty, and the search then lists the lines of every
// date; a box left with a date still limits the list.
TEST_F(SalesDesk, EmptiedDateBoxesStayEmptyAndLiftTheDateLimit)
{
    // One row lies on today, one years before and one 400 days ahead. With both a past and a
    // future row the test can tell whether the lower and the upper limit are lifted, not just one
    // of them.
    hub.exec(QStringLiteral("insert into D_YW (YID, YDate, BID) values ('TODAY', '%1', 1), ('OLD', '2001-05-06 10:00:00', 1),"
                            "('LATER', '%2', 1)")
                 .arg(day(Today, "10:00:00"), day(Today.addDays(400))));
    // The module dispatch as the desk composes it, for a system operator.
    ModuleRegistry::clear();
    DeskRights::install();
    DeskSales::install();
    golPub().UserIsSys = true;
    // The destructor also runs when a failed ASSERT leaves the test early, so the operator flag
    // and the module registry do not leak into other tests. Being declared before the main window,
    // it runs after that window is gone.
    struct Restore {
        ~Restore()
        {
            golPub().UserIsSys = false;
            ModuleRegistry::clear();
        }
    } restore;
    TFrmMain main;
    main.show();
    QApplication::setActiveWindow(&main);
    main.OpenModule(SaleDesk::ModuleTag);
    auto* w = qobject_cast<TFrmBaseSale*>(ModuleRegistry::openWindow(SaleDesk::ModuleTag));
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    w->bsSkinPageControl1->setCurrentIndex(1);
    auto* search = w->findChild<QTabWidget*>(QStringLiteral("bsSkinPageControl2"));
    ASSERT_NE(search, nullptr);
    search->setCurrentIndex(1);
    QApplication::processEvents();

    // A date box passes the focus to the line edit inside it, so the focus widget may be the box
    // or a child of it. Both count as the box having the focus.
    auto holds = [](QDateEdit* box) {
        QWidget* f = QApplication::focusWidget();
        return f && (f == box || box->isAncestorOf(f));
    };
    // Goes the operator's way through the keyboard instead of calling setDate, because the box
    // could put a date back when it loses the focus. The Tab at the end forces that moment. A
    // failed ASSERT leaves only this helper, not the test around it.
    auto empty = [&holds](QDateEdit* box) {
        QTest::mouseClick(box->findChild<QLineEdit*>(), Qt::LeftButton, {}, box->rect().center());
        ASSERT_TRUE(holds(box)) << box->objectName().toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_FALSE(holds(box)) << box->objectName().toStdString();
    };
    // Clicks the real search button and sorts the numbers, so the result does not depend on the
    // order in which the list shows its lines.
    auto found = [w] {
        QTest::mouseClick(w->sbtFind, Qt::LeftButton);
        QStringList yids;
        for (int i = 0; i < w->list().recordCount(); ++i)
            yids << w->list().value(i, QStringLiteral("YID")).toString();
        yids.sort();
        return yids.join(u',');
    };
    EXPECT_EQ(found(), QStringLiteral("TODAY"));

    empty(w->Begindate);
    EXPECT_EQ(w->Begindate->text(), QStringLiteral("    -  -  "));
    // Only one box empty: the list is not limited by date either.
    EXPECT_EQ(found(), QStringLiteral("LATER,OLD,TODAY"));
    // EndDate still held today in the search before this, and LATER was found all the same, so a
    // date limit needs both boxes filled. After this one is emptied too, the begin box is checked
    // again, as leaving one box must not refill the other.
    empty(w->EndDate);
    EXPECT_EQ(w->EndDate->text(), QStringLiteral("    -  -  "));
    EXPECT_EQ(w->Begindate->text(), QStringLiteral("    -  -  "));
    EXPECT_EQ(found(), QStringLiteral("LATER,OLD,TODAY"));

    // A date typed again into both boxes limits the list again.
    for (QDateEdit* box : {w->Begindate, w->EndDate}) {
        QTest::mouseClick(box->findChild<QLineEdit*>(), Qt::LeftButton, {}, box->rect().center());
        ASSERT_TRUE(holds(box)) << box->objectName().toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        // The digits are typed without dashes, since the box supplies the separators itself. The
        // date is checked after Tab, when the typed text has been taken over, and this shows that
        // an emptied box can be filled again.
        QTest::keyClicks(QApplication::focusWidget(), Today.toString(QStringLiteral("yyyyMMdd")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(box->date(), Today) << box->objectName().toStdString();
    }
    EXPECT_EQ(found(), QStringLiteral("TODAY"));
}
