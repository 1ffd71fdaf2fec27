// A money call whose answer never came, in the desk as memberdesk composes
// it (main window, background page, login, dispatch) against a real memberhub
// behind a relay that drops the answer of a committed call: the top-up window,
// the bill editor and the package window stay open on 关闭 and Esc until the
// outcome is known, saying why; the call that goes again once the connection
// is back leaves no failure box standing behind its outcome; and a desk that
// ends with a call pending keeps it beside the program, sends it again at its
// next start under the same id, and says what became of it, for which card
// and bill, booking nothing twice.
#include "support/DeskComposition.h"
#include "support/DeskDriving.h"
#include "support/HubFixture.h"
#include "support/LostReply.h"

#include "DM.h"
#include "DeskStartup.h"
#include "FrmMain.h"
#include "IniFile.h"
#include "MoneyJournal.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "members/FrmBaseVIPEdit.h"
#include "members/FrmBaseVIPList.h"
#include "members/FrmBaseVIPMoney.h"
#include "members/FrmBaseVIPTimeXF.h"
#include "print/FrmPrintDesign.h"
#include "sales/FrmBaseSale.h"
#include "sales/FrmBaseSaleEdit.h"
#include "shift/FrmBasePosBC.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

class PendingMoneyCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        copyShippedFiles(desk.path());
        relay = std::make_unique<LostReply>(hub.port());
        desk.pointAt(relay->port());
        hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Unit, GType, S_Price, FLMoney, isCH) values "
                                "('G1','洗发','次','服务',25,0,0), ('T01','推拿','次','服务',30,0,1)"));
        DeskStartup::InstallWindows();
        TFrmMain::setSettingsRunner([this](TFrmMain&) { return reconnects; });
        // The receipt window after a save is left at once.
        TFrmPrintDesign::hooks().runDialog = [](QDialog&) { return 0; };
    }
    void TearDown() override
    {
        TFrmPrintDesign::hooks() = printHooks;
        TFrmMain::setSettingsRunner({});
    }

    std::int64_t card(const char* number, const char* kind = "储值卡")
    {
        hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPStatus, Discount, VIPMoney, P_Code) "
                                "values ('%1', 'Wang', '%2', '正常使用', 1, 100, 'SW%1')")
                     .arg(QLatin1String(number), QString::fromUtf8(kind)));
        return cell(QStringLiteral("select Aut_ID from P_VIP where P_VIP = '%1'").arg(QLatin1String(number))).toInt();
    }
    Value cell(const QString& sql) { return SqliteDb(hub.databasePath()).scalar(sql); }

    // memberdesk's start: the login typed, the main window holding the
    // keyboard, a shift open on this desk.
    void start(TFrmMain& main)
    {
        ASSERT_NO_FATAL_FAILURE(startDeskWithShift(main, modal, desk.messages));
    }

    // Module 3005: the card swiped at the lookup prompt, its top-up window handed to `h`.
    void topUp(TFrmMain& main, const char* number, const std::function<void(TFrmBaseVIPMoney&)>& h)
    {
        topUpAt(main, modal, QLatin1String(number), h);
    }

    // OK clicked and its answer lost after memberhub committed: nothing of
    // what the broken connection sets off has run yet.
    void okWithLostAnswer(QWidget* ok)
    {
        relay->loseNextTransactionReply();
        desk.messages.clear();
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        EXPECT_TRUE(relay->lost());
        EXPECT_FALSE(desk.shown(QStringLiteral("1029")));
    }

    // 关闭, then Esc: the window stays, and each time says the booking may be made.
    void triesToClose(QDialog& w, QWidget* closeButton)
    {
        desk.messages.clear();
        QTest::mouseClick(closeButton, Qt::LeftButton, {}, closeButton->rect().center());
        EXPECT_TRUE(w.isVisible());
        ASSERT_TRUE(focus() && w.isAncestorOf(focus()));
        QTest::keyClick(focus(), Qt::Key_Escape);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(desk.messages.count(DeskFolder::text(QStringLiteral("2180"))), 2) << desk.messages.join('|').toStdString();
    }

    int journalEntries() const
    {
        MoneyJournal::Settle();
        return int(MoneyJournal::EntryFiles(desk.path() + QStringLiteral("/MoneyJournal")).size());
    }

    HubServer hub;
    DeskFolder desk;
    std::unique_ptr<LostReply> relay;
    ModalDriver modal;
    TFrmPrintDesign::Hooks printHooks = TFrmPrintDesign::hooks();
    bool reconnects = true;   // OK in the connection dialog
};

} // namespace

TEST_F(PendingMoneyCall, TopUpStaysOpenUntilItsOutcomeIsKnown)
{
    const auto a = card("8101");
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(start(main));
    topUp(main, "8101", [&](TFrmBaseVIPMoney& w) {
        typeInto(w.bsSkinDBNumericEdit1, QStringLiteral("200"));
        okWithLostAnswer(w.bsSkinButton1);
        EXPECT_EQ(journalEntries(), 1);
        triesToClose(w, w.sptClose);
        // The main window connects again; the same call goes by itself.
        settle();
        EXPECT_TRUE(desk.shown(QStringLiteral("1029"))) << desk.messages.join('|').toStdString();
        EXPECT_EQ(journalEntries(), 0);
        click(w.sptClose);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = %1").arg(a)).toDouble(), 300.0);
    EXPECT_EQ(cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 1);
    EXPECT_TRUE(modal.unexpected.isEmpty()) << modal.unexpected.join('|').toStdString();
    main.EndProgram();
}

TEST_F(PendingMoneyCall, BillEditorStaysOpenUntilItsOutcomeIsKnown)
{
    const auto a = card("8102");
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(start(main));
    auto* front = frontDeskFor(main, QStringLiteral("8102"));
    ASSERT_NE(front, nullptr);
    modal.on("TFrmBaseSaleEdit", [&](QDialog& d) {
        auto& e = static_cast<TFrmBaseSaleEdit&>(d);
        addItemLine(e, modal, QStringLiteral("G1"));
        ASSERT_EQ(e.bill().lines().recordCount(), 1);
        backTo(e);
        okWithLostAnswer(e.sptOK);
        EXPECT_TRUE(e.checkout().pending());
        triesToClose(e, e.sptClose);
        settle();
        EXPECT_TRUE(desk.shown(QStringLiteral("1029"))) << desk.messages.join('|').toStdString();
        click(e.sptClose);
        EXPECT_FALSE(e.isVisible());
    });
    click(front->bsSkinSpeedButton7);
    ASSERT_TRUE(modal.idle());
    backTo(main);
    EXPECT_EQ(cell(QStringLiteral("select count(*) from D_YW")).toInt(), 1);
    EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = %1").arg(a)).toDouble(), 75.0);
    EXPECT_TRUE(modal.unexpected.isEmpty()) << modal.unexpected.join('|').toStdString();
    main.EndProgram();
}

TEST_F(PendingMoneyCall, PackageWindowStaysOpenUntilItsOutcomeIsKnown)
{
    const auto a = card("8103", "计次卡");
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(start(main));
    // The member list, the card's row, 修改: the card editor, its package button.
    click(toolButton(main, 2005));
    auto* list = frontWindow<TFrmBaseVIP>(main);
    ASSERT_NE(list, nullptr);
    auto* grid = list->findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    ASSERT_GT(grid->model()->rowCount(), 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 1)).center());
    settle();
    modal.on("TFrmBaseVIPEdit", [&](QDialog& d) {
        auto& editor = static_cast<TFrmBaseVIPEdit&>(d);
        modal.on("TFrmBaseVIPTimeXF", [&](QDialog& p) {
            auto& w = static_cast<TFrmBaseVIPTimeXF&>(p);
            click(w.sptNew);
            modal.on("TFrmFindGoods", [](QDialog&) {
                type(QStringLiteral("T01"));
                press(Qt::Key_Return);
                press(Qt::Key_Return);
            });
            click(w.bsSkinSpeedButton2);
            backTo(w);
            EXPECT_EQ(w.lblG_ID->text(), QStringLiteral("T01"));
            typeInto(w.bsSkinNumericEdit2, QStringLiteral("300"));
            typeInto(w.bsSkinNumericEdit1, QStringLiteral("10"));
            okWithLostAnswer(w.sptOK);
            triesToClose(w, w.sptClose);
            settle();
            EXPECT_TRUE(desk.shown(QStringLiteral("1029"))) << desk.messages.join('|').toStdString();
            click(w.sptClose);
            EXPECT_FALSE(w.isVisible());
        });
        click(editor.bsSkinSpeedButton10);
        click(editor.sptClose);
    });
    click(list->sptOK);
    ASSERT_TRUE(modal.idle());
    backTo(main);
    EXPECT_EQ(cell(QStringLiteral("select count(*) from P_VIPTimeXF where PAut_ID = %1").arg(a)).toInt(), 1);
    EXPECT_TRUE(modal.unexpected.isEmpty()) << modal.unexpected.join('|').toStdString();
    main.EndProgram();
}

// The failure box of the lost answer is open (its own event loop running)
// when the connection comes back: the call goes again only once the operator
// has closed it, so no box saying the connection broke stands after 保存成功.
TEST_F(PendingMoneyCall, NoFailureBoxStandsAfterTheResentCallSaved)
{
    card("8104");
    const QString broken = QStringLiteral("与服务器的连接已断开");
    const QString closed = QStringLiteral("(box closed)");
    golPub().setMessageSink([&](const QString& text, bool ask) {
        desk.messages << text;
        if (text.startsWith(broken)) {
            QDialog box;
            box.setModal(true);
            box.show();
            settle();
            box.hide();
            desk.messages << closed;
        }
        return ask;
    });
    modal.letBe("QDialog");
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(start(main));
    topUp(main, "8104", [&](TFrmBaseVIPMoney& w) {
        typeInto(w.bsSkinDBNumericEdit1, QStringLiteral("50"));
        okWithLostAnswer(w.bsSkinButton1);
        settle();
        const QString saved = DeskFolder::text(QStringLiteral("1029"));
        ASSERT_TRUE(desk.messages.contains(saved)) << desk.messages.join('|').toStdString();
        EXPECT_GT(desk.messages.indexOf(saved), desk.messages.indexOf(closed)) << desk.messages.join('|').toStdString();
        EXPECT_FALSE(desk.messages.mid(desk.messages.indexOf(saved)).join('|').contains(broken));
        click(w.sptClose);
    });
    EXPECT_EQ(cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 1);
    main.EndProgram();
}

// The desk ends with a top-up pending (memberhub unreachable, the connection
// dialog cancelled: "系统退出"), is started again against the same memberhub,
// and sends the kept call once: what it says depends on what memberhub holds.
TEST_F(PendingMoneyCall, DeskEndedWithACallPendingSendsItAtItsNextStart)
{
    struct Case {
        const char* card;
        bool reachedHub;    // booked before its answer was lost
        bool idForgotten;   // and memberhub no longer knows its id
        const char* told;
    };
    for (const Case& c : {Case{"8111", true, false, "2183"}, Case{"8112", false, false, "2182"},
                          Case{"8113", true, true, "2181"}}) {
        SCOPED_TRACE(c.card);
        const auto a = card(c.card);
        QString bill;
        {
            reconnects = false;
            // Ending leaves every event loop, as at the program's end.
            TFrmMain::setQuit([] { QCoreApplication::exit(0); });
            TFrmMain main;
            ASSERT_NO_FATAL_FAILURE(start(main));
            desk.messages.clear();
            topUp(main, c.card, [&](TFrmBaseVIPMoney& w) {
                bill = w.MoneySource.FieldText(QStringLiteral("PYID"));
                typeInto(w.bsSkinDBNumericEdit1, QStringLiteral("200"));
                if (c.reachedHub) {
                    relay->staysDownAfterLoss();
                    okWithLostAnswer(w.bsSkinButton1);
                } else {
                    relay->refuseNewConnections();
                    DM().SocketCon.close();
                    QTest::mouseClick(w.bsSkinButton1, Qt::LeftButton, {}, w.bsSkinButton1->rect().center());
                }
                settle();
            });
            EXPECT_TRUE(desk.shown(QStringLiteral("0008")));
            const QString kept = DeskFolder::text(QStringLiteral("2186"));
            bool said = false;
            for (const QString& m : desk.messages)
                said = said || (m.startsWith(kept) && m.contains(QLatin1String(c.card)) && m.contains(bill));
            EXPECT_TRUE(said) << desk.messages.join('|').toStdString();
            const IniFile log(desk.dir().file(QStringLiteral("errorlog.ini")));
            QString logged;
            for (const QString& key : log.keys(QStringLiteral("PSetALog")))
                logged += log.readString(QStringLiteral("PSetALog"), key);
            EXPECT_TRUE(logged.contains(bill)) << logged.toStdString();
        }
        // The loops left, the test's own goes on.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        TFrmMain::setQuit([] {});
        ASSERT_EQ(journalEntries(), 1);
        EXPECT_EQ(cell(QStringLiteral("select count(*) from P_VIPMoney where PAut_ID = %1").arg(a)).toInt(), c.reachedHub ? 1 : 0);

        relay->comesBack();
        reconnects = true;
        if (c.idForgotten)
            hub.exec(QStringLiteral("delete from S_Attempt"));
        desk.messages.clear();
        {
            TFrmMain main;
            ASSERT_NO_FATAL_FAILURE(start(main));
            const QString told = DeskFolder::text(QString::fromLatin1(c.told));
            EXPECT_EQ(desk.messages.filter(told).size(), 1) << desk.messages.join('|').toStdString();
            for (const QString& m : desk.messages.filter(told)) {
                EXPECT_TRUE(m.contains(QLatin1String(c.card))) << m.toStdString();
                EXPECT_TRUE(m.contains(bill)) << m.toStdString();
            }
            main.EndProgram();
        }
        EXPECT_EQ(journalEntries(), 0);
        EXPECT_EQ(cell(QStringLiteral("select count(*) from P_VIPMoney where PAut_ID = %1").arg(a)).toInt(), 1);
        EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = %1").arg(a)).toDouble(), 300.0);
    }
}
