// Finding one card: by number, mobile and swipe code, the usability checks
// in their order, and the three prompts driven as the operator uses them.
#include "MemberSupport.h"

#include "members/FrmBaseVIPCode.h"
#include "members/FrmBaseVIPPWD.h"
#include "members/FrmBaseVIPSearch.h"
#include "members/MemberLookup.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using MemberLookup::By;
using MemberLookup::Checks;
using MemberLookup::Result;

// Each row runs a lookup with the default checks and messages switched on. Case must not matter
// (a0001 and sw-1 both give card a), and a card number given as a swipe code finds nothing. A
// refusal returns its message number and also shows it, while NotFound stays silent in both
// places.
TEST_F(MemberDesk, LookupFindsExactlyOneCardInUse)
{
    // card() returns the Aut_ID of the row it has just inserted, so the accepted rows can be
    // compared with the exact key.
    const auto a = card("A0001", "VIPMobile, P_Code", "'13800000001', 'SW-1'");
    // Naming VIPStatus among the columns keeps card() from adding its own in-use status.
    card("B0001", "VIPMobile, VIPStatus", "'13800000002', '停止使用'");
    // One card's number is another card's mobile number.
    card("C0001", "VIPMobile", "'13900000009'");
    // The text 13900000009 now matches two cards, C0001 by mobile and this one by number. The
    // lookup must answer NotFound rather than pick one of them.
    card("13900000009");

    struct Case {
        const char* text;
        By by;
        Result::Outcome outcome;
        // Anything but Accepted must carry -1, so a refused card's key never reaches the caller.
        std::int64_t autId;
        const char* message;
    } cases[] = {
        {"A0001", By::NumberOrMobile, Result::Accepted, a, ""},
        {"a0001", By::NumberOrMobile, Result::Accepted, a, ""},
        {"13800000001", By::NumberOrMobile, Result::Accepted, a, ""},
        {"sw-1", By::SwipeCode, Result::Accepted, a, ""},
        {"A0001", By::SwipeCode, Result::NotFound, -1, ""},
        {"B0001", By::NumberOrMobile, Result::Refused, -1, "2051"},
        {"13900000009", By::NumberOrMobile, Result::NotFound, -1, ""},
        {"Z9", By::NumberOrMobile, Result::NotFound, -1, ""},
        {"", By::NumberOrMobile, Result::NotFound, -1, ""},
        {"' or 1=1 --", By::NumberOrMobile, Result::NotFound, -1, ""},
    };
    for (const Case& c : cases) {
        // The desk's message list keeps growing, so it is emptied for each row; otherwise the 2051
        // of B0001 would fail the silent rows after it.
        desk.messages.clear();
        const Result r = MemberLookup::Find(QString::fromUtf8(c.text), c.by);
        EXPECT_EQ(r.outcome, c.outcome) << c.text;
        EXPECT_EQ(r.autId, c.autId) << c.text;
        EXPECT_EQ(r.messageId, QString::fromLatin1(c.message)) << c.text;
        if (*c.message)
            EXPECT_TRUE(shown(c.message)) << c.text;
        else
            EXPECT_TRUE(desk.messages.isEmpty()) << c.text;
    }
}

// Pins both the limits of each check and which refusal wins when several apply: status (2051),
// then uses (2063), then end date (2064). StatusOnly must pass over the last two.
TEST_F(MemberDesk, UsableCardsAreTestedInOrder)
{
    // End dates are written as midnight of the day, yet a card ending today must still be usable
    // for the whole of it: E1 passes and E2, one day earlier, gets 2064.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    // Uses run out when the used count reaches the allowed one: 10 of 10 is refused, while 9 of 10
    // leaves one more visit.
    card("T1", "VIPTimes, VIPUseTimes", "10, 10");
    card("T2", "VIPTimes, VIPUseTimes", "10, 9");
    card("E1", "isXQ, EndDate", QStringLiteral("1, '%1'").arg(today));
    card("E2", "isXQ, EndDate", QStringLiteral("1, '%1'").arg(yesterday));
    // With isXQ at 0 the end date is not looked at, so a past date does no harm.
    card("E3", "isXQ, EndDate", QStringLiteral("0, '%1'").arg(yesterday));
    // Fails all three checks at once, so 2051 shows that status comes first.
    card("S1", "VIPStatus, isXQ, EndDate, VIPTimes, VIPUseTimes",
         QStringLiteral("'停止使用', 1, '%1', 1, 1").arg(yesterday));
    // In use, but both used up and past its date: 2063 must win over 2064.
    card("S2", "VIPTimes, VIPUseTimes, isXQ, EndDate", QStringLiteral("2, 2, 1, '%1'").arg(yesterday));

    struct Case {
        const char* card;
        const char* usable;
        const char* statusOnly;
    } cases[] = {
        {"T1", "2063", ""}, {"T2", "", ""}, {"E1", "", ""}, {"E2", "2064", ""}, {"E3", "", ""},
        {"S1", "2051", "2051"}, {"S2", "2063", ""},
    };
    for (const Case& c : cases) {
        // The last argument, false, returns the message number without showing it. The check after
        // the loop that no message was shown depends on it.
        const Result usable = MemberLookup::Find(QString::fromLatin1(c.card), By::NumberOrMobile, Checks::Usable, false);
        EXPECT_EQ(usable.messageId, QString::fromLatin1(c.usable)) << c.card;
        const Result status = MemberLookup::Find(QString::fromLatin1(c.card), By::NumberOrMobile, Checks::StatusOnly, false);
        EXPECT_EQ(status.messageId, QString::fromLatin1(c.statusOnly)) << c.card;
        // The same checks by the key the windows pass on.
        const std::int64_t id = cell(QStringLiteral("select Aut_ID from P_VIP where P_VIP = ?"), {Value(c.card)}).toInt();
        EXPECT_EQ(MemberLookup::CheckCard(id, Checks::Usable, false), QString::fromLatin1(c.usable)) << c.card;
    }
    EXPECT_TRUE(desk.messages.isEmpty());
    // A key that belongs to no card gives 2033 even under StatusOnly, not the empty text that
    // means usable.
    EXPECT_EQ(MemberLookup::CheckCard(999999, Checks::StatusOnly, false), QStringLiteral("2033"));
}

TEST_F(MemberDesk, ShiftIsTestedBeforeMoney)
{
    // The fixture leaves ShiftAutID at -1 and logs in operator 1. No shift gives 2060, a shift
    // held by operator 2 gives 2061, and operator 1's own shift gives an empty text, meaning no
    // refusal.
    TQuoletPublic& pub = golPub();
    EXPECT_EQ(MemberLookup::ShiftRefusal(), QStringLiteral("2060"));
    pub.ShiftAutID = 5;
    pub.ShiftUserAutID = 2;
    EXPECT_EQ(MemberLookup::ShiftRefusal(), QStringLiteral("2061"));
    pub.ShiftUserAutID = 1;
    EXPECT_EQ(MemberLookup::ShiftRefusal(), QString());
}

namespace {

// The operator's hands at the swipe prompt: a code (or none: the prompt is closed).
void swipe(QDialog& d, const QString& code)
{
    // ASSERT_TRUE leaves only this helper, so after a wrong dialog type the calling runner still
    // goes on to return the dialog's result.
    auto* p = qobject_cast<TFrmBaseVIPCode*>(&d);
    ASSERT_TRUE(p);
    p->show();
    if (code.isEmpty()) {
        p->bsSkinButton2->click();
        return;
    }
    QTest::keyClicks(p->Edit1, code);
    QTest::keyClick(p->Edit1, Qt::Key_Return);
}

} // namespace

TEST_F(MemberDesk, LookupPromptInSwipeMode)
{
    const auto a = card("A0001", "P_Code", "'CODE-A'");
    // In mode 0 the lookup asks for a swipe by itself as soon as its timer handler runs.
    golPub().CardEntryMode = 0;

    struct Case {
        const char* swiped;       // "" closes the swipe prompt
        const char* typedAfter;   // typed into the lookup box when it stays open
        bool accepted;
        bool promptStaysOpen;
    } cases[] = {
        {"code-a", "", true, false},
        {"NOPE", "", false, false},      // a swiped code that finds nothing closes the lookup
        {"", "A0001", true, false},      // no code: the box waits for typing
        {"", "ZZZ", false, true},        // nothing found by typing: stays open, box cleared
    };
    for (const Case& c : cases) {
        bool stayedOpen = false;
        // Starts non-empty so that the cleared-box check fails if the runner never got as far as
        // the lookup window.
        QString boxAfter = QStringLiteral("x");
        // This runner is entered twice per row: first for the lookup window, then, from inside
        // Timer1Timer, for the swipe prompt that the lookup opens.
        DeskModal::setRunner([&](QDialog& d) -> int {
            if (qobject_cast<TFrmBaseVIPCode*>(&d)) {
                swipe(d, QString::fromUtf8(c.swiped));
                return d.result();
            }
            auto* s = qobject_cast<TFrmBaseVIPSearch*>(&d);
            EXPECT_TRUE(s);
            s->show();
            // Called directly so the test need not wait for the timer. When it returns, the swipe
            // prompt has already been answered.
            s->Timer1Timer();
            // A swiped code, found or not, has closed the window by now, so typing happens only in
            // the rows that gave no code.
            if (s->isVisible() && *c.typedAfter) {
                QTest::keyClicks(s->Edit1, QString::fromUtf8(c.typedAfter));
                QTest::keyClick(s->Edit1, Qt::Key_Return);
            }
            stayedOpen = s->isVisible();
            boxAfter = s->Edit1->text();
            return d.result();
        });
        const std::optional<std::int64_t> id = MemberPrompts::LookupMember(nullptr);
        EXPECT_EQ(id.has_value(), c.accepted) << c.swiped << c.typedAfter;
        if (c.accepted) {
            EXPECT_EQ(*id, a);
        }
        EXPECT_EQ(stayedOpen, c.promptStaysOpen) << c.swiped << c.typedAfter;
        if (c.promptStaysOpen) {
            EXPECT_TRUE(boxAfter.isEmpty());
        }
    }
}

TEST_F(MemberDesk, LookupPromptInCardNumberModeWaitsAndEscClearsFirst)
{
    card("A0001", "VIPMobile", "'13800000001'");
    card("B0001", "VIPStatus", "'停止使用'");
    // In mode 1 the timer handler must not open a swipe prompt; the count stays at 0 until F5 is
    // triggered.
    golPub().CardEntryMode = 1;
    int swipePrompts = 0;
    DeskModal::setRunner([&](QDialog& d) -> int {
        if (qobject_cast<TFrmBaseVIPCode*>(&d)) {
            ++swipePrompts;
            // Giving up the swipe asked for with F5 must leave the lookup open for typing.
            return QDialog::Rejected;
        }
        auto* s = qobject_cast<TFrmBaseVIPSearch*>(&d);
        s->show();
        s->Timer1Timer();
        EXPECT_EQ(swipePrompts, 0);
        s->F5->trigger();                // F5 still reads a card
        EXPECT_EQ(swipePrompts, 1);
        EXPECT_TRUE(s->isVisible());
        QTest::keyClicks(s->Edit1, QStringLiteral("B0001"));
        QTest::keyClick(s->Edit1, Qt::Key_Return);   // stopped: 2051, box cleared, stays open
        EXPECT_TRUE(s->isVisible());
        EXPECT_TRUE(s->Edit1->text().isEmpty());
        QTest::keyClicks(s->Edit1, QStringLiteral("abc"));
        QTest::keyClick(s->Edit1, Qt::Key_Escape);   // clears
        EXPECT_TRUE(s->isVisible());
        EXPECT_TRUE(s->Edit1->text().isEmpty());
        QTest::keyClicks(s->Edit1, QStringLiteral("13800000001"));
        QTest::keyClick(s->Edit1, Qt::Key_Return);
        return d.result();
    });
    EXPECT_TRUE(MemberPrompts::LookupMember(nullptr).has_value());
    EXPECT_TRUE(shown("2051"));

    // A fresh lookup, because Esc on an empty box closes the window and must give the caller no
    // card.
    DeskModal::setRunner([&](QDialog& d) -> int {
        auto* s = qobject_cast<TFrmBaseVIPSearch*>(&d);
        s->show();
        QTest::keyClick(s->Edit1, Qt::Key_Escape);   // empty box: closes
        EXPECT_FALSE(s->isVisible());
        return d.result();
    });
    EXPECT_FALSE(MemberPrompts::LookupMember(nullptr).has_value());
}

TEST_F(MemberDesk, SwipeAndPasswordPromptsNeverGiveAnEmptyValue)
{
    // One runner serves both prompts and tells them apart by type. In each, an empty entry is
    // tried first and must leave the window open, then a real one is accepted.
    DeskModal::setRunner([](QDialog& d) -> int {
        if (auto* c = qobject_cast<TFrmBaseVIPCode*>(&d)) {
            c->show();
            QTest::keyClick(c->Edit1, Qt::Key_Return);   // empty: ignored
            EXPECT_TRUE(c->isVisible());
            EXPECT_TRUE(c->Timer1->isActive());
            // Only the change is compared, since the label may be in either phase of its blinking
            // when the handler is called.
            const bool wasVisible = c->Label1->isVisible();
            c->Timer1Timer();                              // blinks
            EXPECT_NE(c->Label1->isVisible(), wasVisible);
            QTest::keyClicks(c->Edit1, QStringLiteral("77"));
            QTest::keyClick(c->Edit1, Qt::Key_Return);
            EXPECT_FALSE(c->Timer1->isActive());
            return d.result();
        }
        auto* p = qobject_cast<TFrmBaseVIPPWD*>(&d);
        p->show();
        EXPECT_EQ(p->Edit1->echoMode(), QLineEdit::Password);
        p->bsSkinButton1->click();                          // empty: nothing happens
        EXPECT_TRUE(p->isVisible());
        QTest::keyClicks(p->Edit1, QStringLiteral("secret"));
        QTest::keyClick(p->Edit1, Qt::Key_Return);
        return d.result();
    });
    // value_or turns a missing value into an empty text, so a prompt that returned nothing fails
    // the comparison instead of reading an empty optional.
    EXPECT_EQ(MemberPrompts::ReadSwipeCode(nullptr).value_or(QString()), QStringLiteral("77"));
    EXPECT_EQ(MemberPrompts::ReadCardPassword(nullptr).value_or(QString()), QStringLiteral("secret"));

    // Both prompts name their closing button bsSkinButton2, so it can be found by object name
    // without knowing which dialog is open. Closing this way must give no value at all, not an
    // empty text.
    DeskModal::setRunner([](QDialog& d) -> int {
        d.show();
        d.findChild<QPushButton*>(QStringLiteral("bsSkinButton2"))->click();
        return d.result();
    });
    EXPECT_FALSE(MemberPrompts::ReadSwipeCode(nullptr));
    EXPECT_FALSE(MemberPrompts::ReadCardPassword(nullptr));
}
