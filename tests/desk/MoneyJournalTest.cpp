// The money journal in the desk as memberdesk composes it (main window,
// background page, login, dispatch) against a real memberhub:
//  - a kept entry holds a keyed check over all it says: one edited on disk
//    (its amount, its card, a line added or taken away) is kept, reported
//    with its file name and never sent; one left as it was goes and books;
//  - with no journal to write to (a file where its folder should be) nothing
//    is sent: the top-up window and the batch top-up say so and why, the
//    window stays free and closes, the batch lists its cards as not done;
//  - the entry's flush is done before the outcome of its call is shown, the
//    lock and the removal take none.
#include "support/DeskComposition.h"
#include "support/DeskDriving.h"
#include "support/HubFixture.h"
#include "support/LostReply.h"

#include "DM.h"
#include "DeskStartup.h"
#include "FrmMain.h"
#include "MoneyAttempt.h"
#include "MoneyJournal.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "WireCodec.h"
#include "kit/DeskModal.h"
#include "members/FrmBaseVIPMoney.h"
#include "members/FrmBaseVIPMoneyPL.h"
#include "members/TopUp.h"
#include "members/TopUpBatch.h"
#include "print/FrmPrintDesign.h"
#include "shift/FrmBasePosBC.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {

class MoneyJournalDesk : public ::testing::Test {
protected:
    void SetUp() override
    {
        copyShippedFiles(desk.path());
        relay = std::make_unique<LostReply>(hub.port());
        desk.pointAt(relay->port());
        DeskStartup::InstallWindows();
        TFrmMain::setSettingsRunner([](TFrmMain&) { return true; });
        TFrmPrintDesign::hooks().runDialog = [](QDialog&) { return 0; };
    }
    void TearDown() override
    {
        TFrmPrintDesign::hooks() = printHooks;
        TFrmMain::setSettingsRunner({});
    }

    std::int64_t card(const QString& number)
    {
        hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPStatus, Discount, VIPMoney, P_Code) "
                                "values ('%1', 'Wang', '储值卡', '正常使用', 1, 100, 'SW%1')")
                     .arg(number));
        return cell(QStringLiteral("select Aut_ID from P_VIP where P_VIP = '%1'").arg(number)).toInt();
    }
    Value cell(const QString& sql) { return SqliteDb(hub.databasePath()).scalar(sql); }
    QString folder() const { return desk.path() + QStringLiteral("/MoneyJournal"); }
    // The files holding an entry (a spare holding none is no call).
    QStringList entries() const
    {
        MoneyJournal::Settle();
        return MoneyJournal::EntryFiles(folder());
    }
    // The file holding the entry of call `id`: its own name, or a spare's.
    QString fileOf(const QString& id) const
    {
        for (const QString& name : entries()) {
            QFile f(folder() + QLatin1Char('/') + name);
            if (f.open(QIODevice::ReadOnly) && f.read(id.size() + 4) == "id=" + id.toUtf8() + '\n')
                return name;
        }
        return {};
    }
    // An entry as written over a spare: what follows its last line is zeros.
    static QByteArray unpadded(QByteArray bytes)
    {
        while (!bytes.isEmpty() && bytes.back() == '\0')
            bytes.chop(1);
        return bytes;
    }

    // memberdesk's start: the login typed, a shift open on this desk.
    void start(TFrmMain& main)
    {
        ASSERT_NO_FATAL_FAILURE(startDeskWithShift(main, modal, desk.messages));
    }

    // Module 3005: the card swiped at the lookup prompt, its top-up window handed to `h`.
    void topUp(TFrmMain& main, const QString& number, const std::function<void(TFrmBaseVIPMoney&)>& h)
    {
        topUpAt(main, modal, number, h);
    }

    // The top-up of `amount` on a card, kept as a desk keeps it and left in
    // the folder as by a desk that died before its answer came.
    MoneyJournal::Entry keptTopUp(std::int64_t autId, const QString& number, const QString& billNo, int amount)
    {
        MoneyJournal::Entry e;
        e.id = MoneyAttempt::NewId();
        e.subject = {QStringLiteral("会员充值"), number, billNo, 0, TopUp::AlreadySaved, MoneyJournal::Subject::Money(Currency::fromInt(amount))};
        e.server = QStringLiteral("127.0.0.1:%1").arg(relay->port());
        e.set = cell(QStringLiteral("select SetID from S_SetID")).toString();
        e.items = itemsOf(autId, number, billNo, amount);
        MoneyJournal::Keep(e);
        MoneyJournal::Flushed(e.id);
        MoneyJournal::Release(e.id);
        return e;
    }
    static QByteArray itemsOf(std::int64_t autId, const QString& number, const QString& billNo, int amount)
    {
        TopUp::Entry t;
        t.cardAutId = autId;
        t.cardNo = number;
        t.billNo = billNo;
        t.date = QDateTime::currentDateTime();
        t.paid = Currency::fromInt(amount);
        t.credited = Currency::fromInt(amount);
        t.kind = QStringLiteral("现金充值");
        t.branch = QStringLiteral("总店");
        t.operatorName = QStringLiteral("收银员");
        t.writeTotal = false;
        Wire::Writer w(1024);
        Wire::writeTransactionItems(w, TopUp::Items(t));
        return w.take();
    }

    HubServer hub;
    DeskFolder desk;
    std::unique_ptr<LostReply> relay;
    ModalDriver modal;
    TFrmPrintDesign::Hooks printHooks = TFrmPrintDesign::hooks();
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

} // namespace

// Entries left by a desk that died, each edited on disk as someone who can
// read the folder would: the desk's next start sends none of the edited ones,
// names each file, and books the one left as it was.
TEST_F(MoneyJournalDesk, AnEntryEditedOnDiskIsReportedAndNeverSent)
{
    struct Case {
        const char* card;
        const char* told;   // nothing: sent and booked
        std::function<QByteArray(const QByteArray& file, const MoneyJournal::Entry& e)> edit;
    };
    const auto replaced = [](QByteArray file, const QByteArray& from, const QByteArray& to) {
        EXPECT_TRUE(file.contains(from));
        return file.replace(from, to);
    };
    std::int64_t autId = 0;
    const std::vector<Case> cases{
        {"8201", nullptr, [](const QByteArray& f, const MoneyJournal::Entry&) { return f; }},
        // The amount's bytes changed, base64 again: 7,777.00 for 77.00.
        {"8202", "2193",
         [&](const QByteArray& f, const MoneyJournal::Entry& e) {
             return replaced(f, e.items.toBase64(), itemsOf(autId, QStringLiteral("8202"), e.subject.billNo, 7777).toBase64());
         }},
        // The card's text as the operator would be told it.
        {"8203", "2193", [&](const QByteArray& f, const MoneyJournal::Entry&) { return replaced(f, "8203", "8299"); }},
        // A line added before the check.
        {"8204", "2193", [](const QByteArray& f, const MoneyJournal::Entry&) { return QByteArray("server=10.0.0.9:211\n") + f; }},
        // The check taken away, or cut short.
        {"8205", "2187", [](const QByteArray& f, const MoneyJournal::Entry&) { return f.left(f.lastIndexOf("check=")); }},
        {"8206", "2187", [](const QByteArray& f, const MoneyJournal::Entry&) { return f.left(f.size() / 2); }},
        // Empty, as a crash of the machine can leave a file made just before.
        {"8207", "2187", [](const QByteArray&, const MoneyJournal::Entry&) { return QByteArray(); }},
    };
    std::map<QString, std::pair<const Case*, QString>> files;   // file name -> case, bill
    for (const Case& c : cases) {
        const QString number = QString::fromLatin1(c.card);
        autId = card(number);
        const QString bill = QStringLiteral("CZ") + number;
        const MoneyJournal::Entry e = keptTopUp(autId, number, bill, 77);
        QString name = fileOf(e.id);
        ASSERT_FALSE(name.isEmpty());
        const QByteArray edited = c.edit(unpadded(readFile(folder() + QLatin1Char('/') + name)), e);
        if (edited.isEmpty() && name != e.id + QStringLiteral(".call")) {
            // An empty spare is no call: the empty file a crash leaves is one made under the call's id.
            QFile::remove(folder() + QLatin1Char('/') + name);
            name = e.id + QStringLiteral(".call");
        }
        writeFile(folder() + QLatin1Char('/') + name, edited);
        files[name] = {&c, bill};
    }
    ASSERT_EQ(entries().size(), cases.size());

    desk.messages.clear();
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(start(main));
    for (const auto& [name, at] : files) {
        const Case& c = *at.first;
        SCOPED_TRACE(c.card);
        const QString number = QString::fromLatin1(c.card);
        const int booked = cell(QStringLiteral("select count(*) from P_VIPMoney where P_VIP = '%1'").arg(number)).toInt();
        if (!c.told) {
            EXPECT_EQ(booked, 1);
            EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where P_VIP = '%1'").arg(number)).toDouble(), 177.0);
            EXPECT_EQ(desk.messages.filter(at.second).size(), 1) << desk.messages.join('|').toStdString();
            EXPECT_FALSE(entries().contains(name));
            continue;
        }
        EXPECT_EQ(booked, 0);
        EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where P_VIP = '%1'").arg(number)).toDouble(), 100.0);
        // Told once, with the file's name; kept for whoever looks into it.
        const QString told = DeskFolder::text(QString::fromLatin1(c.told)) + QLatin1Char('\n') + name;
        EXPECT_EQ(desk.messages.count(told), 1) << desk.messages.join('|').toStdString();
        EXPECT_TRUE(entries().contains(name));
    }
    EXPECT_EQ(cell(QStringLiteral("select count(*) from P_VIP where P_VIP = '8299'")).toInt(), 0);
    main.EndProgram();
}

// A call's entry goes over a spare file made in advance: no file is made or
// removed for it, and one flush (its bytes) is all it costs. A desk that died
// leaves its entry there, and its spares: the next start books the entry,
// reports a torn one with its file's name, and removes the spares that hold
// nothing.
TEST_F(MoneyJournalDesk, AnEntryKeptInASpareFileGoesAtTheNextStart)
{
    const auto first = card(QStringLiteral("8231"));
    const auto second = card(QStringLiteral("8232"));
    keptTopUp(first, QStringLiteral("8231"), QStringLiteral("CZ8231"), 10);
    // The spares the first call asked for are made.
    MoneyJournal::Settle();
    const QStringList before = QDir(folder()).entryList(QDir::Files, QDir::Name);
    const long flushes = MoneyJournal::Flushes();
    const MoneyJournal::Entry e = keptTopUp(second, QStringLiteral("8232"), QStringLiteral("CZ8232"), 20);
    EXPECT_EQ(MoneyJournal::Flushes(), flushes + 1);
    const QString name = fileOf(e.id);
    ASSERT_TRUE(name.startsWith(QStringLiteral("spare-"))) << name.toStdString();
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files, QDir::Name), before);
    const QByteArray held = readFile(folder() + QLatin1Char('/') + name);
    EXPECT_EQ(held.size(), 64 * 1024);
    EXPECT_TRUE(MoneyJournal::Decode(unpadded(held)).has_value());

    // A desk's spare that holds nothing, and one torn by a crash of the machine.
    const QByteArray zeros(64 * 1024, '\0');
    writeFile(folder() + QStringLiteral("/spare-dead0.call"), zeros);
    writeFile(folder() + QStringLiteral("/spare-dead1.call"), unpadded(held).left(200) + zeros.left(64 * 1024 - 200));
    EXPECT_EQ(entries().size(), 3);   // the two calls and the torn one

    desk.messages.clear();
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(start(main));
    EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = %1").arg(first)).toDouble(), 110.0);
    EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = %1").arg(second)).toDouble(), 120.0);
    EXPECT_EQ(desk.messages.filter(QStringLiteral("CZ8232")).size(), 1) << desk.messages.join('|').toStdString();
    EXPECT_EQ(desk.messages.count(DeskFolder::text(QStringLiteral("2187")) + QStringLiteral("\nspare-dead1.call")), 1)
        << desk.messages.join('|').toStdString();
    EXPECT_EQ(entries(), QStringList{QStringLiteral("spare-dead1.call")});
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/spare-dead0.call")));
    main.EndProgram();
}

// A file stands where the journal's folder should be (as root no permission
// stops a write): OK sends nothing and says so and why; the window stays
// free, closes at 关闭 without 2180, and books once the folder can be made.
TEST_F(MoneyJournalDesk, TopUpWithNoJournalSendsNothingAndStaysFree)
{
    const auto a = card(QStringLiteral("8211"));
    writeFile(folder(), "not a folder");
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(start(main));
    const QString notKept = DeskFolder::text(QStringLiteral("2192"));
    const auto refused = [&](TFrmBaseVIPMoney& w) {
        typeInto(w.bsSkinDBNumericEdit1, QStringLiteral("200"));
        desk.messages.clear();
        click(w.bsSkinButton1);
        ASSERT_EQ(desk.messages.size(), 1) << desk.messages.join('|').toStdString();
        EXPECT_TRUE(desk.messages.front().startsWith(notKept + QLatin1Char('\n'))) << desk.messages.front().toStdString();
        EXPECT_TRUE(desk.messages.front().contains(QStringLiteral("不是文件夹"))) << desk.messages.front().toStdString();
        EXPECT_FALSE(w.EntryHeld());
        EXPECT_TRUE(w.bsSkinDBNumericEdit1->isEnabled());
        EXPECT_TRUE(w.sbtRK->isEnabled());
        EXPECT_TRUE(w.bsSkinButton1->isEnabled());
        EXPECT_EQ(cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 0);
    };
    // 关闭 after it: the window goes, told nothing of a call under way.
    topUp(main, QStringLiteral("8211"), [&](TFrmBaseVIPMoney& w) {
        refused(w);
        desk.messages.clear();
        click(w.sptClose);
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(desk.shown(QStringLiteral("2180"))) << desk.messages.join('|').toStdString();
    });
    // Once the folder can be made, the same OK books.
    topUp(main, QStringLiteral("8211"), [&](TFrmBaseVIPMoney& w) {
        refused(w);
        QFile::remove(folder());
        desk.messages.clear();
        click(w.bsSkinButton1);
        EXPECT_TRUE(desk.shown(QStringLiteral("1029"))) << desk.messages.join('|').toStdString();
        EXPECT_TRUE(entries().isEmpty());
        click(w.sptClose);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 1);
    EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = %1").arg(a)).toDouble(), 300.0);
    EXPECT_TRUE(modal.unexpected.isEmpty()) << modal.unexpected.join('|').toStdString();
    main.EndProgram();
}

// The same for the batch top-up (menu 批量充值): every card listed as not
// done with the reason, none as "connection broken", nothing booked.
TEST_F(MoneyJournalDesk, BatchTopUpWithNoJournalListsItsCardsNotDone)
{
    for (const char* n : {"P01", "P02", "P03"})
        card(QString::fromLatin1(n));
    writeFile(folder(), "not a folder");
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(start(main));
    const QString notKept = DeskFolder::text(QStringLiteral("2192"));
    QStringList results;
    modal.letBe("QProgressDialog");
    modal.on("TFrmBaseVIPMoneyPL", [&](QDialog& d) {
        auto& w = static_cast<TFrmBaseVIPMoneyPL&>(d);
        typeInto(w.bsSkinEdit1, QStringLiteral("P01"));
        typeInto(w.bsSkinEdit2, QStringLiteral("P03"));
        click(w.bsSkinSpeedButton1);
        ASSERT_EQ(w.TCD().recordCount(), 3);
        typeInto(w.bsSkinNumericEdit1, QStringLiteral("100"));
        modal.on("TFrmBaseVIPMoneyPLResult", [&](QDialog& r) {
            auto& result = static_cast<TFrmBaseVIPMoneyPLResult&>(r);
            for (int i = 0; i < result.Grid->rowCount(); ++i)
                results << result.Grid->item(i, 0)->text() + QLatin1Char(':') + result.Grid->item(i, 1)->text();
            click(result.bsSkinButton1);
        });
        desk.messages.clear();
        click(w.bsSkinButton1);
        EXPECT_EQ(w.LastResult().done(), 0);
        EXPECT_EQ(w.LastResult().unconfirmed(), 0);
        EXPECT_TRUE(desk.messages.contains(TopUpBatch::Summary(w.LastResult()))) << desk.messages.join('|').toStdString();
        click(w.bsSkinButton2);
        EXPECT_FALSE(w.isVisible());
    });
    main.findChild<QAction*>(QStringLiteral("N3007"))->trigger();
    ASSERT_TRUE(modal.idle());
    ASSERT_EQ(results.size(), 3);
    for (const QString& r : results) {
        EXPECT_TRUE(r.section(QLatin1Char(':'), 1).startsWith(notKept + QLatin1Char('\n'))) << r.toStdString();
        EXPECT_FALSE(r.contains(TopUpBatch::Unconfirmed)) << r.toStdString();
    }
    EXPECT_EQ(cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 0);
    EXPECT_EQ(cell(QStringLiteral("select sum(VIPMoney) from P_VIP")).toDouble(), 300.0);
    EXPECT_FALSE(desk.shown(QStringLiteral("2180"))) << desk.messages.join('|').toStdString();
    EXPECT_TRUE(modal.unexpected.isEmpty()) << modal.unexpected.join('|').toStdString();
    main.EndProgram();
}

// A call whose answer is lost: when the desk first tells the operator
// anything of it, the entry's flush is done (its bytes only: it is written
// over a spare file made and flushed, with its folder, at the start); the
// answer that comes later frees it with no flush of its own.
TEST_F(MoneyJournalDesk, TheEntryIsOnTheDiskBeforeTheOutcomeIsShown)
{
    card(QStringLiteral("8221"));
    TFrmMain main;
    ASSERT_NO_FATAL_FAILURE(start(main));
    std::vector<long> flushesWhenTold;
    golPub().setMessageSink([&](const QString& text, bool ask) {
        desk.messages << text;
        flushesWhenTold.push_back(MoneyJournal::Flushes());
        return ask;
    });
    topUp(main, QStringLiteral("8221"), [&](TFrmBaseVIPMoney& w) {
        typeInto(w.bsSkinDBNumericEdit1, QStringLiteral("50"));
        relay->loseNextTransactionReply();
        desk.messages.clear();
        flushesWhenTold.clear();
        // The spares made at the start are ready.
        MoneyJournal::Settle();
        const long before = MoneyJournal::Flushes();
        QTest::mouseClick(w.bsSkinButton1, Qt::LeftButton, {}, w.bsSkinButton1->rect().center());
        EXPECT_TRUE(relay->lost());
        EXPECT_FALSE(flushesWhenTold.empty());
        if (!flushesWhenTold.empty()) {
            EXPECT_EQ(flushesWhenTold.front(), before + 1) << desk.messages.join('|').toStdString();
        }
        EXPECT_EQ(entries().size(), 1);
        // The same call again once the connection is back: saved, removed, no flush more.
        settle();
        EXPECT_TRUE(desk.shown(QStringLiteral("1029"))) << desk.messages.join('|').toStdString();
        EXPECT_TRUE(entries().isEmpty());
        EXPECT_EQ(MoneyJournal::Flushes(), before + 1);
        // Nothing but spares holding no entry left.
        for (const QString& f : QDir(folder()).entryList(QDir::Files)) {
            EXPECT_TRUE(f.startsWith(QStringLiteral("spare-")) && f.endsWith(QStringLiteral(".call"))) << f.toStdString();
            EXPECT_EQ(readFile(folder() + QLatin1Char('/') + f).count('\0'), 64 * 1024) << f.toStdString();
        }
        click(w.sptClose);
    });
    EXPECT_EQ(cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 1);
    main.EndProgram();
}
