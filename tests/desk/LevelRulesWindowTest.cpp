// The level-rules window over a real memberhub: a rule typed into the grid
// is checked (missing values, factor, overlapping thresholds) before it is
// saved, deleted after the question, and the points rules page saves and
// reloads golPub's cached rules.
#include "support/HubFixture.h"

#include "DM.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "levels/FrmBaseVIPUpgrade.h"
#include "kit/ListGrid.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs the level-rules window against a real hub whose rule table is emptied in the setup
// callback, and reads the stored rows back with SQL of its own, so screen, messages and table are
// compared separately. type() and fill() write to the grid's current row, so a test has to place
// the cursor first, by btnNew, setCurrentIndex or a previous step. Messages gather in the
// DeskFolder and are cleared between steps, because many expectations compare the whole list. The
// points rules page shares btnOK with the grid but saves into golPub's cached rules.
struct RulesDesk {
    HubServer hub{[](SqliteDb& db) { db.exec(QStringLiteral("delete from P_VIPUpgrade")); }};
    // Declared after hub, so it is destroyed first and the server outlives the desk connected to
    // it.
    DeskFolder desk;
    RulesDesk() { desk.connect(hub.port()); }

    QString query(const QString& sql)
    {
        // A fresh connection to the hub's database file sees what was stored, not what the window
        // still holds. One value comes back, so callers fold several rows into it with count or
        // group_concat.
        SqliteDb db(hub.databasePath());
        return db.scalar(sql).toString();
    }
};

// Types a value into a cell of the grid's current row.
void type(TFrmBaseVIPUpgrade& w, const char* field, const QString& text)
{
    GridModel* m = w.DBGridEh1->model();
    const int row = w.DBGridEh1->view()->currentIndex().row();
    // A failed ASSERT leaves this helper only; the calling test goes on with the failure recorded.
    ASSERT_TRUE(m->setData(m->index(row, m->columnOfField(QString::fromLatin1(field))), text, Qt::EditRole));
}

void fill(TFrmBaseVIPUpgrade& w, const QString& total, const QString& type_, const QString& cls, const QString& factor)
{
    type(w, "RecordTotal", total);
    type(w, "VIPType", type_);
    type(w, "VIPClass", cls);
    type(w, "Discount", factor);
}

} // namespace

TEST(LevelRulesWindow, RulesAreCheckedThenSavedAndDeleted)
{
    RulesDesk d;
    TFrmBaseVIPUpgrade w;
    w.show();
    ASSERT_EQ(w.TCD.recordCount(), 0);

    w.btnNew->click();
    EXPECT_EQ(w.TCD.value(QStringLiteral("Discount")).toCurrency(), Currency::fromInt(1));   // a new rule: no discount
    // The row holds nothing but its default factor here. value(0) gives an empty string when no
    // message came, so a silent OK fails the comparison instead of crashing.
    w.btnOK->click();
    EXPECT_EQ(d.desk.messages.value(0), DeskFolder::text(QStringLiteral("2047")));

    // The first three steps fill one more field each and meet the next missing-value message. Then
    // -0.1 and 1.5 are refused as factors, with the grid row named in the text, and 0.9 is saved
    // with message 1029.
    struct Step {
        const char* total;
        const char* type;
        const char* cls;
        const char* factor;
        QString expected;   // message text shown by OK
    } steps[] = {
        {"100", "", "", "1", DeskFolder::text(QStringLiteral("2048"))},
        {"100", "银卡类", "", "1", DeskFolder::text(QStringLiteral("2049"))},
        {"100", "银卡类", "银卡", "", DeskFolder::text(QStringLiteral("2050"))},
        {"100", "银卡类", "银卡", "-0.1", DeskFolder::text(QStringLiteral("2170")) + QStringLiteral("（第1行）")},
        {"100", "银卡类", "银卡", "1.5", DeskFolder::text(QStringLiteral("2170")) + QStringLiteral("（第1行）")},
        {"100", "银卡类", "银卡", "0.9", DeskFolder::text(QStringLiteral("1029"))},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.factor);
        d.desk.messages.clear();
        // The same new row is retyped on each pass: a refused OK leaves it pending in the grid.
        fill(w, QString::fromUtf8(s.total), QString::fromUtf8(s.type), QString::fromUtf8(s.cls), QString::fromUtf8(s.factor));
        w.btnOK->click();
        EXPECT_EQ(d.desk.messages, QStringList{s.expected});
    }
    EXPECT_EQ(d.query(QStringLiteral("select RecordTotal || ' ' || VIPType || ' ' || VIPClass || ' ' || Discount from P_VIPUpgrade")),
              QStringLiteral("100 银卡类 银卡 0.9"));

    // A second rule on the same threshold, then one above it with a higher factor: refused, nothing saved.
    w.btnNew->click();
    d.desk.messages.clear();
    fill(w, QStringLiteral("100"), QStringLiteral("金卡类"), QStringLiteral("金卡"), QStringLiteral("0.8"));
    w.btnOK->click();
    fill(w, QStringLiteral("500"), QStringLiteral("金卡类"), QStringLiteral("金卡"), QStringLiteral("0.95"));
    w.btnOK->click();
    // One message per OK. Total 100 twice gives 2171; total 500 at 0.95 against total 100 at 0.9
    // gives 2172, since a higher threshold may not carry a higher factor. Both name the two grid
    // rows involved.
    EXPECT_EQ(d.desk.messages, (QStringList{DeskFolder::text(QStringLiteral("2171")) + QStringLiteral("（第1行、第2行）"),
                                            DeskFolder::text(QStringLiteral("2172")) + QStringLiteral("（第1行、第2行）")}));
    EXPECT_EQ(d.query(QStringLiteral("select count(*) from P_VIPUpgrade")), QStringLiteral("1"));
    // The refused row is still current and pending, so lowering 0.95 to 0.8, below the 0.9 of the
    // first rule, is enough for OK to save it.
    type(w, "Discount", QStringLiteral("0.8"));
    w.btnOK->click();
    EXPECT_EQ(d.query(QStringLiteral("select count(*) from P_VIPUpgrade")), QStringLiteral("2"));

    // Nothing pending: OK does nothing.
    d.desk.messages.clear();
    w.btnOK->click();
    EXPECT_TRUE(d.desk.messages.isEmpty());

    // Delete asks first; "no" keeps the row.
    d.desk.answer = [](const QString&) { return false; };
    w.btnDelete->click();
    EXPECT_EQ(d.query(QStringLiteral("select count(*) from P_VIPUpgrade")), QStringLiteral("2"));
    d.desk.answer = [](const QString&) { return true; };
    w.btnDelete->click();
    EXPECT_TRUE(d.desk.shown(QStringLiteral("1034")));
    EXPECT_EQ(d.query(QStringLiteral("select count(*) from P_VIPUpgrade")), QStringLiteral("1"));
}

TEST(LevelRulesWindow, PointsRulesPageSavesAndReloadsTheCachedRules)
{
    RulesDesk d;
    golPub().LoadVIPRule();
    TFrmBaseVIPUpgrade w;
    w.show();
    w.PageControl1->setCurrentWidget(w.TabSheet2);
    // These buttons serve the grid page. isHidden() reads the button's own hide flag, so the
    // result does not depend on whether a parent is visible.
    for (QPushButton* b : {w.btnNew, w.sptEdit, w.btnExcel, w.btnDelete, w.btnRefresh})
        EXPECT_TRUE(b->isHidden()) << b->objectName().toStdString();
    EXPECT_FALSE(w.btnOK->isHidden());

    w.edtRecordMoney->setText(QStringLiteral("5"));
    w.rgResumeVIPType->button(1)->setChecked(true);
    w.edtVIPRecord->setText(QStringLiteral("200"));
    w.edtVIPAddRecord->setText(QStringLiteral("15"));
    w.btnOK->click();
    EXPECT_EQ(d.desk.messages, QStringList{DeskFolder::text(QStringLiteral("1029"))});
    // The cache is read without calling LoadVIPRule again, so OK itself has to bring golPub up to
    // date.
    EXPECT_EQ(golPub().VIPRule.ResumeVIPType, 1);
    EXPECT_EQ(golPub().VIPRule.VIPRecord, 200);
    EXPECT_EQ(golPub().VIPRule.VIPAddRecord, 15);
    EXPECT_EQ(golPub().VIPRule.RecordMoney, 5);

    w.PageControl1->setCurrentWidget(w.TabSheet1);
    EXPECT_FALSE(w.btnNew->isHidden());
}

TEST(LevelRulesWindow, DeleteSendsNoEditThatASaveWouldRefuse)
{
    RulesDesk d;
    // Totals rise while factors fall, a list that passes the checks. It is inserted before the
    // window is built, so the window loads it.
    d.hub.exec(QStringLiteral("insert into P_VIPUpgrade (RecordTotal, VIPType, VIPClass, Discount) values "
                              "(100, '银卡类', '银卡', 0.9), (500, '金卡类', '金卡', 0.8), (900, '钻卡类', '钻卡', 0.7)"));
    // The inner select fixes the order by Aut_ID before group_concat joins the rows.
    const QString stored = QStringLiteral("select group_concat(RecordTotal || ' ' || VIPType || ' ' || Discount, ',') "
                                          "from (select * from P_VIPUpgrade order by Aut_ID)");
    TFrmBaseVIPUpgrade w;
    w.show();
    ASSERT_EQ(w.TCD.recordCount(), 3);
    QTableView* v = w.DBGridEh1->view();

    // The second rule loses its kind; the operator then deletes the first.
    v->setCurrentIndex(w.DBGridEh1->model()->index(1, 0));
    // The cleared kind stays an unsaved edit when the cursor moves to another row, so it is still
    // pending when the delete is pressed.
    type(w, "VIPType", QString());
    v->setCurrentIndex(w.DBGridEh1->model()->index(0, 0));
    d.desk.messages.clear();
    w.btnDelete->click();
    // The question 1034 comes first and the check runs after it. No answer is set in this test,
    // and the last delete goes through, so the desk's default answer is yes.
    EXPECT_EQ(d.desk.messages, (QStringList{DeskFolder::text(QStringLiteral("1034")), DeskFolder::text(QStringLiteral("2048"))}));
    EXPECT_EQ(d.query(stored), QStringLiteral("100 银卡类 0.9,500 金卡类 0.8,900 钻卡类 0.7"));

    // A factor of 0.95 above the 0.9 of a lower threshold: refused the same way.
    type(w, "VIPType", QStringLiteral("金卡类"));
    type(w, "Discount", QStringLiteral("0.95"));
    v->setCurrentIndex(w.DBGridEh1->model()->index(2, 0));
    d.desk.messages.clear();
    w.btnDelete->click();
    // Entry 0 is the question, entry 1 the refusal. Without the 900 rule the list would still hold
    // 100 at 0.9 and 500 at 0.95, so nothing is deleted or saved.
    EXPECT_EQ(d.desk.messages.value(1), DeskFolder::text(QStringLiteral("2172")) + QStringLiteral("（第1行、第2行）"));
    EXPECT_EQ(d.query(stored), QStringLiteral("100 银卡类 0.9,500 金卡类 0.8,900 钻卡类 0.7"));

    // Deleting the row the check names leaves a sound list: the delete and the edit go together.
    v->setCurrentIndex(w.DBGridEh1->model()->index(0, 0));
    d.desk.messages.clear();
    w.btnDelete->click();
    EXPECT_EQ(d.desk.messages, QStringList{DeskFolder::text(QStringLiteral("1034"))});
    // With the 100 rule gone, 0.95 at 500 followed by 0.7 at 900 falls as it should, so the
    // pending factor is stored along with the delete.
    EXPECT_EQ(d.query(stored), QStringLiteral("500 金卡类 0.95,900 钻卡类 0.7"));
}

TEST(LevelRulesWindow, SortedGridDeletesTheRuleOnScreen)
{
    RulesDesk d;
    d.hub.exec(QStringLiteral("insert into P_VIPUpgrade (RecordTotal, VIPType, VIPClass, Discount) values "
                              "(100, '银卡类', '银卡', 0.9), (500, '金卡类', '金卡', 0.8), (900, '钻卡类', '钻卡', 0.7)"));
    TFrmBaseVIPUpgrade w;
    w.show();
    // Sorted by factor the 900 rule comes first.
    w.DBGridEh1->model()->toggleSort(w.DBGridEh1->columnOfField(QStringLiteral("Discount")));
    // Screen row 0 is now the 900 rule, which was loaded third. A delete by load position would
    // remove the 100 rule and leave 500,900.
    w.DBGridEh1->view()->setCurrentIndex(w.DBGridEh1->model()->index(0, 0));
    w.btnDelete->click();
    EXPECT_EQ(d.query(QStringLiteral("select group_concat(RecordTotal, ',') from (select * from P_VIPUpgrade order by Aut_ID)")),
              QStringLiteral("100,500"));
}

TEST(LevelRulesWindow, PointsRulesTakeNoNegativeValue)
{
    RulesDesk d;
    golPub().LoadVIPRule();
    TFrmBaseVIPUpgrade w;
    w.show();
    // Keyboard focus needs an active window; without it the focusWidget() check in the loop could
    // not hold.
    QApplication::setActiveWindow(&w);
    w.PageControl1->setCurrentWidget(w.TabSheet2);
    for (QLineEdit* e : {w.edtRecordMoney, w.edtResumeVIPRecord, w.edtVIPRecord, w.edtVIPAddRecord}) {
        e->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), e);
        e->selectAll();
        // Real key events pass through the edit's own input handling, whereas setText would bypass
        // a validator. The selected text is replaced by what gets through.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("-7"));
    }
    w.btnOK->click();
    // With two arguments SQLite's min is a scalar function, so this takes the smallest of the four
    // columns in the row. A null in one of them makes the result null and fails the comparison.
    EXPECT_EQ(d.query(QStringLiteral("select min(min(RecordMoney, ResumeVIPRecord), min(VIPRecord, VIPAddRecord)) >= 0 "
                                     "from P_VIPRule")),
              QStringLiteral("1"));
    EXPECT_GE(golPub().VIPRule.VIPAddRecord, 0);
}
