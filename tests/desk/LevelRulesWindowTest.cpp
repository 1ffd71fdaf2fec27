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

#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

struct RulesDesk {
    HubServer hub{[](SqliteDb& db) { db.exec(QStringLiteral("delete from P_VIPUpgrade")); }};
    DeskFolder desk;
    RulesDesk() { desk.connect(hub.port()); }

    QString query(const QString& sql)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql).toString();
    }
};

// Types a value into a cell of the grid's current row.
void type(TFrmBaseVIPUpgrade& w, const char* field, const QString& text)
{
    GridModel* m = w.DBGridEh1->model();
    const int row = w.DBGridEh1->view()->currentIndex().row();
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
    w.btnOK->click();
    EXPECT_EQ(d.desk.messages.value(0), DeskFolder::text(QStringLiteral("2047")));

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
        {"100", "银卡类", "银卡", "0", DeskFolder::text(QStringLiteral("2170")) + QStringLiteral("（第1行）")},
        {"100", "银卡类", "银卡", "1.5", DeskFolder::text(QStringLiteral("2170")) + QStringLiteral("（第1行）")},
        {"100", "银卡类", "银卡", "0.9", DeskFolder::text(QStringLiteral("1029"))},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.factor);
        d.desk.messages.clear();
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
    EXPECT_EQ(d.desk.messages, (QStringList{DeskFolder::text(QStringLiteral("2171")) + QStringLiteral("（第1行、第2行）"),
                                            DeskFolder::text(QStringLiteral("2172")) + QStringLiteral("（第1行、第2行）")}));
    EXPECT_EQ(d.query(QStringLiteral("select count(*) from P_VIPUpgrade")), QStringLiteral("1"));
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
    for (QPushButton* b : {w.btnNew, w.sptEdit, w.btnExcel, w.btnDelete, w.btnRefresh})
        EXPECT_TRUE(b->isHidden()) << b->objectName().toStdString();
    EXPECT_FALSE(w.btnOK->isHidden());

    w.edtRecordMoney->setText(QStringLiteral("5"));
    w.rgResumeVIPType->button(1)->setChecked(true);
    w.edtVIPRecord->setText(QStringLiteral("200"));
    w.edtVIPAddRecord->setText(QStringLiteral("15"));
    w.btnOK->click();
    EXPECT_EQ(d.desk.messages, QStringList{DeskFolder::text(QStringLiteral("1029"))});
    EXPECT_EQ(golPub().VIPRule.ResumeVIPType, 1);
    EXPECT_EQ(golPub().VIPRule.VIPRecord, 200);
    EXPECT_EQ(golPub().VIPRule.VIPAddRecord, 15);
    EXPECT_EQ(golPub().VIPRule.RecordMoney, 5);

    w.PageControl1->setCurrentWidget(w.TabSheet1);
    EXPECT_FALSE(w.btnNew->isHidden());
}
