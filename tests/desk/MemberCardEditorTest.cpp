// The member card editor against a real memberhub: defaults, the save
// sequence with its messages and the initial balance, the next number,
// view-only, photos, password and swipe code, and a concurrent top-up.
#include "MemberSupport.h"

#include "kit/Captions.h"
#include "members/FrmBaseVIPCode.h"
#include "members/FrmBaseVIPEdit.h"
#include "members/FrmBaseVIPImage.h"
#include "members/FrmBaseVIPPWD.h"
#include "members/FrmCapture.h"
#include "members/MemberPhoto.h"
#include "RemoteConnection.h"
#include "vqemm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QApplication>
#include <QTest>

namespace {

// Works the member card editor through its own widgets, then reads the hub's database, the desk's
// messages and the photo folder to see what each click did. open() shows a window on a stored
// card's Aut_ID, or on a new card for -1, and the tests type with retype() and press the window's
// buttons. The current shift and branch are global state in golPub(), so a test sets them before
// the click that depends on them. Dialogs are answered by a runner given to DeskModal, and
// hub.exec() while a window is open plays the part of another desk.
class CardEditor : public MemberDesk {
protected:
    void SetUp() override
    {
        MemberDesk::SetUp();
        Captions::installLoader();
        // New cards take this branch as their EFD value, which NewCardDefaults checks.
        golPub().BranchID = QStringLiteral("总店");
        QDir(desk.path()).mkpath(QStringLiteral("VIPimage"));
    }

    // The card and the view-only flag are set before show(), and the tests read the loaded values
    // as soon as this returns. The caller owns the window; resetting the pointer closes it, so a
    // later open() has to read the card from the hub again.
    std::unique_ptr<TFrmBaseVIPEdit> open(std::int64_t autId, bool viewOnly = false)
    {
        auto w = std::make_unique<TFrmBaseVIPEdit>();
        w->MemberAut_ID = autId;
        w->ViewOnly = viewOnly;
        w->show();
        return w;
    }

    // Sends real key presses, so the length limit and the input check of the box apply as they do
    // for an operator; setText would bypass the check. Delete is pressed separately because an
    // empty text sends no keys and would otherwise leave the old content standing.
    static void retype(QLineEdit* e, const QString& text)
    {
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }

    // The table name goes into the SQL as plain text, since a placeholder cannot stand for a
    // table. Pass only fixed names.
    int count(const char* table) { return int(cell(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt()); }
    QString photo(const QString& name) const { return desk.path() + QStringLiteral("/VIPimage/") + name; }
    // Stores a shift for this user and makes it the current one. Both globals are needed: the id
    // is what the movement is booked under, and the owner is what a save refuses with 2061 when it
    // is another operator.
    void openShift(int userAutId)
    {
        hub.exec(QStringLiteral("insert into D_PosBC (POSBC, Operator, NetMac, uAut_ID, BCMoney, isJB) values ('早班','x','m','%1',0,0)")
                     .arg(userAutId));
        // The highest id is the row just inserted, as ids grow with each insert.
        golPub().ShiftAutID = int(cell(QStringLiteral("select max(Aut_ID) from D_PosBC")).toInt());
        golPub().ShiftUserAutID = userAutId;
    }
};

} // namespace

TEST_F(CardEditor, NewCardDefaults)
{
    auto w = open(-1);
    const TDataSource& s = w->card().Source;
    EXPECT_EQ(s.state(), TDataSource::State::Insert);
    EXPECT_EQ(s.Field("Discount").toCurrency(), Currency::fromInt(1));
    EXPECT_EQ(s.Field("JoinDate").toDateTime().date(), QDate::currentDate());
    // The default validity is 365 days, not a calendar year, so across a 29 February it ends one
    // date earlier than the joining date.
    EXPECT_EQ(s.Field("EndDate").toDateTime().date(), QDate::currentDate().addDays(365));
    EXPECT_EQ(s.FieldText("VIPType"), QStringLiteral("储值卡"));
    EXPECT_EQ(s.FieldText("VIPClass"), QStringLiteral("普通会员"));
    EXPECT_EQ(s.FieldText("VIPStatus"), QStringLiteral("正常使用"));
    EXPECT_EQ(s.FieldText("VIPUpgrad"), QStringLiteral("不升级"));
    EXPECT_EQ(s.FieldText("VIPSex"), QStringLiteral("男"));
    EXPECT_EQ(s.FieldText("VIPCardType"), QStringLiteral("身份证"));
    EXPECT_EQ(s.FieldText("EFD"), QStringLiteral("总店"));
    EXPECT_EQ(w->bsSkinDBComboBox1->currentText(), QStringLiteral("储值卡"));
    // Stored value, not saved: the initial balance may be typed; password and swipe code save the new card.
    EXPECT_EQ(w->bsSkinPageControl2->currentIndex(), 2);
    // The initial balance box is open only on a stored-value card that is not yet saved; the
    // change of kind below closes it.
    EXPECT_TRUE(w->bsSkinDBNumericEdit3->isEnabled());
    EXPECT_TRUE(w->bsSkinSpeedButton4->isEnabled());
    EXPECT_TRUE(w->bsSkinSpeedButton5->isEnabled());
    // Each editor holds its column's width; the discount stays within 0..1.
    EXPECT_EQ(w->bsSkinDBEdit1->maxLength(), 20);
    EXPECT_EQ(w->bsSkinDBEdit2->maxLength(), 20);
    EXPECT_EQ(w->bsSkinDBEdit3->maxLength(), 50);
    // Setting the kind in the data source alone must turn the page: 折扣卡 shows page 0, 计次卡 page 1
    // and 储值卡 page 2.
    w->card().Source.SetField("VIPType", QStringLiteral("折扣卡"));
    EXPECT_EQ(w->bsSkinPageControl2->currentIndex(), 0);
    EXPECT_FALSE(w->bsSkinDBNumericEdit3->isEnabled());
    // The keys 1 and the point are accepted, but 5 would make 1.5, above the limit of 1, so that
    // key is dropped and "1." remains.
    retype(w->bsSkinDBNumericEdit1, QStringLiteral("1.5"));
    EXPECT_EQ(w->bsSkinDBNumericEdit1->text(), QStringLiteral("1."));
    retype(w->bsSkinDBNumericEdit1, QStringLiteral("0.85"));
    EXPECT_EQ(s.Field("Discount").toCurrency(), *Currency::parse(u"0.85"));
    w->card().Source.SetField("VIPType", QStringLiteral("计次卡"));
    EXPECT_EQ(w->bsSkinPageControl2->currentIndex(), 1);
}

TEST_F(CardEditor, SaveTable)
{
    // This card stays through all cases, so a count of 1 below means nothing was added. Its face
    // number must be refused as a card number as well.
    card("EXIST", "VIPCardNo", "'FACE-1'");
    // An empty balance means nothing is typed, and shiftOwner is the user id the shift is opened
    // for, where 1 is the operator at the desk. The row with "exist" in small letters shows that
    // numbers are compared without regard to case.
    struct Case {
        const char* name;
        const char* number;
        const char* balance;
        int shiftOwner;        // 0: no shift
        bool refuseMovement;
        const char* message;
        int cards;             // P_VIP rows afterwards (one existed)
        int movements;
    } cases[] = {
        {"empty number", "", "", 0, false, "2030", 1, 0},
        {"number used", "exist", "", 0, false, "2031", 1, 0},
        {"number is a face number", "FACE-1", "", 0, false, "2032", 1, 0},
        {"no balance", "N1", "", 0, false, "1029", 2, 0},
        {"balance without shift", "N2", "100", 0, false, "2060", 1, 0},
        {"another operator's shift", "N3", "100", 2, false, "2061", 1, 0},
        {"movement refused", "N4", "100", 1, true, "1030", 1, 0},
        {"balance with own shift", "N5", "100", 1, false, "1029", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same data. The trigger has to be dropped too, because it
        // lives in the database and would refuse the movement of the next case.
        hub.exec(QStringLiteral("delete from P_VIP where P_VIP <> 'EXIST'; delete from P_VIPMoney; delete from D_PosBC;"
                                "drop trigger if exists refuse_money;"));
        // Deleting the shift rows does not clear the desk's own idea of the current shift, so both
        // globals go back to -1, meaning none.
        golPub().ShiftAutID = golPub().ShiftUserAutID = -1;
        if (c.shiftOwner)
            openShift(c.shiftOwner);
        // Makes the hub refuse the movement row. The case expects 1030 and still one card, so a
        // card must not remain when its initial balance could not be booked.
        if (c.refuseMovement)
            hub.exec(QStringLiteral("create trigger refuse_money before insert on P_VIPMoney begin select raise(abort, 'refused'); end"));
        desk.messages.clear();
        auto w = open(-1);
        retype(w->bsSkinDBEdit1, QString::fromUtf8(c.number));
        if (*c.balance)
            QTest::keyClicks(w->bsSkinDBNumericEdit3, QString::fromLatin1(c.balance));
        w->sptOK->click();
        // first() on an empty list is not allowed, so the case stops here if the click said
        // nothing.
        ASSERT_FALSE(desk.messages.isEmpty());
        EXPECT_EQ(desk.messages.first(), DeskFolder::text(QString::fromLatin1(c.message)));
        EXPECT_EQ(count("P_VIP"), c.cards);
        EXPECT_EQ(count("P_VIPMoney"), c.movements);
    }
    // The last case: the card and its movement as the shift report counts them.
    EXPECT_EQ(cell("select VIPMoney from P_VIP where P_VIP = 'N5'").toCurrency(), Currency::fromInt(100));
    SqliteDb db(hub.databasePath());
    const Value shift = db.scalar("select max(Aut_ID) from D_PosBC");
    EXPECT_EQ(db.scalar("select P_VIP from P_VIPMoney").toString(), QStringLiteral("N5"));
    // The movement holds the balance before it, 0, and the amount put in, 100, while the card
    // itself already stands at 100.
    EXPECT_EQ(db.scalar("select VIPMoney from P_VIPMoney").toCurrency(), Currency());
    EXPECT_EQ(db.scalar("select P_Money from P_VIPMoney").toCurrency(), Currency::fromInt(100));
    EXPECT_EQ(db.scalar("select SJMoney from P_VIPMoney").toCurrency(), Currency::fromInt(100));
    EXPECT_EQ(db.scalar("select TotalMoney from P_VIPMoney").toCurrency(), Currency());   // not written
    EXPECT_EQ(db.scalar("select PRemark from P_VIPMoney").toString(), QStringLiteral("制卡初始金额"));
    EXPECT_EQ(db.scalar("select PAut_ID from P_VIPMoney").toInt(), 0);
    // Earlier shifts were deleted at the start of the case, so the highest id is the shift opened
    // for N5, and the movement must be booked under it.
    EXPECT_EQ(db.scalar("select BCAut_ID from P_VIPMoney").toInt(), shift.toInt());
    EXPECT_EQ(db.scalar("select Operator from P_VIPMoney").toString(), QStringLiteral("收银员"));
    EXPECT_FALSE(db.scalar("select PYID from P_VIPMoney").toString().isEmpty());
}

TEST_F(CardEditor, NextCardNumberAndKeptValues)
{
    // Takes the number that would follow A0099, so the editor has to skip it and offer A0101.
    card("A0100");
    // VIP999 must grow by a digit to VIP1000. A has no digits to count up, so the box is left
    // empty and 0901 is shown after the save.
    struct Case {
        const char* number;
        const char* next;
        bool cannotAdvance;
    } cases[] = {{"A0099", "A0101", false}, {"VIP999", "VIP1000", false}, {"A", "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        desk.messages.clear();
        auto w = open(-1);
        retype(w->bsSkinDBEdit1, QString::fromLatin1(c.number));
        w->card().Source.SetField("VIPType", QStringLiteral("积分卡"));
        w->card().Source.SetField("VIPSex", QStringLiteral("女"));
        w->sptOK->click();
        EXPECT_TRUE(shown("1029"));
        // Compared in both directions: 0901 must appear for A and must stay away for the other two
        // numbers.
        EXPECT_EQ(shown("0901"), c.cannotAdvance);
        EXPECT_EQ(cell("select count(*) from P_VIP where P_VIP = ?", {Value(c.number)}).toInt(), 1);
        // The same window now holds the next card as an insert not yet stored, with kind and sex
        // carried over from the one just saved.
        const TDataSource& s = w->card().Source;
        EXPECT_EQ(s.state(), TDataSource::State::Insert);
        EXPECT_EQ(w->bsSkinDBEdit1->text(), QString::fromLatin1(c.next));
        EXPECT_EQ(s.FieldText("VIPType"), QStringLiteral("积分卡"));
        EXPECT_EQ(s.FieldText("VIPSex"), QStringLiteral("女"));
        if (!c.cannotAdvance) {
            // OK again without typing stores the prepared card.
            w->sptOK->click();
            EXPECT_EQ(cell("select VIPType from P_VIP where P_VIP = ?", {Value(c.next)}).toString(), QStringLiteral("积分卡"));
        }
    }
}

TEST_F(CardEditor, EditingKeepsATopUpMadeMeanwhileAndItsOwnNumber)
{
    const auto id = card("K001", "VIPName, VIPMoney", "'老名字', 100");
    auto w = open(id);
    EXPECT_FALSE(w->bsSkinDBNumericEdit3->isEnabled());
    EXPECT_TRUE(w->bsSkinSpeedButton4->isEnabled());
    // Another desk tops the card up after this window loaded it.
    hub.exec(QStringLiteral("update P_VIP set VIPMoney = 150 where P_VIP = 'K001'"));
    retype(w->bsSkinDBEdit2, QStringLiteral("New Name"));
    w->sptOK->click();   // the unchanged own number passes 2031
    EXPECT_TRUE(shown("1029"));
    EXPECT_EQ(cell("select VIPName from P_VIP where Aut_ID = ?", {Value(id)}).toString(), QStringLiteral("New Name"));
    // The window loaded 100 and the hub had 150 by the time of the save. Writing the loaded
    // balance back would lose the top-up of 50, so an edit must leave VIPMoney alone.
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {Value(id)}).toCurrency(), Currency::fromInt(150));
}

TEST_F(CardEditor, InitialAmountBoxOfASavedCardShowsNoBalance)
{
    const auto id = card("S001", "VIPType, VIPMoney", "'储值卡', 300");
    auto w = open(id);
    EXPECT_EQ(w->bsSkinPageControl2->currentIndex(), 2);
    EXPECT_FALSE(w->bsSkinDBNumericEdit3->isEnabled());
    // The box is meant for the initial amount only. It stays blank although the field behind it
    // holds 300, so nobody takes it for the current balance.
    EXPECT_EQ(w->bsSkinDBNumericEdit3->displayText(), QString());
    EXPECT_EQ(w->card().Source.Field("VIPMoney").toCurrency(), Currency::fromInt(300));

    // A new stored-value card shows the amount typed.
    auto fresh = open(-1);
    fresh->card().Source.SetField("VIPType", QStringLiteral("储值卡"));
    fresh->KindChange();
    ASSERT_TRUE(fresh->bsSkinDBNumericEdit3->isEnabled());
    // Qt reports a focus widget only in the active window, so the window is activated first. The
    // keys then go to whatever has the focus, as an operator's would, and the assertion proves
    // that it is this box.
    QApplication::setActiveWindow(fresh.get());
    fresh->bsSkinDBNumericEdit3->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), fresh->bsSkinDBNumericEdit3);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("100"));
    EXPECT_EQ(fresh->bsSkinDBNumericEdit3->displayText(), QStringLiteral("100"));
}

TEST_F(CardEditor, ViewOnly)
{
    const auto id = card("V001");
    auto w = open(id, true);
    EXPECT_FALSE(w->sptOK->isVisible());
    EXPECT_FALSE(w->PTitle->isEnabled());
    EXPECT_FALSE(w->bsSkinPanel2->isEnabled());
    EXPECT_FALSE(w->bsSkinSpeedButton4->isEnabled());
    EXPECT_FALSE(w->bsSkinSpeedButton5->isEnabled());
    // In view-only mode the panels, the password and the swipe code are locked, but this button
    // still works.
    EXPECT_TRUE(w->bsSkinSpeedButton8->isEnabled());
}

TEST_F(CardEditor, PhotosFollowTheCheckedCardNumber)
{
    // The pictures differ in size, 20x10, 30x20 and 5x5, so a loaded file can be recognised by its
    // size alone.
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    red.save(desk.path() + "/pick.bmp");
    DeskModal::setFileChooser([this](QWidget*, const QString& filter) {
        EXPECT_EQ(filter, QStringLiteral("bmp图|*.bmp"));
        return desk.path() + "/pick.bmp";
    });

    // A number that cannot name a file: the photo is refused, nothing written outside.
    auto w = open(-1);
    // Taken as a file name in VIPimage, this would lead to x.bmp in the desk folder one level up,
    // which is the path checked below.
    retype(w->bsSkinDBEdit1, QStringLiteral("../x"));
    w->bsSkinSpeedButton1->click();
    EXPECT_FALSE(desk.messages.isEmpty());
    EXPECT_TRUE(desk.messages.last().contains(QStringLiteral("照片文件名")));
    EXPECT_FALSE(QFileInfo::exists(desk.path() + "/x.bmp"));
    EXPECT_TRUE(w->card().Photo().isNull());

    // From file under the number, saved; the number changes and the file follows.
    retype(w->bsSkinDBEdit1, QStringLiteral("P001"));
    w->bsSkinSpeedButton1->click();
    // The file is written as soon as the picture is picked, before the card itself is saved.
    ASSERT_TRUE(QFileInfo::exists(photo("P001.bmp")));
    w->sptOK->click();
    const auto id = cell("select Aut_ID from P_VIP where P_VIP = 'P001'").toInt();
    EXPECT_EQ(cell("select VIPImage from P_VIP where Aut_ID = ?", {Value(id)}).toString(), QStringLiteral("P001.bmp"));
    w.reset();

    w = open(id);
    EXPECT_FALSE(w->card().Photo().isNull());
    // The photo is stored under the card number. Saving the new number has to rename the file and
    // update VIPImage together, or the card would point to a file that is gone.
    retype(w->bsSkinDBEdit1, QStringLiteral("P002"));
    w->sptOK->click();
    EXPECT_FALSE(QFileInfo::exists(photo("P001.bmp")));
    EXPECT_TRUE(QFileInfo::exists(photo("P002.bmp")));
    EXPECT_EQ(cell("select VIPImage from P_VIP where Aut_ID = ?", {Value(id)}).toString(), QStringLiteral("P002.bmp"));
    w.reset();

    // The camera's still replaces it; double click shows it in the viewer.
    w = open(id);
    QImage blue(30, 20, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    bool viewerShown = false;
    // Stands in for running a dialog. The camera dialog is handed the blue picture as if it had
    // just taken it and is accepted; the viewer is only looked at and then rejected.
    DeskModal::setRunner([&](QDialog& d) -> int {
        if (auto* cap = qobject_cast<TFrmCapture*>(&d)) {
            cap->Image = blue;
            cap->Captured = true;
            return QDialog::Accepted;
        }
        if (auto* viewer = qobject_cast<TFrmBaseVIPImage*>(&d)) {
            viewerShown = true;
            EXPECT_EQ(viewer->picture().size(), QSize(30, 20));
        }
        return QDialog::Rejected;
    });
    w->bsSkinSpeedButton2->click();
    // The still has replaced the red picture in the same file, again without waiting for OK.
    EXPECT_EQ(MemberPhoto::load(desk.path(), "P002.bmp").size(), QSize(30, 20));
    QTest::mouseDClick(w->Image1, Qt::LeftButton);
    EXPECT_TRUE(viewerShown);

    // Another card's photo file is never deleted; removing the own photo deletes only its file.
    QImage other(5, 5, QImage::Format_RGB32);
    other.fill(Qt::green);
    MemberPhoto::saveImage(desk.path(), other, "P003");
    // Clears the picture in the window at once. The file and the stored name are checked only
    // after OK.
    w->bsSkinSpeedButton3->click();
    EXPECT_TRUE(w->card().Photo().isNull());
    w->sptOK->click();
    EXPECT_FALSE(QFileInfo::exists(photo("P002.bmp")));
    EXPECT_TRUE(QFileInfo::exists(photo("P003.bmp")));
    EXPECT_TRUE(cell("select VIPImage from P_VIP where Aut_ID = ?", {Value(id)}).toString().isEmpty());
    w.reset();

    // A card whose stored name is another card's file (written by an older
    // import): removing its photo or changing its number leaves that file alone.
    const auto foreign = card("P004", "VIPImage", "'P003.bmp'");
    w = open(foreign);
    retype(w->bsSkinDBEdit1, QStringLiteral("P005"));
    w->sptOK->click();
    EXPECT_TRUE(QFileInfo::exists(photo("P003.bmp")));
    // The stored name P003.bmp does not belong to number P004, so the change to P005 must neither
    // rename that file nor make a copy of it.
    EXPECT_FALSE(QFileInfo::exists(photo("P005.bmp")));
    w.reset();
    w = open(foreign);
    // Removing the photo empties the card's VIPImage but must not delete the file, which another
    // card still uses.
    w->bsSkinSpeedButton3->click();
    w->sptOK->click();
    EXPECT_TRUE(QFileInfo::exists(photo("P003.bmp")));
    EXPECT_TRUE(cell("select VIPImage from P_VIP where Aut_ID = ?", {Value(foreign)}).toString().isEmpty());
}

TEST_F(CardEditor, PasswordAndSwipeCodeSaveTheCardWithItsPendingChanges)
{
    const auto id = card("W001", "VIPMoney", "10");
    card("W002", "P_Code", "'TAKEN'");
    auto w = open(id);
    retype(w->bsSkinDBEdit2, QStringLiteral("Pending"));
    // The top-up lands while the new name is still unsaved in the window, so the next save meets
    // both at once.
    hub.exec(QStringLiteral("update P_VIP set VIPMoney = 60 where P_VIP = 'W001'"));
    // The runner below holds a reference to this text, so each later assignment changes what the
    // next swipe enters.
    QString swiped = QStringLiteral("taken");
    // The dialogs are never really run. Their boxes are filled and their own handlers called, and
    // result() then passes on whatever the handler decided.
    DeskModal::setRunner([&](QDialog& d) -> int {
        if (auto* p = qobject_cast<TFrmBaseVIPPWD*>(&d)) {
            p->Edit1->setText(QStringLiteral("8888"));
            p->bsSkinButton1Click();
        } else if (auto* c = qobject_cast<TFrmBaseVIPCode*>(&d)) {
            c->Edit1->setText(swiped);
            c->Edit1Enter();
        }
        return d.result();
    });
    w->bsSkinSpeedButton4->click();
    EXPECT_TRUE(shown("1029"));
    // The stored password is checked with VerifyKeydll against the typed one and not compared as
    // text.
    EXPECT_TRUE(VerifyKeydll("8888", cell("select VIPPWD from P_VIP where Aut_ID = ?", {Value(id)}).toString()));
    // The pending name went with it; the balance topped up meanwhile was not touched.
    EXPECT_EQ(cell("select VIPName from P_VIP where Aut_ID = ?", {Value(id)}).toString(), QStringLiteral("Pending"));
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {Value(id)}).toCurrency(), Currency::fromInt(60));

    desk.messages.clear();
    w->bsSkinSpeedButton5->click();          // another card's code, case ignored
    EXPECT_TRUE(shown("2057"));
    swiped = QStringLiteral("MINE");
    w->bsSkinSpeedButton5->click();
    EXPECT_EQ(cell("select P_Code from P_VIP where Aut_ID = ?", {Value(id)}).toString(), QStringLiteral("MINE"));
    // It has a code now: asked first; No changes nothing; the own code again is 2057.
    desk.messages.clear();
    // Answers the question whether to replace the existing code with No, so OTHER must not reach
    // the card.
    desk.answer = [](const QString&) { return false; };
    swiped = QStringLiteral("OTHER");
    w->bsSkinSpeedButton5->click();
    EXPECT_TRUE(shown("2056"));
    EXPECT_EQ(cell("select P_Code from P_VIP where Aut_ID = ?", {Value(id)}).toString(), QStringLiteral("MINE"));
    desk.answer = [](const QString&) { return true; };
    // With Yes the code goes on to the duplicate check, which counts the card's own code as taken
    // too.
    swiped = QStringLiteral("MINE");
    w->bsSkinSpeedButton5->click();
    EXPECT_TRUE(shown("2057"));
}

// A new card gets its password and swipe code before it was ever saved:
// each button saves the card with everything typed so far (an initial
// balance with its movement, so only under an open shift) and keeps it shown.
TEST_F(CardEditor, PasswordAndSwipeCodeOnANewCard)
{
    // Counts the dialogs shown. Three button presses must give three, including the first press,
    // whose save is refused for want of a shift.
    int prompts = 0;
    DeskModal::setRunner([&](QDialog& d) -> int {
        ++prompts;
        if (auto* p = qobject_cast<TFrmBaseVIPPWD*>(&d)) {
            p->Edit1->setText(QStringLiteral("1234"));
            p->bsSkinButton1Click();
        } else if (auto* c = qobject_cast<TFrmBaseVIPCode*>(&d)) {
            c->Edit1->setText(QStringLiteral("SW-N1"));
            c->Edit1Enter();
        }
        return d.result();
    });
    auto w = open(-1);
    retype(w->bsSkinDBEdit1, QStringLiteral("N001"));
    retype(w->bsSkinDBEdit2, QStringLiteral("New Card"));
    retype(w->bsSkinDBNumericEdit3, QStringLiteral("300"));

    // Without a shift the initial balance cannot be booked: nothing is saved.
    golPub().ShiftAutID = 0;
    // A shift id of 0 counts as no shift, just like the -1 in SaveTable. The card carries a
    // balance of 300, so the whole save is refused and not only the movement.
    w->bsSkinSpeedButton4->click();
    EXPECT_EQ(count("P_VIP"), 0);
    EXPECT_FALSE(shown("1029"));

    openShift(1);
    desk.messages.clear();
    w->bsSkinSpeedButton4->click();
    EXPECT_TRUE(shown("1029"));
    const auto id = cell("select Aut_ID from P_VIP where P_VIP = 'N001'").toInt();
    ASSERT_GT(id, 0);
    EXPECT_TRUE(VerifyKeydll("1234", cell("select VIPPWD from P_VIP where Aut_ID = ?", {Value(id)}).toString()));
    EXPECT_EQ(cell("select VIPName from P_VIP where Aut_ID = ?", {Value(id)}).toString(), QStringLiteral("New Card"));
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {Value(id)}).toCurrency(), Currency::fromInt(300));
    // The sum would show a second booking as 600. The card's balance and its movements must agree.
    EXPECT_EQ(cell("select sum(P_Money) from P_VIPMoney where P_VIP = 'N001'").toCurrency(), Currency::fromInt(300));
    // The saved card stays in the window: no second initial balance, the swipe code goes to it.
    EXPECT_EQ(w->bsSkinDBEdit1->text(), QStringLiteral("N001"));
    // Once the card is saved its initial amount is closed, so the save made by the swipe code
    // button cannot book the 300 again.
    EXPECT_FALSE(w->bsSkinDBNumericEdit3->isEnabled());
    w->bsSkinSpeedButton5->click();
    EXPECT_EQ(cell("select P_Code from P_VIP where Aut_ID = ?", {Value(id)}).toString(), QStringLiteral("SW-N1"));
    EXPECT_EQ(count("P_VIP"), 1);
    EXPECT_EQ(count("P_VIPMoney"), 1);
    EXPECT_EQ(prompts, 3);

    // OK with nothing more to save moves on to the next card.
    w->sptOK->click();
    // The window moves to another number without adding a row, as the count of cards stays at 1.
    EXPECT_NE(w->bsSkinDBEdit1->text(), QStringLiteral("N001"));
    EXPECT_EQ(count("P_VIP"), 1);
    // The runner refers to the local counter, so it has to be taken out before the test returns.
    DeskModal::setRunner({});
}

TEST_F(CardEditor, MemberWindowButtons)
{
    const auto id = card("M001");
    auto w = open(id);
    desk.messages.clear();
    w->bsSkinSpeedButton8->click();
    ASSERT_EQ(desk.messages.size(), 1);
    EXPECT_EQ(desk.messages.first(), QStringLiteral("该功能尚未提供"));

    // These start values differ from what is expected below, so an opener that was never called
    // fails the checks. The tag in particular must arrive as 0.
    std::int64_t passed = -1;
    QString passedNo;
    int passedTag = -1;
    MemberWindows::setOpener(MemberWindows::Packages, [&](QWidget*, int tag, std::int64_t autId, const QString& no) {
        passed = autId;
        passedNo = no;
        passedTag = tag;
    });
    w->bsSkinSpeedButton10->click();
    EXPECT_EQ(passed, id);
    EXPECT_EQ(passedNo, QStringLiteral("M001"));
    EXPECT_EQ(passedTag, 0);

    // The top-up needs the right of module 3005; afterwards the card is read again.
    MemberWindows::setOpener(MemberWindows::TopUp, [this](QWidget*, int tag, std::int64_t, const QString&) {
        EXPECT_EQ(tag, 3005);
        // Changes the balance from inside the opener, as a real top-up window would. The editor
        // can show 70 only if it reads the card again after the opener returns.
        hub.exec(QStringLiteral("update P_VIP set VIPMoney = 70 where P_VIP = 'M001'"));
    });
    w->bsSkinSpeedButton6->click();
    EXPECT_EQ(w->card().Source.Field("VIPMoney").toCurrency(), Currency::fromInt(70));
    // Takes the right away while the editor is open. The button stays enabled and the right is
    // checked on the click, which answers with 0011.
    hub.exec(QStringLiteral("update B_UserRight set isUse = 0 where UserAut_ID = 1 and MTag = '3005'"));
    desk.messages.clear();
    EXPECT_TRUE(w->bsSkinSpeedButton6->isEnabled());
    w->bsSkinSpeedButton6->click();
    EXPECT_TRUE(shown("0011"));
}

// A balance typed while the new card was a stored-value card, then the kind
// changed: the card is saved without a balance, so no balance ever stands
// without its movement; the balance stays with its movement for 储值卡.
TEST_F(CardEditor, InitialBalanceGoesOnlyWithStoredValueCardsAndTheirMovement)
{
    // One open shift serves all the cases, so a missing movement can only come from the kind of
    // card and not from a missing shift.
    openShift(1);
    struct Case {
        const char* number;
        const char* kind;
        const char* balance;
        int movements;
    } cases[] = {{"K1", "计次卡", "0", 0}, {"K2", "折扣卡", "0", 0}, {"K3", "积分卡", "0", 0},
                 {"K4", "包年卡", "0", 0}, {"K5", "储值卡", "500", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto w = open(-1);
        retype(w->bsSkinDBEdit1, QString::fromLatin1(c.number));
        QApplication::setActiveWindow(w.get());
        // A new card starts as 储值卡, so the box takes the 500 before the kind is changed below.
        w->bsSkinDBNumericEdit3->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), w->bsSkinDBNumericEdit3);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("500"));
        QComboBox* kind = w->bsSkinDBComboBox1;
        const int index = kind->findText(QString::fromUtf8(c.kind));
        // findText gives -1 for a kind that is not in the list, and setting that index would clear
        // the selection.
        ASSERT_GE(index, 0);
        kind->setCurrentIndex(index);
        // Qt sends activated only when a user picks an entry, not from setCurrentIndex, so the
        // test sends it itself. For K5 the index does not change at all, and this is the only
        // signal the editor gets.
        emit kind->activated(index);
        desk.messages.clear();
        w->sptOK->click();
        EXPECT_TRUE(shown("1029"));
        const QString no = QString::fromLatin1(c.number);
        EXPECT_EQ(cell("select VIPType from P_VIP where P_VIP = ?", {Value(no)}).toString(), QString::fromUtf8(c.kind));
        // A card saved without a balance may hold null or 0, and both count as none. Only K5 keeps
        // its 500, together with one movement.
        EXPECT_EQ(cell("select ifnull(VIPMoney, 0) from P_VIP where P_VIP = ?", {Value(no)}).toCurrency(),
                  *Currency::parse(QString::fromLatin1(c.balance)));
        EXPECT_EQ(cell("select count(*) from P_VIPMoney where P_VIP = ?", {Value(no)}).toInt(), c.movements);
    }
}
