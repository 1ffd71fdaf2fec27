// A money call kept by a desk goes only to the account set it was made for:
// memberdesk as it composes itself (main window, login, dispatch) against
// real memberhub servers. A desk that ended with a top-up pending is started
// again while another account set answers at the same address: nothing is
// booked there, and the operator is told the call waits for its own set;
// reached later under another address, the set gets the call, booked once.
// A money call names its card by key and number together: a card renumbered
// under an open window books nothing, and the operator is told.
#include "support/DeskComposition.h"
#include "support/DeskDriving.h"
#include "support/HubFixture.h"
#include "support/LostReply.h"

#include "DM.h"
#include "DeskStartup.h"
#include "FrmMain.h"
#include "MoneyJournal.h"
#include "NetSettings.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "members/FrmBaseVIPMoney.h"
#include "members/TopUp.h"
#include "members/VIPPoints.h"
#include "ClientDataSet.h"
#include "MoneyAttempt.h"
#include "print/FrmPrintDesign.h"
#include "shift/FrmBasePosBC.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// A set holding one stored-value card (Aut_ID 1) under `number`.
std::function<void(SqliteDb&)> oneCard(const char* number)
{
    return [number](SqliteDb& db) {
        db.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPStatus, Discount, VIPMoney, P_Code) "
                               "values ('%1', 'Wang', '储值卡', '正常使用', 1, 0, 'SW%1')")
                    .arg(QLatin1String(number)));
    };
}

Value cellOf(const HubServer& hub, const QString& sql)
{
    return SqliteDb(hub.databasePath()).scalar(sql);
}

class KeptCallSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        copyShippedFiles(desk.path());
        relay = std::make_unique<LostReply>(hub.port());
        desk.pointAt(relay->port());
        DeskStartup::InstallWindows();
        TFrmMain::setSettingsRunner([this](TFrmMain&) { return reconnects; });
        TFrmPrintDesign::hooks().runDialog = [](QDialog&) { return 0; };
    }
    void TearDown() override
    {
        TFrmPrintDesign::hooks() = printHooks;
        TFrmMain::setSettingsRunner({});
        TFrmMain::setQuit([] {});
    }

    void start(TFrmMain& main)
    {
        ASSERT_NO_FATAL_FAILURE(startDeskWithShift(main, modal, desk.messages));
    }

    // Module 3005: the card swiped at the lookup prompt, its top-up window handed to `h`.
    void topUp(TFrmMain& main, const char* number, const std::function<void(TFrmBaseVIPMoney&)>& h)
    {
        topUpAt(main, modal, QLatin1String(number), h);
    }

    int journalEntries() const
    {
        return int(MoneyJournal::EntryFiles(desk.path() + QStringLiteral("/MoneyJournal")).size());
    }

    // Messages starting with the text of `id` that name the card, the bill and the amount.
    int toldOf(const char* id, const QString& card, const QString& bill, const QString& amount) const
    {
        int n = 0;
        for (const QString& m : desk.messages)
            if (m.startsWith(DeskFolder::text(QString::fromLatin1(id))) && m.contains(QStringLiteral("会员充值"))
                && m.contains(card) && m.contains(bill) && m.contains(amount))
                ++n;
        return n;
    }

    HubServer hub{oneCard("AID1")};
    DeskFolder desk;
    std::unique_ptr<LostReply> relay;
    ModalDriver modal;
    TFrmPrintDesign::Hooks printHooks = TFrmPrintDesign::hooks();
    bool reconnects = true;
};

} // namespace

TEST_F(KeptCallSet, AKeptCallWaitsForItsOwnSetWhateverAnswersAtItsAddress)
{
    struct Case {
        const char* name;
        bool reachedHub;   // booked before its answer was lost
        const char* told;  // when its set is reached again
    };
    for (const Case& c : {Case{"never reached its set", false, "2182"}, Case{"booked, its answer lost", true, "2183"}}) {
        SCOPED_TRACE(c.name);
        HubServer own(oneCard("AID1"));
        relay = std::make_unique<LostReply>(own.port());
        desk.pointAt(relay->port());
        ASSERT_EQ(cellOf(own, QStringLiteral("select Aut_ID from P_VIP where P_VIP = 'AID1'")).toInt(), 1);
        QString bill;
        {
            // The desk ends with the top-up pending: "系统退出" in the connection dialog.
            reconnects = false;
            TFrmMain::setQuit([] { QCoreApplication::exit(0); });
            TFrmMain main;
            ASSERT_NO_FATAL_FAILURE(start(main));
            topUp(main, "AID1", [&](TFrmBaseVIPMoney& w) {
                bill = w.MoneySource.FieldText(QStringLiteral("PYID"));
                typeInto(w.bsSkinDBNumericEdit1, QStringLiteral("77"));
                if (c.reachedHub) {
                    relay->staysDownAfterLoss();
                    relay->loseNextTransactionReply();
                } else {
                    relay->refuseNewConnections();
                    DM().SocketCon.close();
                }
                QTest::mouseClick(w.bsSkinButton1, Qt::LeftButton, {}, w.bsSkinButton1->rect().center());
                settle();
            });
        }
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        TFrmMain::setQuit([] {});
        ASSERT_EQ(journalEntries(), 1);
        ASSERT_FALSE(bill.isEmpty());

        // Another account set, whose card Aut_ID 1 is another card, at the same address.
        own.stop();
        HubServer other(oneCard("OTHER1"));
        other.stop();
        other.restartAt(own.port());
        relay->comesBack();
        reconnects = true;
        desk.messages.clear();
        {
            TFrmMain main;
            ASSERT_NO_FATAL_FAILURE(start(main));
            main.EndProgram();
        }
        EXPECT_EQ(cellOf(other, QStringLiteral("select VIPMoney from P_VIP where Aut_ID = 1")).toDouble(), 0.0);
        EXPECT_EQ(cellOf(other, QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 0);
        EXPECT_EQ(toldOf("2190", QStringLiteral("AID1"), bill, QStringLiteral("77.00")), 1) << desk.messages.join('|').toStdString();
        EXPECT_EQ(desk.messages.filter(DeskFolder::text(QStringLiteral("2182"))).size(), 0);
        EXPECT_EQ(journalEntries(), 1);

        // Its own set again, reached under another name of the machine and without the relay.
        other.stop();
        own.start();
        desk.setNet(QStringLiteral("QXoneFBServer"), QStringLiteral("localhost"));
        desk.setNet(NetSettings::Port, QString::number(own.port()));
        desk.messages.clear();
        {
            TFrmMain main;
            ASSERT_NO_FATAL_FAILURE(start(main));
            main.EndProgram();
        }
        EXPECT_EQ(toldOf(c.told, QStringLiteral("AID1"), bill, QStringLiteral("77.00")), 1) << desk.messages.join('|').toStdString();
        EXPECT_EQ(journalEntries(), 0);
        EXPECT_EQ(cellOf(own, QStringLiteral("select count(*) from P_VIPMoney where PYID = '%1'").arg(bill)).toInt(), 1);
        EXPECT_EQ(cellOf(own, QStringLiteral("select VIPMoney from P_VIP where Aut_ID = 1")).toDouble(), 77.0);
        desk.pointAt(relay->port());
    }
}

// An entry kept before the sets had identities names only its server: it is
// never sent, whoever answers there, and the operator is told at every start.
TEST_F(KeptCallSet, AnEntryWithoutItsSetIsKeptAndTold)
{
    QDir().mkpath(desk.path() + QStringLiteral("/MoneyJournal"));
    {
        TFrmMain main;
        ASSERT_NO_FATAL_FAILURE(start(main));
        TopUp::Entry e;
        e.cardAutId = 1;
        e.cardNo = QStringLiteral("AID1");
        e.billNo = QStringLiteral("CZOLD1");
        e.date = QDateTime::currentDateTime();
        e.paid = e.credited = Currency::fromInt(77);
        e.writeTotal = false;
        Wire::Writer w(1024);
        Wire::writeTransactionItems(w, TopUp::Items(e));
        // Kept as a desk keeps a call it made before it learnt any set.
        MoneyJournal::Entry kept;
        kept.id = QStringLiteral("0123456789abcdef0123456789abcdef");
        kept.subject = {QStringLiteral("会员充值"), e.cardNo, e.billNo, 0, TopUp::AlreadySaved, {}};
        kept.server = MoneyJournal::ServerOf(DM().SocketCon);
        kept.items = w.take();
        MoneyJournal::Keep(kept);
        MoneyJournal::Flushed(kept.id);
        MoneyJournal::Release(kept.id);
        main.EndProgram();
    }
    for (int start = 0; start < 2; ++start) {
        desk.messages.clear();
        TFrmMain main;
        ASSERT_NO_FATAL_FAILURE(this->start(main));
        EXPECT_EQ(toldOf("2191", QStringLiteral("AID1"), QStringLiteral("CZOLD1"), QString()), 1)
            << desk.messages.join('|').toStdString();
        main.EndProgram();
    }
    EXPECT_EQ(journalEntries(), 1);
    EXPECT_EQ(cellOf(hub, QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 0);
}

// The card the window read is renumbered by another desk before OK: the key
// is now another number's, and the top-up books nothing.
TEST_F(KeptCallSet, ACardWhoseNumberNoLongerMatchesItsKeyBooksNothing)
{
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(start(main));
    topUp(main, "AID1", [&](TFrmBaseVIPMoney& w) {
        typeInto(w.bsSkinDBNumericEdit1, QStringLiteral("77"));
        hub.exec(QStringLiteral("update P_VIP set P_VIP = 'RENUMBERED' where Aut_ID = 1"));
        desk.messages.clear();
        click(w.bsSkinButton1);
        settle();
        EXPECT_FALSE(desk.shown(QStringLiteral("1029")));
        bool told = false;
        for (const QString& m : desk.messages)
            told = told || m.startsWith(DeskFolder::text(QStringLiteral("1030")));
        EXPECT_TRUE(told) << desk.messages.join('|').toStdString();
        click(w.sptClose);
    });
    EXPECT_EQ(cellOf(hub, QStringLiteral("select VIPMoney from P_VIP where Aut_ID = 1")).toDouble(), 0.0);
    EXPECT_EQ(cellOf(hub, QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 0);
    main.EndProgram();
}

// Points added, points exchanged and a package sold for the card with key 1
// under another number (a set where the key is another card's): each books
// nothing, refused inside its own call, and the card is as it was.
TEST_F(KeptCallSet, PointsExchangeAndPackagesBookOnlyOntoTheirOwnCardNumber)
{
    hub.exec(QStringLiteral("update P_VIP set VIPRecord = 100, VIPNoRecord = 100 where Aut_ID = 1"));
    desk.connect(hub.port());
    RemoteConnection& con = DM().SocketCon;
    const auto row = [&](const char* table, const char* provider, const char* card) {
        auto ds = std::make_unique<ClientDataSet>(con, QString::fromLatin1(provider));
        ds->open(QStringLiteral("select * from %1 where 1<>1").arg(QLatin1String(table)));
        ds->append();
        ds->setValue(QStringLiteral("PYID"), QStringLiteral("MISMATCH-%1").arg(QLatin1String(table)));
        ds->setValue(QStringLiteral("PAut_ID"), Value(std::int64_t(1)));
        ds->setValue(QStringLiteral("P_VIP"), QString::fromLatin1(card));
        return ds;
    };
    const struct {
        const char* name;
        const char* table;
        std::function<VIPPoints::Outcome(ClientDataSet&, MoneyAttempt&)> book;
        std::function<void(ClientDataSet&)> fill;
    } calls[] = {
        {"points added", "P_VIPRecord", [&](ClientDataSet& e, MoneyAttempt& a) { return VIPPoints::SaveRecord(con, e, 1, a); },
         [](ClientDataSet& e) { e.setValue(QStringLiteral("P_Record"), Currency::fromInt(10)); }},
        {"points exchanged", "P_VIPDHRecord",
         [&](ClientDataSet& e, MoneyAttempt& a) { return VIPPoints::SaveExchange(con, e, 1, a); },
         [](ClientDataSet& e) {
             e.setValue(QStringLiteral("P_Record"), Currency::fromInt(10));
             e.setValue(QStringLiteral("SJMoney"), Currency::fromInt(1));
         }},
        {"package sold", "P_VIPTimeXF", [&](ClientDataSet& e, MoneyAttempt& a) { return VIPPoints::SellPackage(con, e, 1, a); },
         [](ClientDataSet& e) {
             e.setValue(QStringLiteral("VIPMoney"), Currency::fromInt(300));
             e.setValue(QStringLiteral("XFTime"), Currency::fromInt(10));
         }},
    };
    for (const auto& c : calls) {
        for (const char* card : {"OTHER1", "AID1"}) {
            SCOPED_TRACE(std::string(c.name) + " " + card);
            const bool own = QLatin1String(card) == QLatin1String("AID1");
            auto entry = row(c.table, "DPSQL", card);
            c.fill(*entry);
            MoneyAttempt attempt;
            const VIPPoints::Outcome o = c.book(*entry, attempt);
            attempt.end();
            EXPECT_EQ(o.saved, own) << o.reason.toStdString();
            EXPECT_EQ(cellOf(hub, QStringLiteral("select count(*) from %1").arg(QLatin1String(c.table))).toInt(), own ? 1 : 0);
            hub.exec(QStringLiteral("delete from %1").arg(QLatin1String(c.table)));
            hub.exec(QStringLiteral("update P_VIP set VIPRecord = 100, VIPNoRecord = 100, VIPUseRecord = 0, VIPMoney = 0"));
        }
    }
    EXPECT_EQ(cellOf(hub, QStringLiteral("select P_VIP from P_VIP where Aut_ID = 1")).toString(), QStringLiteral("AID1"));
}
