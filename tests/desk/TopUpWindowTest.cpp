// The top-up window "会员充值" driven offscreen on a real memberhub: the
// checks before anything is sent, a top-up with bonus and points booked and
// its receipt window opened, the receipt printed from the card as stored
// when another desk changed it meanwhile, and the entries that open it
// (module 3005 and the card editor's button).
#include "MemberSupport.h"

#include "members/DeskTopUp.h"
#include "members/FrmBaseVIPMoney.h"
#include "print/FrmPrintDesign.h"
#include "rights/ModuleRegistry.h"
#include "sales/SaleBill.h"
#include "sales/SaleCheckout.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

Currency money(const char* text)
{
    return *Currency::parse(QString::fromUtf8(text));
}

// Records the print window instead of showing it. The hooks are shared by all print windows, so
// they are put back after each test.
class TopUpWindow : public MemberDesk {
protected:
    void SetUp() override
    {
        MemberDesk::SetUp();
        // Copied before the replacement below, since hooks() hands out the shared object itself.
        hooks = TFrmPrintDesign::hooks();
        // The cast is unchecked: the hook must be given nothing but TFrmPrintDesign dialogs. Just
        // the last part of the template folder is kept, for example 883005.
        TFrmPrintDesign::hooks().runDialog = [this](QDialog& d) {
            printed << QDir(static_cast<TFrmPrintDesign&>(d).TemplateFolder).dirName();
            return 0;
        };
    }
    void TearDown() override
    {
        // The installed lambda holds a pointer to this fixture, so it has to be gone before the
        // fixture is destroyed.
        TFrmPrintDesign::hooks() = hooks;
        MemberDesk::TearDown();
    }
    // Select-all makes the first key replace the old value. Real key events also set off
    // textEdited, which setText would not.
    static void type(QLineEdit* e, const QString& text)
    {
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // A table name cannot be bound as a parameter, so it is put into the statement text; pass
    // fixed names.
    int rows(const char* table) { return int(cell(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt()); }

    TFrmPrintDesign::Hooks hooks;
    QStringList printed;
};

} // namespace

TEST_F(TopUpWindow, RefusedBeforeAnythingIsSent)
{
    const auto counted = card("W0001", "VIPType", "'计次卡'");
    const auto stored = card("W0002", "VIPMoney", "5");
    struct Case {
        std::int64_t id;
        const char* paid;
        int shiftUser;
        const char* message;
    };
    // Each row breaks one condition: a count card, a paid amount of 0, no shift, and a shift held
    // by user 9 where the other rows have user 1.
    for (const Case& c : {Case{counted, "100", 1, "2077"}, Case{stored, "0", 1, "2041"},
                          Case{stored, "100", -1, "2060"}, Case{stored, "100", 9, "2061"}}) {
        // Messages add up on the desk, so one from the previous case could otherwise satisfy
        // shown().
        desk.messages.clear();
        // A shiftUser of -1 stands for no open shift and clears the shift id too; the other cases
        // have shift 4.
        golPub().ShiftAutID = c.shiftUser == -1 ? -1 : 4;
        golPub().ShiftUserAutID = c.shiftUser;
        TFrmBaseVIPMoney w(nullptr, c.id);
        w.show();
        type(w.bsSkinDBNumericEdit1, QString::fromLatin1(c.paid));
        w.bsSkinButton1->click();
        EXPECT_TRUE(shown(c.message)) << c.message << " " << desk.messages.join(QLatin1Char('|')).toStdString();
        // A refusal must leave OK usable, so the entry can be corrected in the same window.
        EXPECT_TRUE(w.bsSkinButton1->isEnabled());
    }
    EXPECT_EQ(rows("P_VIPMoney"), 0);
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {stored}).toCurrency(), money("5"));
    EXPECT_TRUE(printed.isEmpty());
}

TEST_F(TopUpWindow, TopUpWithBonusAndPoints)
{
    const auto a = card("W0003", "VIPMoney, VIPRecord, VIPNoRecord", "50, 1, 1");
    golPub().ShiftAutID = 4;
    golPub().ShiftUserAutID = 1;
    // CHRecordType 1 with RecordMoney 10 turns 100 paid into 10 points. The tests further down set
    // the type to 0 and expect no points row.
    golPub().VIPRule.CHRecordType = 1;
    golPub().VIPRule.RecordMoney = 10;

    TFrmBaseVIPMoney w(nullptr, a);
    w.show();
    // The bill number exists as soon as the window is open, and it is used below to find the
    // booked row.
    const QString bill = w.MoneySource.FieldText(QStringLiteral("PYID"));
    EXPECT_FALSE(bill.isEmpty());
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("DBTextVIPMoney"))->text(), QStringLiteral("50"));
    // Typed first so that the paid amount has something to overwrite: the 7 must turn into 100.
    type(w.bsSkinDBNumericEdit2, QStringLiteral("7"));
    type(w.bsSkinDBNumericEdit1, QStringLiteral("100"));
    // The credited amount follows the paid one, then takes its own value.
    EXPECT_EQ(w.bsSkinDBNumericEdit2->text(), QStringLiteral("100"));
    type(w.bsSkinDBNumericEdit2, QStringLiteral("120"));
    w.bsSkinButton1->click();

    EXPECT_TRUE(shown("1029"));
    // Comparing the whole list also proves that the receipt window opened exactly once.
    EXPECT_EQ(printed, QStringList{QStringLiteral("883005")});
    EXPECT_FALSE(w.bsSkinButton1->isEnabled());
    EXPECT_FALSE(w.bsSkinDBNumericEdit1->isEnabled());
    // The label showed 50 before; it must follow the stored card without the window being
    // reopened.
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("DBTextVIPMoney"))->text(), QStringLiteral("170"));
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {a}).toCurrency(), money("170"));
    EXPECT_EQ(cell("select VIPNoRecord from P_VIP where Aut_ID = ?", {a}).toCurrency(), money("11"));
    // In order: paid, credited, balance after (50 + 120) and the shift set above.
    EXPECT_EQ(cell("select P_Money || '/' || SJMoney || '/' || TotalMoney || '/' || BCAut_ID from P_VIPMoney where PYID = ?",
                   {bill}).toString(),
              QStringLiteral("100/120/170/4"));
    EXPECT_EQ(cell("select P_Record from P_VIPRecord where PRemark = '充值积分'").toCurrency(), money("10"));
    EXPECT_EQ(w.CDMoney.recordCount(), 1);
    EXPECT_EQ(w.CDRecord.recordCount(), 1);

    // Ctrl+Enter after the save: nothing more is booked.
    w.ctrlEnter->trigger();
    // The shortcut is a second way to save besides the disabled button, so the row counts are what
    // show that it booked nothing.
    EXPECT_EQ(rows("P_VIPMoney"), 1);
    EXPECT_EQ(rows("P_VIPRecord"), 1);
}

TEST_F(TopUpWindow, OpenedByModuleAndCardEditor)
{
    const auto a = card("W0004");
    DeskTopUp::install();
    std::vector<std::pair<int, qint64>> opened;
    // The runner stands in for showing the dialog and notes what the window was opened with. A
    // dialog of another type adds nothing, and the size check below fails.
    DeskModal::setRunner([&](QDialog& d) -> int {
        if (auto* w = qobject_cast<TFrmBaseVIPMoney*>(&d))
            opened.emplace_back(w->Tag(), w->MemberAut_ID);
        return 0;
    });
    EXPECT_TRUE(MemberWindows::open(MemberWindows::TopUp, nullptr, 3005, a, QStringLiteral("W0004")));
    // Asserted rather than expected, because the next line reads the first element.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(3005, qint64(a)));
}

// A refused booking leaves the row for another try; the retry books it once
// under the same bill number.
TEST_F(TopUpWindow, RefusedThenRetriedBooksOnce)
{
    const auto a = card("W0005", "VIPMoney", "20");
    golPub().ShiftAutID = 4;
    golPub().ShiftUserAutID = 1;
    golPub().VIPRule.CHRecordType = 0;
    // Without a condition the trigger stops every card update, so the booking fails after OK has
    // passed the window's own checks.
    SqliteDb(hub.databasePath())
        .execute(QStringLiteral("create trigger failing before update on P_VIP begin select raise(abort, 'disk full'); end"));

    TFrmBaseVIPMoney w(nullptr, a);
    w.show();
    // Remembered before the failure, to prove that the retry books under the same number and does
    // not draw a new one.
    const QString bill = w.MoneySource.FieldText(QStringLiteral("PYID"));
    type(w.bsSkinDBNumericEdit1, QStringLiteral("30"));
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("1030"));
    EXPECT_TRUE(w.bsSkinButton1->isEnabled());
    EXPECT_EQ(rows("P_VIPMoney"), 0);
    EXPECT_TRUE(printed.isEmpty());

    // With the fault removed, OK is clicked again in the same window and without typing, so the
    // retry depends on the entry having survived.
    SqliteDb(hub.databasePath()).execute(QStringLiteral("drop trigger failing"));
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("1029"));
    w.ctrlEnter->trigger();
    EXPECT_EQ(rows("P_VIPMoney"), 1);
    EXPECT_EQ(cell("select PYID from P_VIPMoney").toString(), bill);
    // 20 + 30 = 50: the failed try added nothing.
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {a}).toCurrency(), money("50"));
    EXPECT_EQ(rows("P_VIPRecord"), 0);

    // The next member starts a new entry with a new bill number.
    golPub().CardEntryMode = 1;
    // The runner is called in place of the modal loop, so it shows the dialog itself, types the
    // card number and passes on the result that Return produced. The number is typed in lower case
    // although the card is stored as W0005.
    DeskModal::setRunner([](QDialog& d) -> int {
        d.show();
        QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("Edit1")), QStringLiteral("w0005"));
        QTest::keyClick(d.findChild<QLineEdit*>(QStringLiteral("Edit1")), Qt::Key_Return);
        return d.result();
    });
    w.sbtRK->click();
    EXPECT_TRUE(w.bsSkinButton1->isEnabled());
    // Reusing the old number would have the next top-up refused as already taken.
    EXPECT_NE(w.MoneySource.FieldText(QStringLiteral("PYID")), bill);
}

// The card at 100 when the window loads it; another desk's checkout of 60
// before OK; a top-up of 50 leaves 90. The movement and the receipt (printed
// to PDF and read back) say 40.00 before and 90.00 after.
TEST_F(TopUpWindow, ReceiptPrintsTheCardAsStoredAfterTheTopUp)
{
    // With Discount 1 the other desk's sale takes its full price of 60 from the card.
    const auto a = card("W0006", "VIPMoney, Discount", "100, 1");
    golPub().ShiftAutID = 4;
    golPub().ShiftUserAutID = 1;
    golPub().VIPRule.CHRecordType = 0;
    const QString folder = desk.dir().file("rep/883005");
    // QFile::copy does not create directories, so the folder has to exist before the template is
    // copied into it.
    QDir().mkpath(folder);
    QFile::copy(sourceDir() + QStringLiteral("/desk/files/rep/883005/充值小票80mm.mpt"), folder + QStringLiteral("/充值小票80mm.mpt"));
    const QString pdf = desk.dir().file("topup.pdf");
    TFrmPrintDesign::hooks().pdfPath = [&](QWidget*) { return pdf; };
    // Replaces the fixture's recorder for this test and does what a user would: load the list,
    // pick the template, show it, export. The list must be loaded before findItems, which
    // otherwise finds nothing to select.
    TFrmPrintDesign::hooks().runDialog = [](QDialog& d) {
        auto& p = static_cast<TFrmPrintDesign&>(d);
        p.LoadTemplateList();
        p.ListBox1->setCurrentItem(p.ListBox1->findItems(QStringLiteral("充值小票80mm"), Qt::MatchExactly).value(0));
        p.ShowTemplate(0);
        p.ExportPdf();
        return 0;
    };

    TFrmBaseVIPMoney w(nullptr, a);
    w.show();
    // The window must have loaded the 100 before the checkout below; opened later, it would start
    // from 40 and the test would prove nothing.
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("DBTextVIPMoney"))->text(), QStringLiteral("100"));

    // Another desk checks out 60 on the card.
    hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Unit, S_Price, FLMoney, isCH) values ('G6','染发','次',60,0,0)"));
    // A connection of its own makes the sale a change from outside, which the open window is not
    // told about.
    const std::unique_ptr<RemoteConnection> other = openOtherDesk(hub.port());
    ClientDataSet goods(*other, QStringLiteral("DPSQL"));
    goods.open(QStringLiteral("select * from B_Goods where G_ID = 'G6'"));
    goods.first();
    SaleBill bill(*other);
    bill.OpenNew(a, QStringLiteral("X0001"), 0);
    SaleBill::LineValues line;
    line.price = money("60");
    const SaleBill::Header header{QDate::currentDate(), 4, QStringLiteral("总店"), QStringLiteral("收银员")};
    bill.AddLine(goods, line, header);
    SaleCheckout checkout(*other, bill);
    SaleCheckout::Ui ui;
    ui.message = [](const QString&) {};
    // Everything after this relies on a stored balance of 40, so the test stops here if the
    // checkout does not go through.
    ASSERT_EQ(checkout.Run({header, {}, {}}, {}, ui), SaleCheckout::Outcome::Saved);
    ASSERT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {a}).toCurrency(), money("40"));

    type(w.bsSkinDBNumericEdit1, QStringLiteral("50"));
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {a}).toCurrency(), money("90"));
    // The movement takes 40 as the balance before, not the 100 the window had loaded. The batch
    // run differs: there the movement keeps the balance as listed.
    EXPECT_EQ(cell("select VIPMoney || '/' || TotalMoney from P_VIPMoney where PAut_ID = ?", {a}).toString(), QStringLiteral("40/90"));
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("DBTextVIPMoney"))->text(), QStringLiteral("90"));

    QProcess text;
    // Needs the pdftotext program on the search path; the final dash sends the text to standard
    // output. If it cannot start, waitForFinished returns false and the assertion ends the test.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString receipt = QString::fromUtf8(text.readAllStandardOutput());
    // The gap between label and amount depends on the page layout, so any run of white space is
    // accepted.
    EXPECT_TRUE(receipt.contains(QRegularExpression(QStringLiteral("充值前余额:\\s+40\\.00")))) << receipt.toStdString();
    EXPECT_TRUE(receipt.contains(QRegularExpression(QStringLiteral("充值后余额:\\s+90\\.00")))) << receipt.toStdString();
    // 150.00 is what the outdated balance would give, 100 + 50, so it must not appear anywhere on
    // the receipt.
    EXPECT_FALSE(receipt.contains(QStringLiteral("150.00"))) << receipt.toStdString();
}
