// The money windows when an answer is lost and when two desks of one
// operator draw the same bill number, against a real memberhub behind a relay
// that drops the answer of a committed call: the entry is held until the
// outcome is known (an edit after the lost answer never reaches it), OK sends
// the same call again and is told it was saved, a number another desk used
// is never taken for ours even when its rows are the very same, a refused
// sale leaves nothing to send twice, the batch top-up lists what is true, and
// each window shows the card as stored afterwards.
#include "MemberSupport.h"

#include "support/LostReply.h"

#include "ClientDataSet.h"
#include "RemoteConnection.h"
#include "members/FrmBaseVIPDHRecord.h"
#include "members/FrmBaseVIPEdit.h"
#include "members/FrmBaseVIPMoney.h"
#include "members/FrmBaseVIPRecord.h"
#include "members/FrmBaseVIPTimeXF.h"
#include "members/TopUp.h"
#include "members/TopUpBatch.h"
#include "print/FrmPrintDesign.h"
#include "sales/DeskSales.h"
#include "sales/FrmBaseSaleEdit.h"
#include "sales/SaleHooks.h"
#include "MoneyAttempt.h"
#include "members/VIPPoints.h"

#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

Currency money(const char* text)
{
    return *Currency::parse(QString::fromUtf8(text));
}

// Typed by the operator into the box that holds the focus.
void typeInto(QWidget& window, QLineEdit* box, const QString& text)
{
    QApplication::setActiveWindow(&window);
    box->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), box);
    box->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), text);
}

// The operator tries to change the entry after the lost answer: the control
// is held, and what is typed through the focus never reaches it.
void tryToEdit(QWidget& window, QWidget* control)
{
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    QApplication::setActiveWindow(&window);
    QTest::mouseClick(control, Qt::LeftButton);
    control->setFocus();
    EXPECT_NE(QApplication::focusWidget(), control);
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->isEnabled() && focus != control)
        QTest::keyClicks(focus, QStringLiteral("9"));
}

class MoneyRetries : public MemberDesk {
protected:
    void SetUp() override
    {
        MemberDesk::SetUp();
        relay = std::make_unique<LostReply>(hub.port());
        DM().SocketCon.setPort(relay->port());
        DM().SocketCon.open();
        golPub().ShiftAutID = 4;
        golPub().ShiftUserAutID = 1;
        hooks = TFrmPrintDesign::hooks();
        TFrmPrintDesign::hooks().runDialog = [this](QDialog&) {
            ++receipts;
            return 0;
        };
    }
    void TearDown() override
    {
        TFrmPrintDesign::hooks() = hooks;
        MemberDesk::TearDown();
    }

    // The other desk: its own connection, straight to the hub.
    std::unique_ptr<RemoteConnection> otherDesk() { return openOtherDesk(hub.port()); }
    Currency cardValue(std::int64_t id, const char* column)
    {
        return cell(QStringLiteral("select %1 from P_VIP where Aut_ID = ?").arg(QLatin1String(column)), {Value(id)})
            .toCurrency();
    }
    int rows(const char* table, const QString& where = QStringLiteral("1=1"))
    {
        return int(cell(QStringLiteral("select count(*) from %1 where %2").arg(QLatin1String(table), where)).toInt());
    }
    // OK pressed while the relay drops the committed call's answer; the desk
    // then connects again, as it does after a lost connection.
    void okWithLostAnswer(QPushButton* ok)
    {
        relay->loseNextTransactionReply();
        desk.messages.clear();
        ok->click();
        ASSERT_TRUE(relay->lost());
        EXPECT_FALSE(shown("1029"));
        LostReply::reconnect(DM().SocketCon);
        desk.messages.clear();
    }

    // The package window on a count card, an item chosen, price and count typed.
    std::unique_ptr<TFrmBaseVIPTimeXF> packageWindow(const QString& cardNo)
    {
        hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Unit, GType, S_Price, isCH) "
                                "values ('T01', '推拿', '次', '服务', 30, 1)"));
        auto w = std::make_unique<TFrmBaseVIPTimeXF>();
        w->MemberAut_ID = card(cardNo, "VIPType", "'计次卡'");
        w->MemberCardNo = cardNo;
        w->show();
        w->sptNew->click();
        return w;
    }
    void typePackage(TFrmBaseVIPTimeXF& w, const char* price, const char* count)
    {
        w.ChooseGoods(QStringLiteral("T01"));
        typeInto(w, w.bsSkinNumericEdit2, QString::fromLatin1(price));
        typeInto(w, w.bsSkinNumericEdit1, QString::fromLatin1(count));
    }

    // The item X1 at 38.00, once, as the line dialog gives it.
    void addX1Line(TFrmBaseSaleEdit& editor)
    {
        ClientDataSet goods(DM().SocketCon, QStringLiteral("DPSQL"));
        goods.open(QStringLiteral("select * from B_Goods where G_ID = 'X1'"));
        goods.first();
        SaleBill::LineValues v;
        v.price = money("38");
        v.amount = Currency::fromInt(1);
        v.discount = money("1");
        editor.bill().AddLine(goods, v, editor.header());
    }

    std::unique_ptr<LostReply> relay;
    TFrmPrintDesign::Hooks hooks;
    int receipts = 0;
};

} // namespace

TEST_F(MoneyRetries, TopUpAnswerLostRetrySaysSavedAndBooksOnce)
{
    const auto a = card("R0001", "VIPMoney, VIPRecord, VIPNoRecord", "20, 1, 1");
    golPub().VIPRule.CHRecordType = 1;
    golPub().VIPRule.RecordMoney = 10;
    TFrmBaseVIPMoney w(nullptr, a);
    w.show();
    const QString bill = w.MoneySource.FieldText(QStringLiteral("PYID"));
    typeInto(w, w.bsSkinDBNumericEdit1, QStringLiteral("100"));
    okWithLostAnswer(w.bsSkinButton1);
    EXPECT_EQ(cardValue(a, "VIPMoney"), money("120"));   // booked, the desk does not know

    // The customer adds a memo and pays more: the entry is held, OK stays.
    tryToEdit(w, w.bsSkinDBMemo1);
    tryToEdit(w, w.bsSkinDBNumericEdit1);
    EXPECT_FALSE(w.sbtRK->isEnabled());
    EXPECT_TRUE(w.bsSkinButton1->isEnabled());
    // Connected again, the window sends the same call by itself.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown("1029"));
    EXPECT_EQ(receipts, 1);
    EXPECT_FALSE(w.bsSkinButton1->isEnabled());
    EXPECT_EQ(rows("P_VIPMoney"), 1);
    EXPECT_EQ(rows("P_VIPRecord"), 1);
    EXPECT_EQ(cardValue(a, "VIPMoney"), money("120"));
    EXPECT_EQ(cardValue(a, "VIPNoRecord"), money("11"));
    // The receipt's data sets hold the card and the rows as stored.
    EXPECT_EQ(w.TCD.asCurrency(QStringLiteral("VIPMoney")), money("120"));
    EXPECT_EQ(w.TCD.asCurrency(QStringLiteral("VIPRecord")), money("11"));
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("DBTextVIPMoney"))->text(), QStringLiteral("120"));
    ASSERT_EQ(w.CDMoney.recordCount(), 1);
    EXPECT_EQ(w.CDMoney.asString(QStringLiteral("PYID")), bill);
    EXPECT_EQ(w.CDMoney.asCurrency(QStringLiteral("TotalMoney")), money("120"));
    // The stored movement is the entry as it was at the first OK.
    EXPECT_EQ(cell("select P_Money from P_VIPMoney").toCurrency(), money("100"));
    EXPECT_EQ(cell("select ifnull(PMemo, '') from P_VIPMoney").toString(), QString());
}

TEST_F(MoneyRetries, TopUpNumberUsedByAnotherDeskTakesANewOne)
{
    const auto mine = card("R0002", "VIPMoney", "20");
    const auto theirs = card("R0003", "VIPMoney", "5");
    golPub().VIPRule.CHRecordType = 0;
    TFrmBaseVIPMoney w(nullptr, mine);
    w.show();
    const QString bill = w.MoneySource.FieldText(QStringLiteral("PYID"));

    // The other desk, same operator, drew the same number and saved first.
    TopUp::Entry e;
    e.cardAutId = theirs;
    e.cardNo = QStringLiteral("R0003");
    e.balance = money("5");
    e.billNo = bill;
    e.date = QDateTime::currentDateTime();
    e.paid = e.credited = money("50");
    e.operatorName = golPub().UserName;
    e.shiftAutId = 9;
    ASSERT_TRUE(TopUp::Book(*otherDesk(), e).booked());

    typeInto(w, w.bsSkinDBNumericEdit1, QStringLiteral("30"));
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_EQ(cardValue(mine, "VIPMoney"), money("50"));
    EXPECT_EQ(cardValue(theirs, "VIPMoney"), money("55"));
    EXPECT_EQ(rows("P_VIPMoney"), 2);
    // This desk's receipt shows its own card and its own movement.
    ASSERT_EQ(w.CDMoney.recordCount(), 1);
    EXPECT_NE(w.CDMoney.asString(QStringLiteral("PYID")), bill);
    EXPECT_EQ(w.CDMoney.asString(QStringLiteral("P_VIP")), QStringLiteral("R0002"));
    EXPECT_EQ(w.CDMoney.asCurrency(QStringLiteral("SJMoney")), money("30"));
    EXPECT_EQ(w.TCD.asCurrency(QStringLiteral("VIPMoney")), money("50"));
    EXPECT_EQ(rows("P_VIPMoney", QStringLiteral("PYID = '%1' and P_VIP = 'R0002'").arg(bill)), 0);
}

TEST_F(MoneyRetries, PointsAnswerLostRetrySaysSavedAndBooksOnce)
{
    const auto a = card("R0004", "VIPRecord, VIPNoRecord", "10, 10");
    TFrmBaseVIPRecord w(nullptr, a);
    w.show();
    typeInto(w, w.bsSkinDBNumericEdit1, QStringLiteral("-4"));
    okWithLostAnswer(w.bsSkinButton1);
    EXPECT_EQ(cardValue(a, "VIPNoRecord"), money("6"));

    tryToEdit(w, w.bsSkinDBNumericEdit1);
    tryToEdit(w, w.bsSkinDBMemo1);
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("1029")) << desk.messages.join('|').toStdString();
    EXPECT_FALSE(shown("1030"));
    EXPECT_FALSE(w.bsSkinButton1->isEnabled());
    EXPECT_EQ(rows("P_VIPRecord"), 1);
    EXPECT_EQ(cardValue(a, "VIPRecord"), money("6"));
    EXPECT_EQ(cardValue(a, "VIPNoRecord"), money("6"));
    EXPECT_EQ(w.TCD.asCurrency(QStringLiteral("VIPNoRecord")), money("6"));
    EXPECT_EQ(w.CDMoney.changeCount(), 0);
    EXPECT_EQ(cell("select P_Record from P_VIPRecord").toCurrency(), money("-4"));
}

TEST_F(MoneyRetries, PointsNumberUsedByAnotherDeskTakesANewOne)
{
    const auto a = card("R0005", "VIPRecord, VIPNoRecord", "10, 10");
    TFrmBaseVIPRecord w(nullptr, a);
    w.show();
    const QString bill = w.MoneySource.FieldText(QStringLiteral("PYID"));
    hub.exec(QStringLiteral("insert into P_VIPRecord (PYID, P_VIP, PAut_ID, P_Record, Operator) "
                            "values ('%1', 'R0009', 99, 50, '收银员')").arg(bill));
    typeInto(w, w.bsSkinDBNumericEdit1, QStringLiteral("5"));
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_EQ(rows("P_VIPRecord", QStringLiteral("PAut_ID = %1").arg(a)), 1);
    EXPECT_EQ(rows("P_VIPRecord", QStringLiteral("PAut_ID = %1 and PYID = '%2'").arg(a).arg(bill)), 0);
    EXPECT_EQ(cardValue(a, "VIPNoRecord"), money("15"));
    EXPECT_EQ(w.TCD.asCurrency(QStringLiteral("VIPNoRecord")), money("15"));
}

TEST_F(MoneyRetries, ExchangeAnswerLostRetrySaysSavedAndBooksOnce)
{
    const auto a = card("R0006", "VIPRecord, VIPNoRecord, VIPUseRecord, VIPMoney", "100, 100, 0, 7");
    TFrmBaseVIPDHRecord w(nullptr, a);
    w.show();
    w.bsSkinDBComboBox1->setCurrentIndex(1);
    emit w.bsSkinDBComboBox1->activated(1);
    typeInto(w, w.bsSkinDBNumericEdit1, QStringLiteral("60"));
    typeInto(w, w.bsSkinDBNumericEdit2, QStringLiteral("6"));
    okWithLostAnswer(w.bsSkinButton1);
    EXPECT_EQ(cardValue(a, "VIPNoRecord"), money("40"));

    tryToEdit(w, w.bsSkinDBNumericEdit1);
    tryToEdit(w, w.bsSkinDBNumericEdit2);
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_FALSE(shown("1030"));
    EXPECT_EQ(rows("P_VIPDHRecord"), 1);
    EXPECT_EQ(cardValue(a, "VIPNoRecord"), money("40"));
    EXPECT_EQ(cardValue(a, "VIPUseRecord"), money("60"));
    EXPECT_EQ(cardValue(a, "VIPMoney"), money("13"));
    EXPECT_EQ(w.TCD.asCurrency(QStringLiteral("VIPMoney")), money("13"));
    EXPECT_EQ(w.TCD.asCurrency(QStringLiteral("VIPNoRecord")), money("40"));
    EXPECT_EQ(cell("select P_Record || '/' || SJMoney from P_VIPDHRecord").toString(), QStringLiteral("60/6"));
}

TEST_F(MoneyRetries, PackageSaleRefusedThenOkStoresOnePackage)
{
    const auto window = packageWindow(QStringLiteral("R0007"));
    TFrmBaseVIPTimeXF& w = *window;
    typePackage(w, "300", "10");

    // Refused once (the account set will not take it), then OK again.
    hub.exec(QStringLiteral("create trigger failing before insert on P_VIPTimeXF begin select raise(abort, 'disk full'); end"));
    w.sptOK->click();
    EXPECT_TRUE(shown("1030"));
    hub.exec(QStringLiteral("drop trigger failing"));
    desk.messages.clear();
    w.sptOK->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_EQ(rows("P_VIPTimeXF"), 1);
    EXPECT_EQ(cell("select sum(VIPMoney) from P_VIPTimeXF").toCurrency(), money("300"));
    EXPECT_EQ(cell("select sum(XFTime) from P_VIPTimeXF").toCurrency(), money("10"));

    // The next sale's answer is lost: OK again stores it once and says saved.
    w.sptNew->click();
    typePackage(w, "100", "3");
    okWithLostAnswer(w.sptOK);
    EXPECT_EQ(rows("P_VIPTimeXF"), 2);
    tryToEdit(w, w.bsSkinNumericEdit1);
    tryToEdit(w, w.bsSkinNumericEdit2);
    EXPECT_FALSE(w.sptNew->isEnabled());
    w.sptOK->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_EQ(rows("P_VIPTimeXF"), 2);
    EXPECT_EQ(w.TCD.recordCount(), 2);
    EXPECT_EQ(w.TCD.changeCount(), 0);
    EXPECT_EQ(cell("select count(*) from P_VIPTimeXF where VIPMoney = 100 and XFTime = 3").toInt(), 1);
    EXPECT_TRUE(w.sptNew->isEnabled());
}

TEST_F(MoneyRetries, PackageNumberUsedByAnotherDeskTakesANewOne)
{
    const auto window = packageWindow(QStringLiteral("R0008"));
    TFrmBaseVIPTimeXF& w = *window;
    const std::int64_t a = w.MemberAut_ID;
    const QString bill = w.lblNO->text();
    hub.exec(QStringLiteral("insert into P_VIPTimeXF (PYID, P_VIP, PAut_ID, VIPMoney, XFTime) "
                            "values ('%1', 'R0099', 99, 50, 5)").arg(bill));
    typePackage(w, "300", "10");
    w.sptOK->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_EQ(rows("P_VIPTimeXF", QStringLiteral("PAut_ID = %1").arg(a)), 1);
    EXPECT_EQ(rows("P_VIPTimeXF", QStringLiteral("PYID = '%1'").arg(bill)), 1);
    EXPECT_EQ(cell("select PAut_ID from P_VIPTimeXF where PYID = ?", {Value(bill)}).toInt(), 99);
}

// A group's call fails in transport after the hub committed it: sent again
// under its id, every card of it is listed as done and booked once; the run
// goes on with the cards after it, and reports each card as it completes.
TEST_F(MoneyRetries, BatchTopUpLooksBeforeListingALostCall)
{
    constexpr int Cards = 100;
    std::vector<TopUpBatch::Card> cards;
    for (int i = 0; i < Cards; ++i) {
        const QString no = QStringLiteral("PB%1").arg(i);
        cards.push_back({card(no, "VIPMoney", "10"), no, money("10")});
    }
    TopUpBatch::Settings s;
    s.paid = s.credited = money("25");
    s.kind = QStringLiteral("活动充值");
    s.operatorName = golPub().UserName;
    int drawn = 0;
    std::vector<int> reported;
    relay->loseNextTransactionReply();
    const TopUpBatch::Result r = TopUpBatch::Run(
        DM().SocketCon, cards, s,
        [&](int n) {
            QStringList out;
            for (int i = 0; i < n; ++i)
                out << QStringLiteral("PL%1").arg(++drawn);
            return out;
        },
        [&](int k) { reported.push_back(k); });
    ASSERT_TRUE(relay->lost());
    ASSERT_EQ(int(r.lines.size()), Cards);
    for (int i = 0; i < Cards; ++i) {
        const TopUpBatch::Line& l = r.lines[std::size_t(i)];
        EXPECT_EQ(l.cardNo, cards[std::size_t(i)].cardNo);
        EXPECT_TRUE(l.done) << l.cardNo.toStdString() << " " << l.reason.toStdString();
        EXPECT_EQ(cardValue(l.autId, "VIPMoney"), money("35")) << l.cardNo.toStdString();
    }
    EXPECT_EQ(rows("P_VIPMoney"), Cards);
    EXPECT_EQ(int(cell("select count(distinct P_VIP) from P_VIPMoney").toInt()), Cards);
    ASSERT_EQ(int(reported.size()), Cards);
    for (int k = 0; k < Cards; ++k)
        EXPECT_EQ(reported[std::size_t(k)], k + 1);
}

// The hub has no room for the run's extra connections: the desk's own
// connection books every group.
TEST_F(MoneyRetries, BatchTopUpWithoutItsExtraLanesBooksOnTheDesksConnection)
{
    constexpr int Cards = 100;
    std::vector<TopUpBatch::Card> cards;
    for (int i = 0; i < Cards; ++i) {
        const QString no = QStringLiteral("PE%1").arg(i);
        cards.push_back({card(no, "VIPMoney", "10"), no, money("10")});
    }
    TopUpBatch::Settings s;
    s.paid = s.credited = money("25");
    s.operatorName = golPub().UserName;
    relay->refuseNewConnections();
    int drawn = 0;
    const TopUpBatch::Result r = TopUpBatch::Run(DM().SocketCon, cards, s, [&](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << QStringLiteral("PE%1").arg(++drawn);
        return out;
    });
    EXPECT_EQ(r.done(), Cards);
    EXPECT_EQ(rows("P_VIPMoney"), Cards);
    EXPECT_EQ(int(cell("select count(*) from P_VIP where P_VIP like 'PE%' and VIPMoney = 35").toInt()), Cards);
}

// Two desks of one operator run batches over overlapping cards and draw the
// same numbers: each desk's cards are booked once under its own movements,
// and the cards both lists hold are credited twice.
TEST_F(MoneyRetries, BatchTopUpsOfTwoDesksOverOverlappingCardsEachBookTheirOwn)
{
    constexpr int Cards = 90;
    std::vector<TopUpBatch::Card> all;
    for (int i = 0; i < Cards; ++i) {
        const QString no = QStringLiteral("PO%1").arg(i, 2, 10, QChar(u'0'));
        all.push_back({card(no, "VIPMoney", "10"), no, money("10")});
    }
    const std::vector<TopUpBatch::Card> mine(all.begin(), all.begin() + 60);
    const std::vector<TopUpBatch::Card> theirs(all.begin() + 30, all.end());
    TopUpBatch::Settings s;
    s.paid = s.credited = money("25");
    s.operatorName = golPub().UserName;
    // Both desks draw from the same start: the other desk does not see this one's numbers.
    const auto numbers = [](int* drawn) {
        return [drawn](int n) {
            QStringList out;
            for (int i = 0; i < n; ++i)
                out << QStringLiteral("PO%1").arg(++*drawn);
            return out;
        };
    };
    int drawnHere = 0, drawnThere = 0;
    const TopUpBatch::Result here = TopUpBatch::Run(DM().SocketCon, mine, s, numbers(&drawnHere));
    const std::unique_ptr<RemoteConnection> other = otherDesk();
    const TopUpBatch::Result there = TopUpBatch::Run(*other, theirs, s, numbers(&drawnThere));

    EXPECT_EQ(here.done(), 60);
    EXPECT_EQ(there.done(), 60) << TopUpBatch::Summary(there).toStdString();
    for (int i = 0; i < Cards; ++i)
        EXPECT_EQ(cardValue(all[std::size_t(i)].autId, "VIPMoney"), i >= 30 && i < 60 ? money("60") : money("35"))
            << all[std::size_t(i)].cardNo.toStdString();
    EXPECT_EQ(rows("P_VIPMoney"), 120);
    EXPECT_EQ(int(cell("select count(distinct PYID) from P_VIPMoney").toInt()), 120);
    // This desk's numbers stayed on this desk's cards.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(rows("P_VIPMoney",
                       QStringLiteral("PYID = 'PO%1' and P_VIP = '%2'").arg(i + 1).arg(mine[std::size_t(i)].cardNo)),
                  1);
}

// Another desk of the same operator used a number the batch drew: that card
// is booked under a new number, the other desk's movement stays its own.
TEST_F(MoneyRetries, BatchTopUpNumberUsedByAnotherDeskTakesANewOne)
{
    std::vector<TopUpBatch::Card> cards;
    for (int i = 0; i < 2; ++i) {
        const QString no = QStringLiteral("PC%1").arg(i);
        cards.push_back({card(no, "VIPMoney", "10"), no, money("10")});
    }
    hub.exec(QStringLiteral("insert into P_VIPMoney (PYID, P_VIP, PAut_ID, P_Money, SJMoney) "
                            "values ('PL1', 'PC9', 99, 70, 70)"));
    TopUpBatch::Settings s;
    s.paid = s.credited = money("25");
    s.operatorName = golPub().UserName;
    int drawn = 0;
    const TopUpBatch::Result r = TopUpBatch::Run(DM().SocketCon, cards, s, [&](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << QStringLiteral("PL%1").arg(++drawn);
        return out;
    });
    EXPECT_EQ(r.done(), 2);
    EXPECT_EQ(cardValue(cards[0].autId, "VIPMoney"), money("35"));
    EXPECT_EQ(cardValue(cards[1].autId, "VIPMoney"), money("35"));
    EXPECT_EQ(rows("P_VIPMoney", QStringLiteral("PYID = 'PL1'")), 1);
    EXPECT_EQ(rows("P_VIPMoney", QStringLiteral("PYID = 'PL3' and P_VIP = 'PC0'")), 1);
}

// The hub cannot be reached again after the lost answer: the cards of the
// lost call are listed as not known, never as not topped up, and the run says so.
TEST_F(MoneyRetries, BatchTopUpListsALostCallItCannotLookUpAsUnknown)
{
    std::vector<TopUpBatch::Card> cards{{card(QStringLiteral("PD0"), "VIPMoney", "10"), QStringLiteral("PD0"), money("10")},
                                        {card(QStringLiteral("PD1"), "VIPMoney", "10"), QStringLiteral("PD1"), money("10")}};
    TopUpBatch::Settings s;
    s.paid = s.credited = money("25");
    s.operatorName = golPub().UserName;
    relay->loseNextTransactionReply();
    relay->staysDownAfterLoss();
    int drawn = 0;
    const TopUpBatch::Result r = TopUpBatch::Run(DM().SocketCon, cards, s, [&](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << QStringLiteral("PN%1").arg(++drawn);
        return out;
    });
    ASSERT_EQ(r.lines.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(r.lines[i].done);
        EXPECT_TRUE(r.lines[i].reason.startsWith(TopUpBatch::Unconfirmed)) << r.lines[i].reason.toStdString();
        EXPECT_EQ(cardValue(cards[i].autId, "VIPMoney"), money("35"));   // its group was booked
    }
    EXPECT_EQ(r.unconfirmed(), 2);
    EXPECT_EQ(TopUpBatch::Summary(r), QStringLiteral("0 张卡已充值，0 张卡未充值，2 张卡连接中断未能确认，原因见结果列表"));
}

// The movement records the balance the card held at the booking, which
// another desk changed after the window loaded it: the retry after the lost
// answer still finds its own booking and books nothing more.
TEST_F(MoneyRetries, TopUpAnswerLostAfterAnotherDeskChangedTheCardBooksOnce)
{
    const auto a = card("R0009", "VIPMoney", "100");
    golPub().VIPRule.CHRecordType = 0;
    TFrmBaseVIPMoney w(nullptr, a);
    w.show();
    otherDesk()->execute(QStringLiteral("DPSQL"), QStringLiteral("update P_VIP set VIPMoney = VIPMoney - 60 where Aut_ID = ?"),
                         {Value(a)});
    typeInto(w, w.bsSkinDBNumericEdit1, QStringLiteral("50"));
    okWithLostAnswer(w.bsSkinButton1);

    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_EQ(rows("P_VIPMoney"), 1);
    EXPECT_EQ(cardValue(a, "VIPMoney"), money("90"));
    EXPECT_EQ(w.CDMoney.asCurrency(QStringLiteral("VIPMoney")), money("40"));
    EXPECT_EQ(w.CDMoney.asCurrency(QStringLiteral("TotalMoney")), money("90"));
}

// The bill editor: the checkout's answer is lost, the customer wants one more
// item and a remark; the bill is held until OK has sent the same checkout
// again, which is told it was saved. One bill, one charge.
TEST_F(MoneyRetries, CheckoutAnswerLostBillHeldAndBookedOnce)
{
    hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Unit, S_Price, isCH) values ('X1', '洗剪吹', '次', 38, 0)"));
    const auto a = card("R0010", "VIPMoney", "100");
    SaleHooks::setCheckout(&DeskSales::Checkout);
    TFrmBaseSaleEdit editor;
    editor.MemberAut_ID = a;
    editor.show();
    addX1Line(editor);
    typeInto(editor, editor.edtRemark, QStringLiteral("first"));
    okWithLostAnswer(editor.sptOK);
    EXPECT_EQ(cardValue(a, "VIPMoney"), money("62"));
    EXPECT_TRUE(editor.checkout().pending());

    tryToEdit(editor, editor.edtRemark);
    for (QWidget* held : std::initializer_list<QWidget*>{editor.sptNew, editor.sptDelete, editor.bsSkinSpeedButton1})
        EXPECT_FALSE(held->isEnabled()) << held->objectName().toStdString();
    editor.sptNewClick();   // the item picker is not even asked
    EXPECT_EQ(editor.bill().lines().recordCount(), 1);
    EXPECT_TRUE(editor.sptOK->isEnabled());

    editor.sptOK->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_FALSE(editor.checkout().pending());
    EXPECT_EQ(rows("D_YW"), 1);
    EXPECT_EQ(cell("select MRemark from D_YW").toString(), QStringLiteral("first"));
    EXPECT_EQ(cardValue(a, "VIPMoney"), money("62"));
    EXPECT_EQ(editor.bill().member().value(QStringLiteral("VIPMoney")).toCurrency(), money("62"));
    editor.close();
    SaleHooks::setCheckout({});
}

// Two desks of one operator book the very same rows under one number in the
// same second: both are bookings, the second under a new number.
TEST_F(MoneyRetries, TopUpIdenticalRowsOfTwoDesksAreBothKept)
{
    const auto a = card("R0011", "VIPMoney", "20");
    golPub().VIPRule.CHRecordType = 0;
    TFrmBaseVIPMoney w(nullptr, a);
    w.show();
    typeInto(w, w.bsSkinDBNumericEdit1, QStringLiteral("30"));
    TopUp::Entry e;
    e.cardAutId = a;
    e.cardNo = QStringLiteral("R0011");
    e.balance = money("20");
    e.billNo = w.MoneySource.FieldText(QStringLiteral("PYID"));
    e.date = w.MoneySource.Field(QStringLiteral("P_Date")).toDateTime();
    e.paid = e.credited = money("30");
    e.kind = w.MoneySource.FieldText(QStringLiteral("PRemark"));
    e.branch = w.MoneySource.FieldText(QStringLiteral("EFD"));
    e.operatorName = golPub().UserName;
    e.shiftAutId = golPub().ShiftAutID;
    ASSERT_TRUE(TopUp::Book(*otherDesk(), e).booked());

    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_EQ(rows("P_VIPMoney"), 2);
    EXPECT_EQ(rows("P_VIPMoney", QStringLiteral("PYID = '%1'").arg(e.billNo)), 1);
    EXPECT_EQ(cardValue(a, "VIPMoney"), money("80"));
}

TEST_F(MoneyRetries, PointsIdenticalRowsOfTwoDesksAreBothKept)
{
    const auto a = card("R0012", "VIPRecord, VIPNoRecord", "10, 10");
    TFrmBaseVIPRecord w(nullptr, a);
    w.show();
    typeInto(w, w.bsSkinDBNumericEdit1, QStringLiteral("5"));
    // The other desk's entry: every column as this window will write it.
    const auto other = otherDesk();
    ClientDataSet row(*other, QStringLiteral("DPSQL4"));
    row.setTableName(QStringLiteral("P_VIPRecord"));
    row.setKeyField(QStringLiteral("Aut_ID"));
    row.open(QStringLiteral("select * from P_VIPRecord where 1<>1"));
    row.append();
    for (const char* c : {"PYID", "P_Date", "PAut_ID", "P_VIP", "VIPRecord", "Operator", "EFD", "PRemark", "P_Record", "PMemo"})
        row.setValue(QString::fromLatin1(c), w.MoneySource.Field(QString::fromLatin1(c)));
    row.setValue(QStringLiteral("TotalRecord"), Value(money("15")));
    MoneyAttempt attempt;
    ASSERT_TRUE(VIPPoints::SaveRecord(*other, row, a, attempt).saved);

    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_EQ(rows("P_VIPRecord", QStringLiteral("PAut_ID = %1").arg(a)), 2);
    EXPECT_EQ(cardValue(a, "VIPNoRecord"), money("20"));
}

// A new card with a balance: the answer is lost, the card stays held (its
// number and balance cannot change), and OK again is told it was saved: one
// card, one movement, the card shown with its key.
TEST_F(MoneyRetries, NewCardWithBalanceAnswerLostSavedOnce)
{
    TFrmBaseVIPEdit w;
    w.MemberAut_ID = -1;
    w.show();
    typeInto(w, w.bsSkinDBEdit1, QStringLiteral("N0001"));
    typeInto(w, w.bsSkinDBNumericEdit3, QStringLiteral("100"));
    okWithLostAnswer(w.sptOK);
    EXPECT_EQ(rows("P_VIP"), 1);
    EXPECT_TRUE(w.card().MoneyPending());
    tryToEdit(w, w.bsSkinDBEdit1);
    tryToEdit(w, w.bsSkinDBNumericEdit3);

    w.sptOK->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_EQ(rows("P_VIP"), 1);
    EXPECT_EQ(rows("P_VIPMoney"), 1);
    EXPECT_EQ(cell("select VIPMoney from P_VIP where P_VIP = 'N0001'").toCurrency(), money("100"));
    EXPECT_TRUE(w.bsSkinDBEdit1->isEnabled());
}

// The id of a lost call is gone from memberhub's S_Attempt by the time it goes
// again, so memberhub refuses it for its number, which may be its own
// booking: each window says so with the number and books nothing more, under
// that number or a new one, however often OK is pressed.
TEST_F(MoneyRetries, ResendRefusedForItsNumberBooksNothingMore)
{
    hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Unit, S_Price, isCH) values ('X1', '洗剪吹', '次', 38, 0)"));
    golPub().VIPRule.CHRecordType = 0;
    const auto forgetAttempts = [this] {
        hub.exec(QStringLiteral("delete from S_Attempt"));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    const auto toldAbout = [this](const QString& bill) {
        for (const QString& m : desk.messages)
            if (m.startsWith(DeskFolder::text(QStringLiteral("2181"))) && m.contains(bill))
                return true;
        return false;
    };

    {
        const auto a = card("R0020", "VIPMoney", "20");
        TFrmBaseVIPMoney w(nullptr, a);
        w.show();
        const QString bill = w.MoneySource.FieldText(QStringLiteral("PYID"));
        typeInto(w, w.bsSkinDBNumericEdit1, QStringLiteral("30"));
        okWithLostAnswer(w.bsSkinButton1);
        forgetAttempts();   // the window sends it again by itself
        EXPECT_TRUE(toldAbout(bill)) << desk.messages.join(QLatin1Char('|')).toStdString();
        w.bsSkinButton1->click();
        w.ctrlEnter->trigger();
        EXPECT_EQ(rows("P_VIPMoney"), 1);
        EXPECT_EQ(cardValue(a, "VIPMoney"), money("50"));
        EXPECT_FALSE(w.EntryHeld());
        EXPECT_FALSE(shown("1029"));
    }
    {
        const auto window = packageWindow(QStringLiteral("R0021"));
        TFrmBaseVIPTimeXF& w = *window;
        const QString bill = w.lblNO->text();
        typePackage(w, "100", "3");
        okWithLostAnswer(w.sptOK);
        forgetAttempts();
        EXPECT_TRUE(toldAbout(bill)) << desk.messages.join(QLatin1Char('|')).toStdString();
        w.sptOK->click();
        EXPECT_EQ(rows("P_VIPTimeXF"), 1);
        EXPECT_EQ(w.TCD.changeCount(), 0);
        EXPECT_FALSE(shown("1029"));
    }
    {
        const auto a = card("R0022", "VIPMoney", "100");
        SaleHooks::setCheckout(&DeskSales::Checkout);
        TFrmBaseSaleEdit editor;
        editor.MemberAut_ID = a;
        editor.show();
        addX1Line(editor);
        const QString bill = editor.bill().billNo();
        okWithLostAnswer(editor.sptOK);
        forgetAttempts();
        EXPECT_TRUE(toldAbout(bill)) << desk.messages.join(QLatin1Char('|')).toStdString();
        editor.sptOK->click();
        editor.ctrlEnter->trigger();
        EXPECT_EQ(rows("D_YW"), 1);
        EXPECT_EQ(cell("select YID from D_YW").toString(), bill);
        EXPECT_EQ(cardValue(a, "VIPMoney"), money("62"));
        EXPECT_FALSE(editor.checkout().pending());
        EXPECT_FALSE(editor.sptOK->isEnabled());
        editor.close();
        SaleHooks::setCheckout({});
    }
}
