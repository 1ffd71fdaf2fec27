// One card number is one card, against a real memberhub behind a relay that
// can drop a committed call's answer: two desks creating the same new number
// at once (with an initial balance and without), a batch run racing a single
// card both ways, a bill number another desk used between drawing and
// saving, and a new card sent again after memberhub forgot its attempt id
// (from the window, and from the journal at the next start).
#include "MemberSupport.h"

#include "support/BillNumbers.h"
#include "support/LostReply.h"

#include "ClientDataSet.h"
#include "MoneyJournal.h"
#include "RemoteConnection.h"
#include "members/FrmBaseVIPEdit.h"
#include "members/VIPCardBatch.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Typed by the operator into the box that holds the focus.
void typeInto(QWidget& window, QLineEdit* box, const QString& text)
{
    QApplication::setActiveWindow(&window);
    box->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), box);
    box->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), text);
}

class CardNumbers : public MemberDesk {
protected:
    void SetUp() override
    {
        MemberDesk::SetUp();
        relay = std::make_unique<LostReply>(hub.port());
        DM().SocketCon.setPort(relay->port());
        DM().SocketCon.open();
        golPub().ShiftAutID = 4;
        golPub().ShiftUserAutID = 1;
        now = golPub().Now;
    }
    void TearDown() override
    {
        golPub().Now = now;
        MemberDesk::TearDown();
    }

    int rows(const char* table, const QString& where)
    {
        return int(cell(QStringLiteral("select count(*) from %1 where %2").arg(QLatin1String(table), where)).toInt());
    }
    int cards(const QString& no) { return rows("P_VIP", QStringLiteral("P_VIP = '%1'").arg(no)); }
    int movements(const QString& no) { return rows("P_VIPMoney", QStringLiteral("P_VIP = '%1'").arg(no)); }

    // A new card typed into the editor: its number, and its initial balance
    // when one is given (the first kind of the list is the stored-value card).
    void typeCard(TFrmBaseVIPEdit& w, const QString& no, const QString& amount)
    {
        typeInto(w, w.bsSkinDBEdit1, no);
        if (!amount.isEmpty())
            typeInto(w, w.bsSkinDBNumericEdit3, amount);
    }

    // `meanwhile` runs once, when `w` has checked its number and is about to
    // send its call: what another desk does at that moment.
    static void whenChecked(TFrmBaseVIPEdit& w, std::function<void()> meanwhile)
    {
        auto once = std::make_shared<std::function<void()>>(std::move(meanwhile));
        QObject::connect(&w.card().Source, &TDataSource::posted, &w, [once] {
            if (*once)
                std::exchange(*once, nullptr)();
        });
    }

    // Another desk's batch run of these numbers, each card with `money`.
    VIPCardBatch::SaveResult otherDeskRun(const QStringList& numbers, const QString& billTag,
                                          std::unique_ptr<ClientDataSet>* keep = nullptr)
    {
        if (!other)
            other = openOtherDesk(hub.port());
        auto ds = std::make_unique<ClientDataSet>(*other, QStringLiteral("DPSQL1"));
        ds->open(QStringLiteral("select * from P_VIP where 1<>1"));
        VIPCardBatch::CardSettings s;
        s.kind = QStringLiteral("储值卡");
        s.vipClass = QStringLiteral("普通会员");
        s.money = Currency::fromInt(50);
        VIPCardBatch::appendCards(*ds, numbers, s);
        if (keep) {
            *keep = std::move(ds);
            return {};
        }
        return VIPCardBatch::save(*other, *ds, QStringLiteral("李四"), bills(billTag));
    }
    static std::function<QStringList(int)> bills(const QString& tag) { return numberedBills(tag); }

    QStringList texts(std::initializer_list<const char*> ids) const
    {
        QStringList out;
        for (const char* id : ids)
            out << DeskFolder::text(QString::fromLatin1(id));
        return out;
    }
    bool toldUnconfirmed(const QString& cardNo) const
    {
        for (const QString& m : desk.messages)
            if (m.startsWith(DeskFolder::text(QStringLiteral("2181"))) && m.contains(cardNo))
                return true;
        return false;
    }

    std::unique_ptr<LostReply> relay;
    std::unique_ptr<RemoteConnection> other;
    std::function<QDateTime()> now;
};

} // namespace

// Two desks press OK on the same new number together (the other desk saves
// between this one's number check and its call): one card and, with an
// initial balance, one movement; this desk is told the number is taken and
// keeps what was typed.
TEST_F(CardNumbers, TwoDesksCreatingOneNumberMakeOneCard)
{
    struct Case {
        const char* number;
        const char* amount;
    };
    for (const Case& c : {Case{"N0100", "100"}, Case{"N0200", ""}}) {
        SCOPED_TRACE(c.number);
        const QString no = QString::fromLatin1(c.number);
        const QString amount = QString::fromLatin1(c.amount);
        desk.messages.clear();
        TFrmBaseVIPEdit mine;
        mine.show();
        typeCard(mine, no, amount);
        bool otherSaved = false;
        whenChecked(mine, [&] {
            TFrmBaseVIPEdit theirs;
            theirs.show();
            typeCard(theirs, no, amount);
            theirs.sptOK->click();
            otherSaved = true;
        });
        mine.sptOK->click();
        ASSERT_TRUE(otherSaved);
        EXPECT_EQ(desk.messages, texts({"1029", "2031"}));
        EXPECT_EQ(cards(no), 1);
        EXPECT_EQ(movements(no), amount.isEmpty() ? 0 : 1);
        EXPECT_EQ(cell(QStringLiteral("select VIPMoney from P_VIP where P_VIP = ?"), {Value(no)}).toCurrency(),
                  amount.isEmpty() ? Currency() : Currency::fromInt(100));
        EXPECT_FALSE(mine.card().IsSaved());
        EXPECT_EQ(mine.bsSkinDBEdit1->text(), no);
        EXPECT_FALSE(mine.card().MoneyPending());
    }
}

// A batch run at another desk saves while this desk creates one of its
// numbers, and the other way round: each number is one card with one
// opening movement, and the desk that came second is told so.
TEST_F(CardNumbers, BatchRunRacingANewCardKeepsOneCardPerNumber)
{
    {
        TFrmBaseVIPEdit mine;
        mine.show();
        typeCard(mine, QStringLiteral("B0005"), QStringLiteral("100"));
        whenChecked(mine, [&] {
            EXPECT_TRUE(otherDeskRun({QStringLiteral("B0004"), QStringLiteral("B0005"), QStringLiteral("B0006")},
                                     QStringLiteral("Q"))
                            .saved);
        });
        desk.messages.clear();
        mine.sptOK->click();
        EXPECT_EQ(desk.messages, texts({"2031"}));
        EXPECT_EQ(cards(QStringLiteral("B0005")), 1);
        EXPECT_EQ(movements(QStringLiteral("B0005")), 1);
        EXPECT_EQ(cell(QStringLiteral("select P_Money from P_VIPMoney where P_VIP = 'B0005'")).toCurrency(),
                  Currency::fromInt(50));
    }
    {
        std::unique_ptr<ClientDataSet> run;
        otherDeskRun({QStringLiteral("B0010"), QStringLiteral("B0011"), QStringLiteral("B0012")}, QStringLiteral("R"), &run);
        TFrmBaseVIPEdit mine;
        mine.show();
        typeCard(mine, QStringLiteral("B0011"), QStringLiteral("100"));
        desk.messages.clear();
        mine.sptOK->click();
        EXPECT_EQ(desk.messages, texts({"1029"}));
        const VIPCardBatch::SaveResult r = VIPCardBatch::save(*other, *run, QStringLiteral("李四"), bills(QStringLiteral("R")));
        EXPECT_FALSE(r.saved);
        EXPECT_EQ(r.usedNumber, QStringLiteral("B0011"));
        EXPECT_EQ(cards(QStringLiteral("B0011")), 1);
        EXPECT_EQ(movements(QStringLiteral("B0011")), 1);
        EXPECT_EQ(cards(QStringLiteral("B0010")), 0);
        EXPECT_EQ(rows("P_VIPMoney", QStringLiteral("PYID like 'R%'")), 0);
    }
}

// The movement's bill number is booked by another desk between drawing and
// saving (its own counter gave the same number): the card goes under a new
// one, the other desk's movement stays alone under its number. The same for
// a batch run.
TEST_F(CardNumbers, BillNumberUsedMeanwhileTakesANewOne)
{
    TFrmBaseVIPEdit mine;
    mine.show();
    typeCard(mine, QStringLiteral("C0001"), QStringLiteral("100"));
    QString taken;
    const auto clock = golPub().Now;
    golPub().Now = [&, clock] {
        const ClientDataSet* m = mine.card().Movement();
        if (taken.isEmpty() && m && !m->asString(QStringLiteral("PYID")).isEmpty()) {
            taken = m->asString(QStringLiteral("PYID"));
            hub.exec(QStringLiteral("insert into P_VIPMoney (PYID, P_VIP, P_Money) values ('%1', 'X9', 5)").arg(taken));
        }
        return clock();
    };
    desk.messages.clear();
    mine.sptOK->click();
    ASSERT_FALSE(taken.isEmpty());
    EXPECT_EQ(desk.messages, texts({"1029"}));
    EXPECT_EQ(rows("P_VIPMoney", QStringLiteral("PYID = '%1'").arg(taken)), 1);
    EXPECT_EQ(movements(QStringLiteral("C0001")), 1);
    EXPECT_NE(cell("select PYID from P_VIPMoney where P_VIP = 'C0001'").toString(), taken);
    EXPECT_EQ(cards(QStringLiteral("C0001")), 1);

    hub.exec(QStringLiteral("insert into P_VIPMoney (PYID, P_VIP, P_Money) values ('S2', 'X9', 5)"));
    const VIPCardBatch::SaveResult r = otherDeskRun({QStringLiteral("C0002"), QStringLiteral("C0003")}, QStringLiteral("S"));
    ASSERT_TRUE(r.saved) << r.reason.toStdString();
    EXPECT_EQ(rows("P_VIPMoney", QStringLiteral("PYID = 'S2'")), 1);
    EXPECT_EQ(rows("P_VIPMoney", QStringLiteral("P_VIP in ('C0002', 'C0003') and PYID in ('S3', 'S4')")), 2);
}

// A new card with a balance whose answer was lost goes again after memberhub
// forgot its attempt id: refused for its number, which is its own booking;
// the operator is told it may be saved already (2181), never "saved", and
// there is still one card with one movement. The same from the journal, at
// the next start of a desk that ended with the call unanswered.
TEST_F(CardNumbers, NewCardSentAgainAfterItsIdIsGoneIsNotASecondCard)
{
    const auto lostAnswer = [this](TFrmBaseVIPEdit& w, const QString& no) {
        typeCard(w, no, QStringLiteral("100"));
        relay->loseNextTransactionReply();
        w.sptOK->click();
        ASSERT_TRUE(relay->lost());
        ASSERT_TRUE(w.card().MoneyPending());
        EXPECT_EQ(cards(no), 1);
        hub.exec(QStringLiteral("delete from S_Attempt"));
        LostReply::reconnect(DM().SocketCon);
        desk.messages.clear();
    };
    {
        TFrmBaseVIPEdit w;
        w.show();
        ASSERT_NO_FATAL_FAILURE(lostAnswer(w, QStringLiteral("R6N1")));
        // Connected again, the window sends the same call by itself.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(toldUnconfirmed(QStringLiteral("R6N1"))) << desk.messages.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(shown("1029"));
        EXPECT_FALSE(w.card().MoneyPending());
        w.sptOK->click();
        EXPECT_TRUE(shown("2031"));
        EXPECT_FALSE(shown("1029"));
        EXPECT_EQ(cards(QStringLiteral("R6N1")), 1);
        EXPECT_EQ(movements(QStringLiteral("R6N1")), 1);
    }
    {
        {
            TFrmBaseVIPEdit w;
            w.show();
            ASSERT_NO_FATAL_FAILURE(lostAnswer(w, QStringLiteral("R6N2")));
        }   // the desk ends with the call unanswered
        MoneyJournal::ResendLeftOver(DM().SocketCon);
        EXPECT_TRUE(toldUnconfirmed(QStringLiteral("R6N2"))) << desk.messages.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(cards(QStringLiteral("R6N2")), 1);
        EXPECT_EQ(movements(QStringLiteral("R6N2")), 1);
    }
}
