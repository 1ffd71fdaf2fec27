// Cash shifts against a real memberhub: opening, the hand-over with its
// totals, the refusals, two desk machines, the shift window, a hand-over whose
// answer was lost, and bookings into a shift that another copy of the desk
// handed over meanwhile.
#include "support/HubFixture.h"
#include "support/LostReply.h"

#include "DM.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "kit/DeskModal.h"
#include "members/FrmBaseVIPMoney.h"
#include "members/FrmBaseVIPTimeXF.h"
#include "members/MemberCard.h"
#include "members/TopUp.h"
#include "print/FrmPrintDesign.h"
#include "IniFile.h"
#include "sales/DeskSales.h"
#include "sales/FrmBaseSaleEdit.h"
#include "sales/SaleCheckout.h"
#include "sales/SaleHooks.h"
#include "shift/FrmBasePosBC.h"
#include "shift/PosShift.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Longer than the historic Text(10) operator column.
const QString LongName = QStringLiteral("前台收银员张三丰李四王五赵六钱七孙八周九吴十");
const QString MacA = QStringLiteral("0A-0B-0C-0D-0E-01");
const QString MacB = QStringLiteral("0A-0B-0C-0D-0E-02");

Currency money(const char* text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

class ShiftDesk : public ::testing::Test {
protected:
    void SetUp() override
    {
        desk.connect(hub.port());
        TQuoletPublic& pub = golPub();
        pub.UserAutID = 1;
        pub.UserName = LongName;
        pub.UserID = QStringLiteral("01");
        pub.NetMac = [] { return MacA; };
    }

    ShiftOperator op(int id = 1, const QString& name = LongName) const { return {id, name}; }

    // Opens a shift on `mac` through a session and returns its id.
    std::int64_t openShift(RemoteConnection& con, const QString& mac, ShiftOperator who, const char* floatMoney)
    {
        PosShiftSession s(con, mac, who);
        EXPECT_EQ(s.Load(PosShift::ShiftNames(con)), PosShiftSession::Mode::Opening);
        s.setFloatMoney(money(floatMoney));
        EXPECT_EQ(s.Open().messageId, PosShift::MsgDone);
        return s.header().autID;
    }

    Value cell(const QString& sql)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql);
    }

    HubServer hub;
    DeskFolder desk;
};

} // namespace

TEST_F(ShiftDesk, OpenThenHandOverWithExactTotals)
{
    RemoteConnection& con = DM().SocketCon;
    const std::int64_t id = openShift(con, MacA, op(), "100.5");
    ASSERT_GT(id, 0);
    EXPECT_EQ(cell(QStringLiteral("select Operator from D_PosBC where Aut_ID = %1").arg(id)).toString(), LongName);
    EXPECT_EQ(cell(QStringLiteral("select uAut_ID from D_PosBC where Aut_ID = %1").arg(id)).toString(), QStringLiteral("1"));
    EXPECT_EQ(cell(QStringLiteral("select POSBC from D_PosBC where Aut_ID = %1").arg(id)).toString(), QStringLiteral("早班"));
    golPub().LoadPosShift();
    EXPECT_EQ(golPub().ShiftAutID, id);
    EXPECT_EQ(golPub().ShiftUserAutID, 1);

    // Three lines of one points-card bill, a discount-card line, a stored-value
    // line, a count-card line; top-ups whose float sum would drift; a package;
    // and movements of another shift that must not count.
    const QString s = QString::number(id);
    hub.exec(QStringLiteral(
        "insert into D_YW (YID, VIPType, Total, BCAut_ID) values "
        "('B1','积分卡',10.1,%1),('B1','积分卡',20.2,%1),('B1','积分卡',0.3,%1),"
        "('B2','折扣卡',5.55,%1),('B3','储值卡',99.99,%1),('B4','计次卡',0,%1),('X','积分卡',1000,%2);"
        "insert into P_VIPMoney (P_Money, BCAut_ID) values (200.01,%1),(0.1,%1),(0.2,%1),(7,%2);"
        "insert into P_VIPTimeXF (VIPMoney, BCAut_ID) values (300,%1),(9,%2);").arg(s).arg(id + 1000));

    PosShiftSession h(con, MacA, op());
    ASSERT_EQ(h.Load(PosShift::ShiftNames(con)), PosShiftSession::Mode::Handover);
    const QDateTime at(QDate(2024, 3, 5), QTime(18, 30, 0));
    const QString report = h.BuildHandoverReport(PosShift::DefaultLabels(), at);
    const ShiftTotals& t = h.totals();
    EXPECT_EQ(t.lineCount, 6);
    EXPECT_EQ(t.topUpCount, 3);
    EXPECT_EQ(t.packageCount, 1);
    EXPECT_EQ(t.cashSales, money("36.15"));
    EXPECT_EQ(t.storedValueSales, money("99.99"));
    EXPECT_EQ(t.topUps, money("200.31"));
    EXPECT_EQ(t.packageSales, money("300"));
    EXPECT_EQ(t.cash, money("636.96"));
    for (const char* line : {"消费单数:  6", "充值单数:  3", "充卡次消费单:  1", "积分卡消费单数:  3",
                             "计次卡消费单数:  1", "储值消费收款:  99.99", "实际现金:  636.96",
                             "交班时间:  2024-03-05 18:30:00"})
        EXPECT_TRUE(report.contains(QString::fromUtf8(line))) << line << "\n" << report.toStdString();
    EXPECT_EQ(report.split(QLatin1Char('\n')).first(), QString(39, QLatin1Char('-')));

    const PosShiftSession::Outcome out = h.HandOver(PosShift::DefaultLabels(), at);
    EXPECT_EQ(out.messageId, PosShift::MsgDone);
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(cell(QStringLiteral("select isJB from D_PosBC where Aut_ID = %1").arg(id)).toInt(), 1);
    EXPECT_EQ(cell(QStringLiteral("select MoneyTotal from D_PosBC where Aut_ID = %1").arg(id)).toCurrency(), money("636.96"));
    EXPECT_EQ(cell(QStringLiteral("select EndDate from D_PosBC where Aut_ID = %1").arg(id)).toString(),
              QStringLiteral("2024-03-05 18:30:00"));
    golPub().LoadPosShift();
    EXPECT_EQ(golPub().ShiftAutID, -1);
    EXPECT_EQ(golPub().ShiftUserAutID, -1);

    // The window stays open; a second "Ok" finds no open shift.
    EXPECT_EQ(h.HandOver(PosShift::DefaultLabels(), at).messageId, PosShift::MsgNotYourShift);
    EXPECT_TRUE(h.hasRow());
}

// A shift without bookings, through the hand-over window: the counts and the
// four sums show 0 (as every sum is shown), before and after the hand-over.
TEST_F(ShiftDesk, EmptyShiftShowsZeroCountsZeroSumsAndTheFloat)
{
    openShift(DM().SocketCon, MacA, op(), "88.8");
    golPub().LoadPosShift();
    TFrmBasePosBC w;
    w.show();
    ASSERT_EQ(w.mode(), PosShiftSession::Mode::Handover);
    const auto expectZeros = [&w] {
        const QString report = w.bsSkinMemo1->toPlainText();
        for (const char* line : {"消费单数:  0\n", "充值单数:  0\n", "充卡次消费单:  0\n", "现金消费收款:  0\n",
                                 "储值消费收款:  0\n", "储值充值收款:  0\n", "充卡次消费收款:  0\n", "实际现金:  88.8"})
            EXPECT_TRUE(report.contains(QString::fromUtf8(line))) << line << "\n" << report.toStdString();
    };
    expectZeros();
    EXPECT_EQ(w.session()->totals().cash, money("88.8"));
    w.btnOk->click();
    EXPECT_TRUE(desk.shown(PosShift::MsgDone));
    expectZeros();
}

TEST_F(ShiftDesk, OpeningRefusals)
{
    RemoteConnection& con = DM().SocketCon;
    // No shift names: the new row has no POSBC and "Ok" shows 2058.
    {
        PosShiftSession s(con, MacA, op());
        ASSERT_EQ(s.Load({}), PosShiftSession::Mode::Opening);
        EXPECT_TRUE(s.shiftName().isEmpty());
        EXPECT_EQ(s.Open().messageId, PosShift::MsgNoShiftName);
        EXPECT_EQ(cell(QStringLiteral("select count(*) from D_PosBC")).toInt(), 0);
    }
    // Two windows prepared before either opened: the second is refused.
    PosShiftSession first(con, MacA, op());
    PosShiftSession second(con, MacA, op(2, QStringLiteral("李四")));
    ASSERT_EQ(first.Load({QStringLiteral("早班")}), PosShiftSession::Mode::Opening);
    ASSERT_EQ(second.Load({QStringLiteral("晚班")}), PosShiftSession::Mode::Opening);
    EXPECT_EQ(first.Open().messageId, PosShift::MsgDone);
    EXPECT_EQ(second.Open().messageId, PosShift::MsgAlreadyOpen);
    EXPECT_EQ(cell(QStringLiteral("select count(*) from D_PosBC where isJB = 0")).toInt(), 1);

    // Another operator sees the shift for hand-over but may not close it.
    PosShiftSession other(con, MacA, op(2, QStringLiteral("李四")));
    ASSERT_EQ(other.Load({}), PosShiftSession::Mode::Handover);
    EXPECT_EQ(other.HandOver(PosShift::DefaultLabels()).messageId, PosShift::MsgNotYourShift);
    EXPECT_EQ(cell(QStringLiteral("select count(*) from D_PosBC where isJB = 0")).toInt(), 1);
}

TEST_F(ShiftDesk, TwoOpenRowsUseTheFirst)
{
    hub.exec(QStringLiteral("insert into D_PosBC (POSBC, Operator, NetMac, uAut_ID, BCMoney, isJB) values "
                            "('早班','甲','%1','7',1,0),('晚班','乙','%1','8',2,0)").arg(MacA));
    golPub().LoadPosShift();
    EXPECT_EQ(golPub().ShiftUserAutID, 7);
    PosShiftSession s(DM().SocketCon, MacA, op(7, QStringLiteral("甲")));
    ASSERT_EQ(s.Load({}), PosShiftSession::Mode::Handover);
    EXPECT_EQ(s.header().posBC, QStringLiteral("早班"));
    EXPECT_EQ(s.header().autID, golPub().ShiftAutID);
}

TEST_F(ShiftDesk, TwoDesksKeepTheirOwnShifts)
{
    RemoteConnection other;
    other.setHost(QStringLiteral("127.0.0.1"));
    other.setPort(hub.port());
    other.setKey(HubServer::Key);
    other.open();

    const std::int64_t a = openShift(DM().SocketCon, MacA, op(1), "10");
    const std::int64_t b = openShift(other, MacB, op(2, QStringLiteral("李四")), "20");
    ASSERT_NE(a, b);
    EXPECT_EQ(PosShift::FindOpenShift(DM().SocketCon, MacA)->autID, a);
    EXPECT_EQ(PosShift::FindOpenShift(other, MacB)->autID, b);

    // Desk B hands over; desk A's shift stays open.
    PosShiftSession hb(other, MacB, op(2, QStringLiteral("李四")));
    ASSERT_EQ(hb.Load({}), PosShiftSession::Mode::Handover);
    EXPECT_EQ(hb.HandOver(PosShift::DefaultLabels()).messageId, PosShift::MsgDone);
    EXPECT_FALSE(PosShift::FindOpenShift(other, MacB));
    EXPECT_EQ(PosShift::FindOpenShift(DM().SocketCon, MacA)->autID, a);
    EXPECT_EQ(cell(QStringLiteral("select MoneyTotal from D_PosBC where Aut_ID = %1").arg(b)).toCurrency(), money("20"));
}

TEST_F(ShiftDesk, HandOverOfAShiftClosedMeanwhileFails)
{
    const std::int64_t id = openShift(DM().SocketCon, MacA, op(), "5");
    PosShiftSession h(DM().SocketCon, MacA, op());
    ASSERT_EQ(h.Load({}), PosShiftSession::Mode::Handover);
    h.BuildHandoverReport(PosShift::DefaultLabels());
    // Closed by another copy of the desk after this window computed its report:
    // the hand-over finds no open shift.
    hub.exec(QStringLiteral("update D_PosBC set isJB = 1, MoneyTotal = 1 where Aut_ID = %1").arg(id));
    EXPECT_EQ(h.HandOver(PosShift::DefaultLabels()).messageId, PosShift::MsgNotYourShift);
    EXPECT_EQ(cell(QStringLiteral("select MoneyTotal from D_PosBC where Aut_ID = %1").arg(id)).toCurrency(), money("1"));
}

// The hand-over's answer is lost after memberhub closed the shift: the window
// reads the shift back, says it is handed over and shows and prints the
// stored figures (a top-up booked after the window opened included). When
// the call itself was lost, the shift is still open: the window says it was
// not saved, and the next "Ok" hands it over.
TEST_F(ShiftDesk, HandOverWhoseAnswerWasLostIsReadBack)
{
    LostReply relay(hub.port());
    DM().SocketCon.setPort(relay.port());
    DM().SocketCon.open();
    QString printed;
    TFrmBasePosBC::setPrintHandler([&](QWidget*, const QString&, const QString&, const QString& text) { printed = text; });
    const auto shift = [this](std::int64_t id, const char* column) {
        return cell(QStringLiteral("select %1 from D_PosBC where Aut_ID = %2").arg(QLatin1String(column)).arg(id));
    };
    {
        const std::int64_t id = openShift(DM().SocketCon, MacA, op(), "30");
        golPub().LoadPosShift();
        TFrmBasePosBC w;
        w.show();
        ASSERT_EQ(w.mode(), PosShiftSession::Mode::Handover);
        hub.exec(QStringLiteral("insert into P_VIPMoney (P_Money, BCAut_ID) values (12.5, %1)").arg(id));
        desk.messages.clear();
        relay.loseNextTransactionReply();
        w.btnOk->click();
        ASSERT_TRUE(relay.lost());
        EXPECT_EQ(desk.messages, QStringList{DeskFolder::text(PosShift::MsgDone)});
        EXPECT_EQ(shift(id, "isJB").toInt(), 1);
        EXPECT_EQ(shift(id, "MoneyTotal").toCurrency(), money("42.5"));
        EXPECT_EQ(golPub().ShiftAutID, -1);
        const QString report = w.bsSkinMemo1->toPlainText();
        for (const QString& line : {QStringLiteral("充值单数:  1\n"), QStringLiteral("储值充值收款:  12.5\n"),
                                    QStringLiteral("实际现金:  42.5"),
                                    QStringLiteral("交班时间:  ") + shift(id, "EndDate").toString() + QLatin1Char('\n')})
            EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n" << report.toStdString();
        w.btnPrint->click();
        EXPECT_EQ(printed, report);
        desk.messages.clear();
        w.btnOk->click();
        EXPECT_TRUE(desk.shown(PosShift::MsgNotYourShift));
    }
    {
        const std::int64_t id = openShift(DM().SocketCon, MacA, op(), "7");
        golPub().LoadPosShift();
        TFrmBasePosBC w;
        w.show();
        desk.messages.clear();
        relay.cutNextTransactionCall();
        w.btnOk->click();
        EXPECT_EQ(desk.messages, QStringList{DeskFolder::text(PosShift::MsgSaveFailed)});
        EXPECT_EQ(shift(id, "isJB").toInt(), 0);
        EXPECT_EQ(golPub().ShiftAutID, id);
        desk.messages.clear();
        w.btnOk->click();
        EXPECT_EQ(desk.messages, QStringList{DeskFolder::text(PosShift::MsgDone)});
        EXPECT_EQ(shift(id, "isJB").toInt(), 1);
        EXPECT_EQ(shift(id, "MoneyTotal").toCurrency(), money("7"));
        EXPECT_TRUE(w.bsSkinMemo1->toPlainText().contains(QStringLiteral("实际现金:  7")));
    }
    TFrmBasePosBC::setPrintHandler({});
}

TEST_F(ShiftDesk, WindowOpensThenHandsOverAndPrints)
{
    {
        TFrmBasePosBC w;
        w.show();
        ASSERT_EQ(w.mode(), PosShiftSession::Mode::Opening);
        EXPECT_EQ(w.pages->currentIndex(), 0);
        EXPECT_FALSE(w.btnPrint->isVisible());
        EXPECT_EQ(w.bsSkinDBComboBox1->count(), 3);
        w.edtBCMoney->setText(QStringLiteral("50.25"));
        w.btnOk->click();
        EXPECT_TRUE(desk.shown(PosShift::MsgDone));
        EXPECT_EQ(w.result(), QDialog::Accepted);
        EXPECT_GT(golPub().ShiftAutID, 0);
    }
    desk.messages.clear();
    QString printed;
    QString printId;
    TFrmBasePosBC::setPrintHandler([&](QWidget*, const QString& id, const QString& var, const QString& text) {
        printId = id;
        printed = var + QLatin1Char('=') + text;
    });
    {
        TFrmBasePosBC w;
        w.show();
        ASSERT_EQ(w.mode(), PosShiftSession::Mode::Handover);
        EXPECT_TRUE(w.btnPrint->isVisible());
        EXPECT_EQ(w.valBCMoney->text(), QStringLiteral("50.25"));
        EXPECT_TRUE(w.bsSkinMemo1->toPlainText().contains(QStringLiteral("实际现金:  50.25")));
        w.btnOk->click();
        EXPECT_TRUE(desk.shown(PosShift::MsgDone));
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(golPub().ShiftAutID, -1);
        w.btnPrint->click();
        EXPECT_EQ(printId, QStringLiteral("883008"));
        EXPECT_TRUE(printed.startsWith(QStringLiteral("POSBC=---")));
        w.btnOk->click();
        EXPECT_TRUE(desk.shown(PosShift::MsgNotYourShift));

        // Without the print templates: the report is shown, then the operator
        // is told that printing is not there.
        TFrmBasePosBC::setPrintHandler({});
        desk.messages.clear();
        QString shownReport;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                if (auto* memo = box->findChild<QPlainTextEdit*>())
                    shownReport = memo->toPlainText();
                box->reject();
            }
        });
        w.btnPrint->click();
        EXPECT_EQ(shownReport, w.bsSkinMemo1->toPlainText());
        EXPECT_EQ(desk.messages, QStringList{QStringLiteral("该功能尚未提供")});
    }
    TFrmBasePosBC::setPrintHandler({});
}

TEST(ShiftWindow, NoShiftNamesShows2058)
{
    HubServer hub([](SqliteDb& db) { db.exec(QStringLiteral("delete from S_Dit where FieldName = 'POSBC'")); });
    DeskFolder desk;
    desk.connect(hub.port());
    golPub().UserAutID = 1;
    golPub().UserName = QStringLiteral("张三");
    golPub().NetMac = [] { return MacA; };
    TFrmBasePosBC w;
    w.show();
    EXPECT_EQ(w.bsSkinDBComboBox1->count(), 0);
    w.btnOk->click();
    EXPECT_TRUE(desk.shown(PosShift::MsgNoShiftName));
    EXPECT_EQ(golPub().ShiftAutID, -1);
}

// Two copies of the desk on one machine, one operator: desk 1 hands over
// shift 1 and takes shift 2 while desk 2, started before, still holds shift 1.
// Every booking of desk 2 into shift 1 (a bill, a top-up, a package sale, a
// new card's initial money) is refused in its own transaction and books
// nothing; desk 2 then holds shift 2, and OK again books into it.
TEST_F(ShiftDesk, BookingsIntoAShiftHandedOverAtAnotherCopyOfTheDeskAreRefused)
{
    TQuoletPublic& pub = golPub();
    pub.UserName = QStringLiteral("收银员");
    hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Unit, S_Price, FLMoney, isCH) values ('G1','洗发','次',25,0,0)"));
    hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPStatus, Discount, VIPMoney) "
                            "values ('S1', '会员', '储值卡', '正常使用', 1, 1000)"));
    const std::int64_t card = cell(QStringLiteral("select Aut_ID from P_VIP where P_VIP = 'S1'")).toInt();

    // Desk 2 (this one) takes shift 1 ...
    const std::int64_t shift1 = openShift(DM().SocketCon, MacA, op(), "100");
    pub.LoadPosShift();
    ASSERT_EQ(pub.ShiftAutID, shift1);
    // ... desk 1 hands it over and takes shift 2.
    const std::unique_ptr<RemoteConnection> desk1 = openOtherDesk(hub.port());
    PosShiftSession handOver(*desk1, MacA, op());
    ASSERT_EQ(handOver.Load({}), PosShiftSession::Mode::Handover);
    ASSERT_EQ(handOver.HandOver(PosShift::DefaultLabels()).messageId, PosShift::MsgDone);
    const std::int64_t shift2 = openShift(*desk1, MacA, op(), "50");
    const QString cashOfShift1 = cell(QStringLiteral("select MoneyTotal from D_PosBC where Aut_ID = %1").arg(shift1)).toString();

    // The refusal is a message of language.ini: the site's text is shown.
    const QString handedOverText = QStringLiteral("本班次已由另一台收银交班，未保存");
    IniFile(desk.dir().file(QStringLiteral("language.ini")))
        .writeString(QStringLiteral("china"), PosShift::MsgShiftHandedOver, handedOverText);
    EXPECT_EQ(DeskFolder::text(PosShift::MsgShiftHandedOver), PosShift::ShiftHandedOver);

    const TFrmPrintDesign::Hooks printHooks = TFrmPrintDesign::hooks();
    TFrmPrintDesign::hooks().runDialog = [](QDialog&) { return 0; };
    SaleHooks::setCheckout(&DeskSales::Checkout);

    struct Case {
        const char* what;
        const char* table;
        std::function<std::function<void()>()> open;   // opens the window, gives its OK
    };
    std::shared_ptr<QWidget> window;
    std::shared_ptr<MemberCard> newCard;
    const Case cases[] = {
        {"bill", "D_YW",
         [&]() -> std::function<void()> {
             auto e = std::make_shared<TFrmBaseSaleEdit>();
             e->MemberAut_ID = card;
             e->show();
             ClientDataSet goods(DM().SocketCon, QStringLiteral("DPSQL"));
             goods.open(QStringLiteral("select * from B_Goods where G_ID = 'G1'"));
             goods.first();
             SaleBill::LineValues v;
             v.price = Currency::fromInt(25);
             e->bill().AddLine(goods, v, e->header());
             window = e;
             return [e] { e->sptOK->click(); };
         }},
        {"top-up", "P_VIPMoney",
         [&]() -> std::function<void()> {
             auto w = std::make_shared<TFrmBaseVIPMoney>(nullptr, card);
             w->show();
             w->bsSkinDBNumericEdit1->selectAll();
             QTest::keyClicks(w->bsSkinDBNumericEdit1, QStringLiteral("50"));
             window = w;
             return [w] { w->bsSkinButton1->click(); };
         }},
        {"package sale", "P_VIPTimeXF",
         [&]() -> std::function<void()> {
             auto w = std::make_shared<TFrmBaseVIPTimeXF>();
             w->MemberAut_ID = card;
             w->MemberCardNo = QStringLiteral("S1");
             w->show();
             w->sptNew->click();
             w->ChooseGoods(QStringLiteral("G1"));
             w->bsSkinNumericEdit2->setText(QStringLiteral("300"));
             w->bsSkinNumericEdit1->setText(QStringLiteral("10"));
             window = w;
             return [w] { w->sptOK->click(); };
         }},
        {"new card's initial money", "P_VIPMoney",
         [&]() -> std::function<void()> {
             newCard = std::make_shared<MemberCard>();
             newCard->Open(-1);
             newCard->Source.SetField(QStringLiteral("P_VIP"), QStringLiteral("S2"));
             newCard->Source.SetField(QStringLiteral("VIPType"), QStringLiteral("储值卡"));
             newCard->Source.SetField(QStringLiteral("VIPStatus"), QStringLiteral("正常使用"));
             newCard->Source.SetField(QStringLiteral("VIPMoney"), Currency::fromInt(80));
             return [c = newCard] { c->Save(false); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hub.exec(QStringLiteral("delete from %1").arg(QLatin1String(c.table)));
        pub.ShiftAutID = int(shift1);
        pub.ShiftUserAutID = 1;
        const std::function<void()> ok = c.open();
        desk.messages.clear();
        ok();
        EXPECT_EQ(desk.messages, QStringList{handedOverText});
        EXPECT_EQ(cell(QStringLiteral("select count(*) from %1").arg(QLatin1String(c.table))).toInt(), 0);
        EXPECT_EQ(cell(QStringLiteral("select count(*) from P_VIP")).toInt(), 1);
        EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where P_VIP = 'S1'")).toCurrency(), Currency::fromInt(1000));
        // The desk holds the machine's shift now: OK again books into it.
        EXPECT_EQ(pub.ShiftAutID, shift2);
        desk.messages.clear();
        ok();
        EXPECT_TRUE(desk.messages.contains(DeskFolder::text(QStringLiteral("1029")))) << desk.messages.join('|').toStdString();
        EXPECT_EQ(cell(QStringLiteral("select count(*) from %1 where BCAut_ID = %2").arg(QLatin1String(c.table)).arg(shift2)).toInt(), 1);
        window.reset();
        newCard.reset();
        hub.exec(QStringLiteral("delete from P_VIP where P_VIP <> 'S1'; update P_VIP set VIPMoney = 1000"));
    }
    // Shift 1's hand-over counted everything that was ever booked into it.
    for (const char* table : {"D_YW", "P_VIPMoney", "P_VIPTimeXF"})
        EXPECT_EQ(cell(QStringLiteral("select count(*) from %1 where BCAut_ID = %2").arg(QLatin1String(table)).arg(shift1)).toInt(), 0)
            << table;
    EXPECT_EQ(cell(QStringLiteral("select MoneyTotal from D_PosBC where Aut_ID = %1").arg(shift1)).toString(), cashOfShift1);

    SaleHooks::setCheckout({});
    TFrmPrintDesign::hooks() = printHooks;
}

namespace {

// One desk of the rush below: its own connection, booking into `shift` until
// the shift refuses it (handed over). Checkouts of a points card and top-ups
// of a stored-value card, each with its own bill numbers.
struct RushDesk {
    enum Kind { Checkout, TopUpDesk };
    Kind kind;
    int number;
    std::int64_t shift;
    std::int64_t card;
    quint16 port;
    std::atomic<int>& booked;
    std::atomic<bool>& failed;

    void operator()() const
    {
        try {
            const std::unique_ptr<RemoteConnection> con = openOtherDesk(port);
            for (int n = 0;; ++n) {
                const QString bill = QStringLiteral("R%1-%2-%3").arg(shift).arg(number).arg(n);
                // Amounts with cents, different per booking.
                const Currency amount = Currency::fromInt(10 + n % 7) + *Currency::parse(QStringLiteral("0.%1").arg(11 * number + n % 9, 2, 10, QChar(u'0')));
                if (!(kind == Checkout ? checkout(*con, bill, amount) : topUp(*con, bill, amount)))
                    return;
                ++booked;
            }
        } catch (const std::exception&) {
            failed = true;
        }
    }

    // False once the shift refuses; anything else than booked or refused by
    // the hand-over is a failure of the test.
    bool checkout(RemoteConnection& con, const QString& bill, Currency price) const
    {
        SaleBill b(con);
        b.OpenNew(card, bill, 0);
        ClientDataSet goods(con, QStringLiteral("DPSQL"));
        goods.open(QStringLiteral("select * from B_Goods where G_ID = 'G1'"));
        goods.first();
        const SaleBill::Header header{QDate(2026, 12, 17), int(shift), QStringLiteral("总店"), QStringLiteral("收银员")};
        SaleBill::LineValues v;
        v.price = price;
        v.amount = Currency::fromInt(1);
        v.discount = Currency::fromInt(1);
        b.AddLine(goods, v, header);
        SaleCheckout c(con, b);
        SaleCheckout::Ui ui;
        ui.message = [](const QString&) {};
        ui.askPassword = []() -> std::optional<QString> { return std::nullopt; };
        ui.mayTopUp = [] { return false; };
        ui.topUp = [] {};
        ui.takePayment = [](Currency) { return true; };
        ui.afterCommit = [] {};
        switch (c.Run({header, QString(), QString()}, SaleCheckout::Settings{}, ui)) {
        case SaleCheckout::Outcome::Saved: return true;
        case SaleCheckout::Outcome::ShiftHandedOver: return false;
        default: failed = true; return false;
        }
    }

    bool topUp(RemoteConnection& con, const QString& bill, Currency paid) const
    {
        TopUp::Entry e;
        e.cardAutId = card;
        e.cardNo = QStringLiteral("V1");
        e.billNo = bill;
        e.date = QDateTime(QDate(2026, 12, 17), QTime(10, 0));
        e.kind = QStringLiteral("现金充值");
        e.branch = QStringLiteral("总店");
        e.operatorName = QStringLiteral("收银员");
        e.shiftAutId = shift;
        e.paid = e.credited = paid;
        const TopUp::Outcome o = TopUp::Book(con, e);
        if (o.booked())
            return true;
        if (o.reason != PosShift::ShiftHandedOver)
            failed = true;
        return false;
    }
};

QString reportLine(const QString& report, const QString& caption)
{
    for (const QString& line : report.split(QLatin1Char('\n')))
        if (line.startsWith(caption + QStringLiteral(":  ")))
            return line.mid(caption.size() + 3);
    return QStringLiteral("(none)");
}

} // namespace

// Six desks book checkouts and top-ups into the shift while it is handed
// over: whatever the shift holds when it closes is in its stored cash and in
// the printed report, and nothing is booked into it afterwards.
TEST_F(ShiftDesk, HandOverCountsEveryBookingMadeWhileItCloses)
{
    hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Unit, S_Price, FLMoney, isCH) values ('G1','洗发','次',25,0,0)"));
    hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPStatus, Discount, VIPMoney) values "
                            "('P1', '会员', '积分卡', '正常使用', 1, 0), ('V1', '会员', '储值卡', '正常使用', 1, 0)"));
    const std::int64_t pointsCard = cell(QStringLiteral("select Aut_ID from P_VIP where P_VIP = 'P1'")).toInt();
    const std::int64_t storedCard = cell(QStringLiteral("select Aut_ID from P_VIP where P_VIP = 'V1'")).toInt();
    constexpr int Rounds = 4;
    constexpr int Desks = 6;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        const std::int64_t shift = openShift(DM().SocketCon, MacA, op(), "100.05");
        PosShiftSession h(DM().SocketCon, MacA, op());
        ASSERT_EQ(h.Load({}), PosShiftSession::Mode::Handover);

        std::atomic<int> booked{0};
        std::atomic<bool> failed{false};
        std::vector<std::thread> desks;
        for (int d = 0; d < Desks; ++d) {
            const bool checkout = d % 2 == 0;
            desks.emplace_back(RushDesk{checkout ? RushDesk::Checkout : RushDesk::TopUpDesk, d, shift,
                                        checkout ? pointsCard : storedCard, hub.port(), booked, failed});
        }
        // The hand-over starts once every desk is under way.
        while (booked.load() < 2 * Desks && !failed)
            std::this_thread::yield();
        const PosShiftSession::Outcome out = h.HandOver(PosShift::DefaultLabels());
        for (std::thread& t : desks)
            t.join();
        ASSERT_FALSE(failed);
        ASSERT_EQ(out.messageId, PosShift::MsgDone);

        const QString s = QString::number(shift);
        const int lines = cell(QStringLiteral("select count(*) from D_YW where BCAut_ID = %1").arg(s)).toInt();
        const int topUps = cell(QStringLiteral("select count(*) from P_VIPMoney where BCAut_ID = %1").arg(s)).toInt();
        EXPECT_EQ(lines + topUps, booked.load());
        const Currency rows = cell(QStringLiteral("select BCMoney + (select ifnull(sum(Total), 0) from D_YW where BCAut_ID = %1)"
                                                  " + (select ifnull(sum(P_Money), 0) from P_VIPMoney where BCAut_ID = %1)"
                                                  " from D_PosBC where Aut_ID = %1").arg(s)).toCurrency();
        EXPECT_EQ(cell(QStringLiteral("select MoneyTotal from D_PosBC where Aut_ID = %1").arg(s)).toCurrency(), rows);
        EXPECT_EQ(cell(QStringLiteral("select isJB from D_PosBC where Aut_ID = %1").arg(s)).toInt(), 1);
        const QString report = h.reportText();
        EXPECT_EQ(reportLine(report, QStringLiteral("实际现金")), rows.toString());
        EXPECT_EQ(reportLine(report, QStringLiteral("消费单数")), QString::number(lines));
        EXPECT_EQ(reportLine(report, QStringLiteral("充值单数")), QString::number(topUps));
        EXPECT_EQ(h.totals().cash, rows);
    }
}
