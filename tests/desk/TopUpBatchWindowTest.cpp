// The batch top-up window "批量充值" driven offscreen on a real memberhub:
// finding stored-value cards by class and number range (as text, each card
// once), the checks before a run, and a run with a card that is refused,
// shown in the result list while the others are credited.
#include "MemberSupport.h"

#include "members/FrmBaseVIPMoneyPL.h"
#include "members/TopUp.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

class BatchWindow : public MemberDesk {
protected:
    QStringList listed(TFrmBaseVIPMoneyPL& w)
    {
        QStringList out;
        for (int r = 0; r < w.TCD().recordCount(); ++r)
            out << w.TCD().value(r, QStringLiteral("P_VIP")).toString();
        out.sort();
        return out;
    }
    static void type(QLineEdit* e, const QString& text)
    {
        e->clear();
        QTest::keyClicks(e, text);
    }
};

} // namespace

TEST_F(BatchWindow, FindsStoredValueCardsByTextRangeOnce)
{
    for (const char* n : {"100", "1000", "15", "99", "200", "150"})
        card(QString::fromLatin1(n), "VIPClass, VIPStatus", "'金卡', '停止使用'");
    card(QStringLiteral("120"), "VIPType", "'计次卡'");
    card(QStringLiteral("300"), "VIPClass", "'银卡'");

    TFrmBaseVIPMoneyPL w;
    w.show();
    EXPECT_EQ(w.bsSkinComboBox1->currentText(), QString());
    w.bsSkinComboBox1->setEditable(true);
    w.bsSkinSpeedButton1->click();
    EXPECT_TRUE(shown("2053"));
    type(w.bsSkinEdit1, QStringLiteral("100"));
    w.bsSkinSpeedButton1->click();
    EXPECT_TRUE(shown("2052"));
    EXPECT_EQ(w.TCD().recordCount(), 0);

    type(w.bsSkinEdit2, QStringLiteral("200"));
    w.bsSkinSpeedButton1->click();
    w.bsSkinSpeedButton1->click();
    EXPECT_EQ(listed(w), (QStringList{"100", "1000", "15", "150", "200"}));

    // By class only: stopped cards too; the listed ones stay once.
    w.bsSkinEdit1->clear();
    w.bsSkinEdit2->clear();
    w.bsSkinComboBox1->setEditText(QStringLiteral("银卡"));
    w.bsSkinSpeedButton1->click();
    EXPECT_EQ(listed(w), (QStringList{"100", "1000", "15", "150", "200", "300"}));

    // Emptied, OK has nothing to do.
    w.sbtRefresh->click();
    desk.messages.clear();
    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("2054"));
}

TEST_F(BatchWindow, RunListsTheRefusedCardAndCreditsTheOthers)
{
    for (const char* n : {"P01", "P02", "P03"})
        card(QString::fromLatin1(n), "VIPMoney", "10");
    TFrmBaseVIPMoneyPL w;
    w.show();
    type(w.bsSkinEdit1, QStringLiteral("P01"));
    type(w.bsSkinEdit2, QStringLiteral("P03"));
    w.bsSkinSpeedButton1->click();
    ASSERT_EQ(w.TCD().recordCount(), 3);

    w.bsSkinButton1->click();
    EXPECT_TRUE(shown("2055"));
    type(w.bsSkinNumericEdit1, QStringLiteral("100"));
    EXPECT_EQ(w.bsSkinNumericEdit2->text(), QStringLiteral("100"));
    type(w.bsSkinNumericEdit2, QStringLiteral("110"));

    // P02 stops being a stored-value card after it was listed.
    SqliteDb(hub.databasePath()).execute(QStringLiteral("update P_VIP set VIPType = '计次卡' where P_VIP = 'P02'"));
    QStringList results;
    DeskModal::setRunner([&](QDialog& d) -> int {
        if (auto* r = qobject_cast<TFrmBaseVIPMoneyPLResult*>(&d))
            for (int i = 0; i < r->Grid->rowCount(); ++i)
                results << r->Grid->item(i, 0)->text() + QLatin1Char(':') + r->Grid->item(i, 1)->text();
        return 0;
    });
    desk.messages.clear();
    w.bsSkinButton1->click();

    EXPECT_EQ(results, (QStringList{QStringLiteral("P01:已充值"), QStringLiteral("P02:") + TopUp::CardRefused,
                                    QStringLiteral("P03:已充值")}));
    EXPECT_FALSE(shown("1029"));
    EXPECT_EQ(w.LastResult().done(), 2);
    EXPECT_EQ(cell("select sum(VIPMoney) from P_VIP").toCurrency(), Currency::fromInt(120 + 10 + 120));
    EXPECT_EQ(cell("select count(*) from P_VIPMoney where P_Money = 100 and SJMoney = 110").toInt(), 2);
    // Locked after the run: only export, print and close remain.
    EXPECT_FALSE(w.bsSkinButton1->isEnabled());
    EXPECT_FALSE(w.sptNew->isEnabled());
    EXPECT_TRUE(w.sptExcel->isEnabled());
}
