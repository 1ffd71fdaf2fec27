// The base of the small money dialogs: the card shown by its key, the entry
// controls locked together with OK, the next member through the lookup
// prompt, and the shift test before money.
#include "MemberSupport.h"

#include "members/FrmBaseVIPSearch.h"
#include "members/FrmMemberEntry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class TestEntry : public TFrmMemberEntry {
public:
    TestEntry(std::int64_t id) : TFrmMemberEntry(nullptr, id)
    {
        setObjectName(QStringLiteral("FrmTestEntry"));
        addCardField(QStringLiteral("P_VIP"), QStringLiteral("卡号"));
        addCardField(QStringLiteral("VIPMoney"), QStringLiteral("余额"));
        amount = new QLineEdit(entryPanel);
        addLockable(amount);
    }
    QLineEdit* amount;
    int entries = 0;
    int saves = 0;

protected:
    void NewEntry() override { ++entries; }
    void Save() override
    {
        if (!ShiftAllowed())
            return;
        ++saves;
        LockInput(true);
    }
};

} // namespace

TEST_F(MemberDesk, EntryDialogBase)
{
    const auto a = card("E0001", "VIPMoney", "12.5");
    const auto b = card("E0002", "VIPType", "'计次卡'");
    TestEntry w(a);
    w.show();
    EXPECT_EQ(w.entries, 1);
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("DBTextP_VIP"))->text(), QStringLiteral("E0001"));
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("DBTextVIPMoney"))->text(), QStringLiteral("12.5"));
    EXPECT_EQ(w.CardKind(), QStringLiteral("储值卡"));

    // No shift: refused before anything; then an own shift: saved and locked.
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("2060"));
    EXPECT_EQ(w.saves, 0);
    golPub().ShiftAutID = 3;
    golPub().ShiftUserAutID = 1;
    w.bsSkinButton1->click();
    EXPECT_EQ(w.saves, 1);
    EXPECT_FALSE(w.amount->isEnabled());
    EXPECT_FALSE(w.bsSkinButton1->isEnabled());

    // Next member: the prompt's card is loaded and the entry starts again.
    golPub().CardEntryMode = 1;
    DeskModal::setRunner([](QDialog& d) -> int {
        auto* s = qobject_cast<TFrmBaseVIPSearch*>(&d);
        s->show();
        QTest::keyClicks(s->Edit1, QStringLiteral("e0002"));
        QTest::keyClick(s->Edit1, Qt::Key_Return);
        return d.result();
    });
    w.sbtRK->click();
    EXPECT_EQ(w.MemberAut_ID, b);
    EXPECT_EQ(w.property("MemberAut_ID").toLongLong(), b);
    EXPECT_EQ(w.CardKind(), QStringLiteral("计次卡"));
    EXPECT_EQ(w.entries, 2);
    EXPECT_TRUE(w.amount->isEnabled());

    // Cancelled: the card stays.
    DeskModal::setRunner([](QDialog&) { return int(QDialog::Rejected); });
    w.sbtRK->click();
    EXPECT_EQ(w.MemberAut_ID, b);
    EXPECT_EQ(w.entries, 2);
}
