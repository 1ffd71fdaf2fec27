// The desk as memberdesk composes it (DeskStartup: the same main window, its
// background page, the real login, the MDI area and the module dispatch)
// against a real memberhub on a fresh account set, walked along the main road
// with key and mouse events sent to whatever widget has the focus: a shift, a
// new stored-value card given its password and swipe code before it was ever
// saved, a top-up, a bill checked out with a wrong and then the right card
// password, its receipt printed to PDF, the member list's search panel. At
// every step the window just opened is the active window (the active
// sub-window, on top, for the module windows) and the typed text arrived.
// Beside it, a checkout whose answer is lost on the way back, through the
// same composition: held until it has gone again on the new connection, booked once.
#include "support/DeskComposition.h"
#include "support/DeskDriving.h"
#include "support/HubFixture.h"
#include "support/LostReply.h"

#include "DM.h"
#include "DeskStartup.h"
#include "FrmBG.h"
#include "FrmMain.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "kit/ListFrame.h"
#include "members/FrmBaseVIPCode.h"
#include "members/FrmBaseVIPEdit.h"
#include "members/FrmBaseVIPList.h"
#include "members/FrmBaseVIPMoney.h"
#include "members/FrmBaseVIPPWD.h"
#include "members/FrmBaseVIPSearch.h"
#include "print/FrmPrintDesign.h"
#include "rights/FrmBaseLogin.h"
#include "sales/FrmBaseSale.h"
#include "sales/FrmBaseSaleEdit.h"
#include "shift/FrmBasePosBC.h"
#include "options/FrmSysOption.h"
#include "sales/FrmGathReturn.h"
#include "calendar/FrmCDate.h"
#include "catalog/FrmFindPicker.h"
#include "vqemm.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <deque>
#include <map>

// Screens print as "1024x768" in test names and messages.
void PrintTo(const QSize& s, std::ostream* os)
{
    *os << s.width() << 'x' << s.height();
}

namespace {


class DeskEndToEnd : public ::testing::TestWithParam<QSize> {
protected:
    // memberdesk's start on this screen: the login typed, the main window
    // shown and holding the keyboard.
    void start(TFrmMain& main, ModalDriver& modal, const QSize& screen)
    {
        modal.on("TFrmBaseLogin", [](QDialog&) { typeLogin(); });
        ASSERT_TRUE(DeskStartup::Start(main)) << desk.messages.join('|').toStdString();
        main.showNormal();
        main.setGeometry(QRect(QPoint(0, 0), screen));
        QApplication::setActiveWindow(&main);
        settle();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    }

    Value cell(const QString& sql)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql);
    }

    HubServer hub;
    DeskFolder desk;
    // The print window's hooks as they were.
    struct HookGuard {
        TFrmPrintDesign::Hooks saved = TFrmPrintDesign::hooks();
        ~HookGuard() { TFrmPrintDesign::hooks() = saved; }
    } hooks;
};

} // namespace

TEST_P(DeskEndToEnd, MainRoadThroughTheRealMainWindow)
{
    const QSize screen = GetParam();
    copyShippedFiles(desk.path());
    desk.pointAt(hub.port());
    hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Unit, S_Price, FLMoney, isCH) values "
                            "('G1','洗发','次',25,2,0),('G2','护理','次',119.5,1,0)"));
    DeskStartup::InstallWindows();
    ModalDriver modal;

    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(start(main, modal, screen));
    EXPECT_EQ(golPub().UserName.isEmpty(), false);

    // 1. A shift: the tool button, an opening float typed, OK.
    modal.on("TFrmBasePosBC", [](QDialog& d) {
        auto& w = static_cast<TFrmBasePosBC&>(d);
        typeInto(w.edtBCMoney, QStringLiteral("100"));
        EXPECT_EQ(w.edtBCMoney->text(), QStringLiteral("100"));
        click(w.btnOk);
    });
    click(toolButton(main, 3008));
    ASSERT_TRUE(modal.idle());
    backTo(main);
    ASSERT_GT(golPub().ShiftAutID, 0) << desk.messages.join('|').toStdString();

    // 2. The member list; a new stored-value card with an initial amount, its
    //    password and swipe code set before it was ever saved.
    click(toolButton(main, 2005));
    auto* list = frontWindow<TFrmBaseVIP>(main);
    ASSERT_NE(list, nullptr);
    modal.on("TFrmBaseVIPEdit", [&](QDialog& d) {
        auto& w = static_cast<TFrmBaseVIPEdit&>(d);
        typeInto(w.bsSkinDBEdit1, QStringLiteral("8001"));
        typeInto(w.bsSkinDBEdit2, QStringLiteral("Li Si"));
        typeInto(w.bsSkinDBNumericEdit3, QStringLiteral("500"));
        EXPECT_EQ(w.bsSkinDBEdit1->text(), QStringLiteral("8001"));
        EXPECT_EQ(w.bsSkinDBNumericEdit3->text(), QStringLiteral("500"));
        modal.on("TFrmBaseVIPPWD", [](QDialog&) {
            type(QStringLiteral("1234"));
            press(Qt::Key_Return);
        });
        click(w.bsSkinSpeedButton4);
        modal.on("TFrmBaseVIPCode", [](QDialog&) {
            type(QStringLiteral("SW8001"));
            press(Qt::Key_Return);
        });
        click(w.bsSkinSpeedButton5);
        // Saved by the two buttons, still shown.
        EXPECT_EQ(w.bsSkinDBEdit1->text(), QStringLiteral("8001"));
        click(w.sptClose);
    });
    click(list->sptNew);
    ASSERT_TRUE(modal.idle());
    backTo(main);
    EXPECT_EQ(cell(QStringLiteral("select count(*) from P_VIP where P_VIP = '8001'")).toInt(), 1);
    EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where P_VIP = '8001'")).toDouble(), 500.0);
    EXPECT_TRUE(VerifyKeydll(QStringLiteral("1234"), cell(QStringLiteral("select VIPPWD from P_VIP where P_VIP = '8001'")).toString()));
    EXPECT_EQ(cell(QStringLiteral("select P_Code from P_VIP where P_VIP = '8001'")).toString(), QStringLiteral("SW8001"));
    EXPECT_EQ(cell(QStringLiteral("select sum(P_Money) from P_VIPMoney where P_VIP = '8001'")).toDouble(), 500.0);

    // 3. Top-up: the lookup prompt asks for a swipe at once (the desk's
    //    default entry mode): the reader types the card's code and Enter;
    //    then the window takes the amount.
    modal.letBe("TFrmBaseVIPSearch");
    modal.on("TFrmBaseVIPCode", [](QDialog&) {
        type(QStringLiteral("SW8001"));
        press(Qt::Key_Return);
    });
    modal.on("TFrmBaseVIPMoney", [&](QDialog& d) {
        auto& w = static_cast<TFrmBaseVIPMoney&>(d);
        typeInto(w.bsSkinDBNumericEdit1, QStringLiteral("200"));
        EXPECT_EQ(w.bsSkinDBNumericEdit1->text(), QStringLiteral("200"));
        // Saved, the receipt window offers itself; left with 退出.
        modal.on("TFrmPrintDesign", [](QDialog& d) { click(static_cast<TFrmPrintDesign&>(d).btnExit); });
        click(buttonOf(w, "bsSkinButton1"));
        d.close();
    });
    click(toolButton(main, 3005));
    ASSERT_TRUE(modal.idle());
    backTo(main);
    EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where P_VIP = '8001'")).toDouble(), 700.0)
        << desk.messages.join('|').toStdString();

    // 4. The front desk: the card number and Enter, a bill of two items,
    //    a wrong and then the right card password.
    click(toolButton(main, 3002));
    auto* front = frontWindow<TFrmBaseSale>(main);
    ASSERT_NE(front, nullptr);
    typeInto(front->bsSkinEdit1, QStringLiteral("8001"));
    ASSERT_EQ(front->bsSkinEdit1->text(), QStringLiteral("8001"));
    press(Qt::Key_Return);
    settle();
    EXPECT_EQ(front->memberLabels.value(QStringLiteral("P_VIP"))->text(), QStringLiteral("8001"));
    EXPECT_EQ(front->memberLabels.value(QStringLiteral("VIPMoney"))->text(), QStringLiteral("700"));

    const QString pdf = desk.dir().file(QStringLiteral("receipt.pdf"));
    TFrmPrintDesign::hooks().pdfPath = [&](QWidget*) { return pdf; };
    int printed = 0;
    TFrmPrintDesign::hooks().print = [&](const Print::PreparedReport&, QWidget*) { ++printed; };
    auto pickItem = [&](const QString& code) {
        modal.on("TFrmFindGoods", [code](QDialog& d) {
            // The search box has the keyboard from the start.
            EXPECT_EQ(focus(), static_cast<TFrmFindPicker&>(d).Edit1);
            type(code);
            press(Qt::Key_Return);
            press(Qt::Key_Return);
        });
        // The line: quantity 1 as proposed.
        modal.on("TFrmBaseSaleEditGoods", [](QDialog& d) { click(buttonOf(d, "sptOK")); });
    };
    modal.on("TFrmBaseSaleEdit", [&](QDialog& d) {
        auto& e = static_cast<TFrmBaseSaleEdit&>(d);
        pickItem(QStringLiteral("G1"));
        click(e.sptNew);
        pickItem(QStringLiteral("G2"));
        click(e.sptNew);
        EXPECT_EQ(e.bill().lines().recordCount(), 2);
        // A wrong password stops the checkout at once: 2035, the prompt does
        // not come back, nothing is booked and the bill stays open to edit.
        desk.messages.clear();
        modal.on("TFrmBaseVIPPWD", [](QDialog&) {
            type(QStringLiteral("9999"));
            press(Qt::Key_Return);
        });
        click(e.sptOK);
        ASSERT_TRUE(modal.idle());
        EXPECT_TRUE(modal.unexpected.isEmpty()) << modal.unexpected.join('|').toStdString();
        EXPECT_EQ(desk.messages, QStringList{DeskFolder::text(QStringLiteral("2035"))}) << desk.messages.join('|').toStdString();
        EXPECT_EQ(cell(QStringLiteral("select count(*) from D_YW")).toInt(), 0);
        EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where P_VIP = '8001'")).toDouble(), 700.0);
        EXPECT_EQ(e.bill().lines().recordCount(), 2);
        EXPECT_FALSE(e.imgReadonly->isVisible());
        EXPECT_TRUE(e.sptOK->isEnabled());
        // OK again asks again; the right password books the bill.
        backTo(e);
        modal.on("TFrmBaseVIPPWD", [](QDialog&) {
            type(QStringLiteral("1234"));
            press(Qt::Key_Return);
        });
        click(e.sptOK);
        EXPECT_TRUE(desk.shown(QStringLiteral("1029"))) << desk.messages.join('|').toStdString();
        // The editor's panel holds the card as stored now.
        EXPECT_EQ(e.memberLabels.value(QStringLiteral("VIPMoney"))->text(), QStringLiteral("555.5"));
        // The bill is held as booked, read-only as a saved bill opened again:
        // 增加项目 (its button or Ctrl+N) opens no item picker, nothing changes.
        backTo(e);
        EXPECT_TRUE(e.imgReadonly->isVisible());
        for (QWidget* w : std::initializer_list<QWidget*>{e.sptNew, e.bsSkinSpeedButton1, e.sptDelete, e.sptOK,
                                                          e.bsSkinPanel4, e.bsSkinPanel5})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        modal.stage = "after checkout";
        click(e.sptNew);
        press(Qt::Key_N, Qt::ControlModifier);
        press(Qt::Key_Delete);
        settle();
        EXPECT_EQ(e.bill().lines().recordCount(), 2);
        EXPECT_EQ(e.bill().lines().changeCount(), 0);

        // 5. The receipt to PDF, then Ctrl+P prints and closes the print window.
        modal.on("TFrmPrintDesign", [&](QDialog& d) {
            auto& p = static_cast<TFrmPrintDesign&>(d);
            QListWidgetItem* receipt = p.ListBox1->findItems(QStringLiteral("小票80mm"), Qt::MatchExactly).value(0);
            ASSERT_NE(receipt, nullptr);
            QTest::mouseClick(p.ListBox1->viewport(), Qt::LeftButton, {}, p.ListBox1->visualItemRect(receipt).center());
            QTest::mouseDClick(p.ListBox1->viewport(), Qt::LeftButton, {}, p.ListBox1->visualItemRect(receipt).center());
            settle();
            click(p.btnPdf);
            press(Qt::Key_P, Qt::ControlModifier);
            settle();
            EXPECT_FALSE(p.isVisible()) << "Ctrl+P prints and closes";
            if (p.isVisible())
                p.reject();
        });
        modal.stage = "print";
        click(e.sptEdit);
        modal.stage = "printed";
        EXPECT_EQ(printed, 1);
        click(e.sptClose);
    });
    click(front->bsSkinSpeedButton7);
    ASSERT_TRUE(modal.idle());
    backTo(main);
    EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where P_VIP = '8001'")).toDouble(), 555.5);
    // The front desk's panel shows the card after the sale.
    EXPECT_EQ(front->memberLabels.value(QStringLiteral("VIPMoney"))->text(), QStringLiteral("555.5"));
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("555.50"))) << text.toStdString();
    // What printed is what was booked: the two lines.
    EXPECT_TRUE(text.contains(QStringLiteral("合计 2 项"))) << text.toStdString();
    EXPECT_EQ(cell(QStringLiteral("select count(*) from D_YW")).toInt(), 2);
    EXPECT_FALSE(text.contains(QStringLiteral("700.00"))) << text.toStdString();

    // 6. A points card pays in cash: 系统参数 → 前台设置 → "积分卡、折扣卡结账时显示收款窗口",
    //    then its bill's OK brings the payment dialog; the amount typed and
    //    completed on the keypad, Enter books the bill.
    modal.on("TFrmSysOption", [](QDialog& d) {
        auto& o = static_cast<TFrmSysOption&>(d);
        QTabBar* tabs = o.pages->tabBar();
        int page = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QStringLiteral("前台设置"))
                page = i;
        ASSERT_GE(page, 0);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        settle();
        EXPECT_EQ(o.bsSkinCheckRadioBox1->text(), QStringLiteral("积分卡、折扣卡结账时显示收款窗口"));
        // On its box: a check box in a form row is wider than its text.
        QCheckBox* gath = o.bsSkinCheckRadioBox1;
        QTest::mouseClick(gath, Qt::LeftButton, {}, QPoint(gath->height() / 2, gath->height() / 2));
        settle();
        EXPECT_TRUE(o.bsSkinCheckRadioBox1->isChecked());
        click(o.btnOk);
        if (d.isVisible())
            d.close();
    });
    main.actionForTag(1003)->trigger();
    ASSERT_TRUE(modal.idle());
    backTo(main);
    ASSERT_TRUE(golPub().UsePaymentDialog);
    hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPStatus, Discount, VIPMoney, VIPTotal, "
                            "VIPRecord, VIPNoRecord, VIPUseTimes, VIPTimes) "
                            "values ('8002', '王五', '积分卡', '正常使用', 1, 0, 0, 0, 0, 0, 0)"));
    click(toolButton(main, 3002));
    front = frontWindow<TFrmBaseSale>(main);
    ASSERT_NE(front, nullptr);
    typeInto(front->bsSkinEdit1, QStringLiteral("8002"));
    press(Qt::Key_Return);
    settle();
    ASSERT_EQ(front->memberLabels.value(QStringLiteral("P_VIP"))->text(), QStringLiteral("8002"));
    int paymentDialogs = 0;
    modal.on("TFrmBaseSaleEdit", [&](QDialog& d) {
        auto& e = static_cast<TFrmBaseSaleEdit&>(d);
        pickItem(QStringLiteral("G2"));
        click(e.sptNew);
        desk.messages.clear();
        modal.on("TFrmGathReturn", [&](QDialog& d) {
            auto& g = static_cast<TFrmGathReturn&>(d);
            ++paymentDialogs;
            // As drawn: its caption and labels, the keypad's faces, no title-bar buttons.
            EXPECT_EQ(g.windowTitle(), QStringLiteral("收款"));
            QStringList captions;
            for (const char* name : {"Label3", "Label4", "Label5"})
                captions << g.findChild<QLabel*>(QString::fromLatin1(name))->text();
            EXPECT_EQ(captions, (QStringList{"应收金额", "实收金额", "找零"}));
            QStringList faces;
            for (const QPushButton* k : g.Keys + g.QuickAmounts)
                faces << k->text();
            EXPECT_EQ(faces, (QStringList{"7", "8", "9", "4", "5", "6", "1", "2", "3", "0", "00", ".", "20", "50", "100"}));
            EXPECT_EQ(g.bsSkinSpeedButton10->text(), QStringLiteral("←"));
            EXPECT_EQ(g.bsSkinButton1->text(), QStringLiteral("确定"));
            EXPECT_EQ(g.bsSkinButton2->text(), QStringLiteral("关闭"));
            EXPECT_FALSE(g.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
            EXPECT_EQ(g.Label2->text(), QStringLiteral("119.50"));
            EXPECT_EQ(focus(), g.Edit1);
            // "1" typed, "00" and "." and "5" on the keypad: 100.5 is short, OK does nothing.
            type(QStringLiteral("1"));
            for (const char* key : {"00", ".", "5"})
                for (QPushButton* k : g.Keys)
                    if (k->text() == QLatin1String(key))
                        click(k);
            EXPECT_EQ(g.Edit1->text(), QStringLiteral("100.5"));
            EXPECT_EQ(g.Label1->text(), QStringLiteral("0.00"));
            press(Qt::Key_Return);
            EXPECT_TRUE(g.isVisible());
            // The quick amount 100, "20" typed after it, four characters deleted, "50" typed: 150.
            for (QPushButton* k : g.QuickAmounts)
                if (k->text() == QLatin1String("100"))
                    click(k);
            type(QStringLiteral("20"));
            EXPECT_EQ(g.Edit1->text(), QStringLiteral("10020"));
            for (int i = 0; i < 4; ++i)
                click(g.bsSkinSpeedButton10);
            EXPECT_EQ(g.Edit1->text(), QStringLiteral("1"));
            type(QStringLiteral("50"));
            EXPECT_EQ(g.Edit1->text(), QStringLiteral("150"));
            EXPECT_EQ(g.Label1->text(), QStringLiteral("30.50"));
            press(Qt::Key_Return);
        });
        modal.stage = "payment";
        click(e.sptOK);
        EXPECT_TRUE(desk.shown(QStringLiteral("1029"))) << desk.messages.join('|').toStdString();
        click(e.sptClose);
    });
    click(front->bsSkinSpeedButton7);
    ASSERT_TRUE(modal.idle());
    backTo(main);
    EXPECT_EQ(paymentDialogs, 1);
    EXPECT_EQ(cell(QStringLiteral("select count(*) from D_YW where P_VIP = '8002'")).toInt(), 1);
    EXPECT_EQ(cell(QStringLiteral("select sum(Total) from D_YW where P_VIP = '8002'")).toDouble(), 119.5);

    // Esc empties the card box.
    typeInto(front->bsSkinEdit1, QStringLiteral("80"));
    press(Qt::Key_Escape);
    EXPECT_TRUE(front->bsSkinEdit1->text().isEmpty());

    // 6. The member list again (already open: brought to the front), its
    //    search page; typed text arrives, a list box drops down.
    click(toolButton(main, 2005));
    list = frontWindow<TFrmBaseVIP>(main);
    ASSERT_NE(list, nullptr);
    list->LeftPages->setCurrentIndex(1);
    settle();
    QLineEdit* firstBox = nullptr;
    QComboBox* firstList = nullptr;
    for (QWidget* w : list->SearchPanel->findChildren<QWidget*>()) {
        if (!firstBox && qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget()) && w->isVisible())
            firstBox = static_cast<QLineEdit*>(w);
        if (!firstList && qobject_cast<QComboBox*>(w) && w->isVisible() && static_cast<QComboBox*>(w)->count() > 0)
            firstList = static_cast<QComboBox*>(w);
    }
    ASSERT_NE(firstBox, nullptr);
    typeInto(firstBox, QStringLiteral("8001"));
    EXPECT_EQ(firstBox->text(), QStringLiteral("8001"));
    EXPECT_EQ(frontWindow<TFrmBaseVIP>(main), list);
    ASSERT_NE(firstList, nullptr);
    // On its arrow: an editable list box keeps the click in its text part for typing.
    QTest::mousePress(firstList, Qt::LeftButton, {}, QPoint(firstList->width() - 6, firstList->height() / 2));
    settle();
    EXPECT_TRUE(firstList->view()->isVisible()) << "the list drops down: " << firstList->objectName().toStdString();
    firstList->hidePopup();

    // The other list windows from the menu: each in front, typed text
    // arrives (资料分类 holds no text box on opening: in front is enough).
    for (int tag : {2001, 2002, 2004, 2005}) {
        SCOPED_TRACE(tag);
        QAction* item = main.actionForTag(tag);
        ASSERT_NE(item, nullptr);
        item->trigger();
        settle();
        auto* w = frontWindow<QWidget>(main);
        ASSERT_NE(w, nullptr);
        if (auto* lf = qobject_cast<TFrmBaseList*>(w)) {
            lf->LeftPages->setCurrentIndex(1);
            settle();
        }
        QLineEdit* box = nullptr;
        for (QLineEdit* e : w->findChildren<QLineEdit*>())
            if (!box && e->isVisible() && e->isEnabled() && !e->isReadOnly())
                box = e;
        if (tag == 2001)
            continue;
        ASSERT_NE(box, nullptr);
        typeInto(box, QStringLiteral("G1"));
        EXPECT_EQ(box->text(), QStringLiteral("G1"));
        EXPECT_EQ(frontWindow<QWidget>(main), w);
    }

    // 万年历 from its menu item: in front as well.
    QAction* calendar = main.findChild<QAction*>(QStringLiteral("NCalendar"));
    ASSERT_NE(calendar, nullptr);
    calendar->trigger();
    settle();
    EXPECT_NE(frontWindow<TFrmCDate>(main), nullptr);

    EXPECT_TRUE(modal.unexpected.isEmpty()) << modal.unexpected.join('|').toStdString();
    main.EndProgram();
}

// The bill editor as the desk composes it, its checkout's answer lost on the
// way back: the bill is held (a remark typed after the loss never arrives),
// the main window connects again (its connection settings taken as they are)
// and the editor sends the same checkout again by itself, which memberhub
// answers "already saved": one bill, one charge.
TEST_P(DeskEndToEnd, CheckoutWhoseAnswerIsLostIsHeldAndBookedOnce)
{
    const QSize screen = GetParam();
    copyShippedFiles(desk.path());
    LostReply relay(hub.port());
    desk.pointAt(relay.port());
    hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Unit, S_Price, FLMoney, isCH) values ('G1','洗发','次',25,2,0);"
                            "insert into P_VIP (P_VIP, VIPName, VIPType, VIPStatus, Discount, VIPMoney) "
                            "values ('8101', 'Wang', '储值卡', '正常使用', 1, 100)"));
    DeskStartup::InstallWindows();
    ModalDriver modal;
    int reconnects = 0;
    TFrmMain::setSettingsRunner([&](TFrmMain&) {
        ++reconnects;
        return true;
    });
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(start(main, modal, screen));
    modal.on("TFrmBasePosBC", [](QDialog& d) {
        auto& w = static_cast<TFrmBasePosBC&>(d);
        typeInto(w.edtBCMoney, QStringLiteral("100"));
        click(w.btnOk);
    });
    click(toolButton(main, 3008));
    backTo(main);
    ASSERT_GT(golPub().ShiftAutID, 0) << desk.messages.join('|').toStdString();

    auto* front = frontDeskFor(main, QStringLiteral("8101"));
    ASSERT_NE(front, nullptr);
    modal.on("TFrmBaseSaleEdit", [&](QDialog& d) {
        auto& e = static_cast<TFrmBaseSaleEdit&>(d);
        addItemLine(e, modal, QStringLiteral("G1"));
        ASSERT_EQ(e.bill().lines().recordCount(), 1);
        // The picker has closed: the editor takes the keyboard back.
        if (QApplication::activeWindow() != &e) {
            e.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&e));
        }
        settle();
        typeInto(e.edtRemark, QStringLiteral("first"));

        relay.loseNextTransactionReply();
        desk.messages.clear();
        // The click alone: nothing has run yet of what the lost connection sets off.
        QTest::mouseClick(e.sptOK, Qt::LeftButton, {}, e.sptOK->rect().center());
        EXPECT_TRUE(relay.lost());
        EXPECT_FALSE(desk.shown(QStringLiteral("1029")));
        EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where P_VIP = '8101'")).toDouble(), 75.0);

        // The customer wants another item and a new remark: the bill is held.
        EXPECT_TRUE(e.checkout().pending());
        EXPECT_FALSE(e.sptNew->isEnabled());
        EXPECT_FALSE(e.edtRemark->isEnabled());
        QTest::mouseClick(e.edtRemark, Qt::LeftButton, {}, e.edtRemark->rect().center());
        EXPECT_NE(focus(), e.edtRemark);
        if (focus() && focus() != e.edtRemark)
            QTest::keyClicks(focus(), QStringLiteral("x"));
        EXPECT_EQ(e.edtRemark->text(), QStringLiteral("first"));

        // The main window connects again; the same checkout goes again by itself.
        settle();
        EXPECT_EQ(reconnects, 1);
        EXPECT_TRUE(DM().SocketCon.isConnected());
        EXPECT_TRUE(desk.shown(QStringLiteral("1029"))) << desk.messages.join('|').toStdString();
        EXPECT_FALSE(e.checkout().pending());
        EXPECT_FALSE(e.sptOK->isEnabled());
        click(e.sptClose);
    });
    click(front->bsSkinSpeedButton7);
    ASSERT_TRUE(modal.idle());
    backTo(main);
    EXPECT_TRUE(modal.unexpected.isEmpty()) << modal.unexpected.join('|').toStdString();
    EXPECT_EQ(cell(QStringLiteral("select count(*) from D_YW")).toInt(), 1);
    EXPECT_EQ(cell(QStringLiteral("select MRemark from D_YW")).toString(), QStringLiteral("first"));
    EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where P_VIP = '8101'")).toDouble(), 75.0);
    TFrmMain::setSettingsRunner({});
    main.close();
}

// A '[' typed into a list window's search field is searched for as typed:
// the member list from its tool button, the name box on its search page.
class DeskSearchText : public DeskEndToEnd {};

TEST_F(DeskSearchText, ABracketTypedIntoASearchFieldIsSearchedFor)
{
    copyShippedFiles(desk.path());
    desk.pointAt(hub.port());
    hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPStatus) values "
                            "('8201', '[VIP]Zhang', '储值卡', '正常使用'), ('8202', 'Li Si', '储值卡', '正常使用'), "
                            "('8203', 'Wang[5', '储值卡', '正常使用')"));
    DeskStartup::InstallWindows();
    ModalDriver modal;
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(start(main, modal, QSize(1366, 768)));
    click(toolButton(main, 2005));
    auto* list = frontWindow<TFrmBaseVIP>(main);
    ASSERT_NE(list, nullptr);
    list->LeftPages->setCurrentIndex(1);
    settle();
    auto* name = qobject_cast<QLineEdit*>(list->SearchPanel->editorFor(QStringLiteral("VIPName")));
    ASSERT_NE(name, nullptr);
    auto found = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !list->Loading(); }, 20000));
        settle();
        QStringList cards;
        for (int r = 0; r < list->DataSet().recordCount(); ++r)
            cards << list->DataSet().value(r, QStringLiteral("P_VIP")).toString();
        cards.sort();
        return cards.join(u',');
    };
    desk.messages.clear();
    for (const auto& [typed, cards] : {std::pair{"[", "8201,8203"}, std::pair{"[vip]", "8201"}, std::pair{"g[5", "8203"},
                                       std::pair{"[5]", ""}}) {
        SCOPED_TRACE(typed);
        typeInto(name, QString::fromUtf8(typed));
        EXPECT_EQ(name->text(), QString::fromUtf8(typed));
        click(list->btnFind);
        EXPECT_EQ(found(), QString::fromUtf8(cards));
    }
    EXPECT_TRUE(desk.messages.isEmpty()) << desk.messages.join('|').toStdString();
    EXPECT_TRUE(modal.unexpected.isEmpty()) << modal.unexpected.join('|').toStdString();
    main.EndProgram();
}

INSTANTIATE_TEST_SUITE_P(Screens, DeskEndToEnd, ::testing::Values(QSize(1366, 768), QSize(1024, 768)),
                         [](const auto& info) { return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height()); });
