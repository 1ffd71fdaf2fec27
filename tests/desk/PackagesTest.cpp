// Count-card packages of one card: sold within an own shift, listed by
// period, used by bills, and deleted only while no bill has drawn on them.
#include "MemberSupport.h"

#include "kit/ListGrid.h"
#include "members/FrmBaseVIPTimeXF.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

class Packages : public MemberDesk {
protected:
    void SetUp() override
    {
        MemberDesk::SetUp();
        // The item's own XNum is a stock figure, never a package's uses.
        hub.exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Unit, GType, S_Price, XNum, isCH) "
                                "values ('T01', '推拿', '次', '服务', 88.5, 5, 1)"));
        cardId = card("P0001", "VIPType", "'计次卡'");
    }
    void sell(TFrmBaseVIPTimeXF& w, const QString& price, const QString& count)
    {
        w.sptNew->click();
        w.ChooseGoods(QStringLiteral("T01"));
        w.bsSkinNumericEdit2->setText(price);
        w.bsSkinNumericEdit1->setText(count);
        w.sptOK->click();
    }
    // The card's package window in the operator's own shift, two packages
    // sold in it: 3 uses for 100, 2 uses for 50.
    void openWithTwoPackages(TFrmBaseVIPTimeXF& w)
    {
        golPub().ShiftAutID = 7;
        golPub().ShiftUserAutID = 1;
        w.MemberAut_ID = cardId;
        w.MemberCardNo = QStringLiteral("P0001");
        w.show();
        sell(w, QStringLiteral("100"), QStringLiteral("3"));
        sell(w, QStringLiteral("50"), QStringLiteral("2"));
    }
    std::int64_t cardId = -1;
};

TEST_F(Packages, SaleNeedsOwnShiftItemAndPrice)
{
    TFrmBaseVIPTimeXF w;
    w.MemberAut_ID = cardId;
    w.MemberCardNo = QStringLiteral("P0001");
    w.show();
    EXPECT_EQ(w.TCD.recordCount(), 0);

    w.sptNew->click();
    EXPECT_TRUE(shown("2060"));
    golPub().ShiftAutID = 7;
    golPub().ShiftUserAutID = 2;
    w.sptNew->click();
    EXPECT_TRUE(shown("2061"));
    EXPECT_TRUE(w.bsSkinGroupBox2->isHidden());

    golPub().ShiftUserAutID = 1;
    w.sptNew->click();
    EXPECT_FALSE(w.bsSkinGroupBox2->isHidden());
    EXPECT_EQ(w.lblDate->text(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    w.sptOK->click();
    EXPECT_TRUE(shown("2078"));
    desk.messages.clear();
    w.ChooseGoods(QStringLiteral("NOPE"));
    w.sptOK->click();
    EXPECT_TRUE(shown("2078"));
    w.ChooseGoods(QStringLiteral("T01"));
    EXPECT_EQ(w.lblG_Name->text(), QStringLiteral("推拿"));
    w.bsSkinNumericEdit2->setText(QStringLiteral("0"));
    w.sptOK->click();
    EXPECT_TRUE(shown("2079"));

    const QString bill = w.lblNO->text();
    w.bsSkinNumericEdit2->setText(QStringLiteral("300"));
    w.bsSkinNumericEdit1->setText(QStringLiteral("10"));
    w.sptOK->click();
    EXPECT_TRUE(shown("1029"));
    EXPECT_TRUE(w.bsSkinGroupBox2->isHidden());
    ASSERT_EQ(w.TCD.recordCount(), 1);
    const QString where = QStringLiteral(" from P_VIPTimeXF where PYID = '%1'").arg(bill);
    EXPECT_EQ(cell("select XNum" + where).toInt(), 0);
    EXPECT_EQ(cell("select XFTime" + where).toCurrency(), Currency::fromInt(10));
    EXPECT_EQ(cell("select VIPMoney" + where).toCurrency(), Currency::fromInt(300));
    EXPECT_EQ(cell("select PAut_ID" + where).toInt(), cardId);
    EXPECT_EQ(cell("select P_VIP" + where).toString(), QStringLiteral("P0001"));
    EXPECT_EQ(cell("select BCAut_ID" + where).toInt(), 7);
    EXPECT_EQ(cell("select G_Name" + where).toString(), QStringLiteral("推拿"));
    EXPECT_EQ(cell("select S_Price" + where).toCurrency(), *Currency::parse(u"88.5"));
    EXPECT_EQ(cell("select isCH" + where).toInt(), 1);
    EXPECT_EQ(cell("select date(P_Date)" + where).toString(), QDate::currentDate().toString(Qt::ISODate));
    EXPECT_EQ(cell("select date(EndDate)" + where).toString(), QDate::currentDate().addDays(365).toString(Qt::ISODate));
    // The card itself is untouched.
    EXPECT_EQ(cell("select VIPMoney from P_VIP where Aut_ID = ?", {Value(cardId)}).toCurrency(), Currency());

    // Last year's period lists nothing; this year's again the package.
    w.PMTodayClick(6);
    EXPECT_EQ(w.TCD.recordCount(), 0);
    w.PMTodayClick(3);
    EXPECT_EQ(w.TCD.recordCount(), 1);
}

TEST_F(Packages, UsedPackageCannotBeDeleted)
{
    TFrmBaseVIPTimeXF w;
    openWithTwoPackages(w);
    ASSERT_EQ(w.TCD.recordCount(), 2);
    const std::int64_t first = w.TCD.value(0, QStringLiteral("Aut_ID")).toInt();
    const std::int64_t second = w.TCD.value(1, QStringLiteral("Aut_ID")).toInt();

    // A bill draws on the first package, as the checkout records it.
    hub.exec(QStringLiteral("insert into D_YW (YID, VIPAut_ID, P_VIP, YDate, Amount, DitAut_ID) "
                            "values ('XF1', %1, 'P0001', datetime('now', 'localtime'), 1, %2)").arg(cardId).arg(first));
    hub.exec(QStringLiteral("update P_VIPTimeXF set XNum = XNum + 1 where Aut_ID = %1").arg(first));

    // The list as loaded still says unused: the server refuses (1031).
    w.Grid->view()->setCurrentIndex(w.Grid->model()->index(0, 1));
    w.sptDelete->click();
    EXPECT_TRUE(shown("1031"));
    EXPECT_EQ(cell("select count(*) from P_VIPTimeXF where Aut_ID = ?", {Value(first)}).toInt(), 1);

    // Reloaded: used, so delete does nothing at all.
    w.LoadList();
    const int before = int(desk.messages.size());
    w.Grid->view()->setCurrentIndex(w.Grid->model()->index(0, 1));
    w.sptDelete->click();
    EXPECT_EQ(int(desk.messages.size()), before);
    EXPECT_EQ(cell("select count(*) from P_VIPTimeXF where Aut_ID = ?", {Value(first)}).toInt(), 1);

    // A line that draws on it refuses the delete even with XNum back at 0.
    hub.exec(QStringLiteral("update P_VIPTimeXF set XNum = 0 where Aut_ID = %1").arg(first));
    w.LoadList();
    w.Grid->view()->setCurrentIndex(w.Grid->model()->index(0, 1));
    w.sptDelete->click();
    EXPECT_EQ(cell("select count(*) from P_VIPTimeXF where Aut_ID = ?", {Value(first)}).toInt(), 1);

    // The unused one goes after the confirmation.
    w.Grid->view()->setCurrentIndex(w.Grid->model()->index(1, 1));
    w.sptDelete->click();
    EXPECT_TRUE(shown("1034"));
    EXPECT_EQ(cell("select count(*) from P_VIPTimeXF where Aut_ID = ?", {Value(second)}).toInt(), 0);
    EXPECT_EQ(w.TCD.recordCount(), 1);
}

// The list keeps the server's order: a click on any title sorts nothing and
// shows no sort mark.
TEST_F(Packages, TitlesDoNotSort)
{
    TFrmBaseVIPTimeXF w;
    openWithTwoPackages(w);
    ASSERT_EQ(w.Grid->model()->rowCount(), 2);
    QHeaderView* titles = w.Grid->view()->horizontalHeader();
    for (int logical = 0; logical < w.Grid->columnCount(); ++logical) {
        if (titles->isSectionHidden(logical))
            continue;
        for (int click = 0; click < 2; ++click) {
            const QPoint at(titles->sectionViewportPosition(logical) + titles->sectionSize(logical) / 2, titles->height() / 2);
            QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, at);
            EXPECT_EQ(w.Grid->model()->sourceRow(0), 0) << logical;
            EXPECT_EQ(w.Grid->model()->sourceRow(1), 1) << logical;
            EXPECT_FALSE(titles->isSortIndicatorShown());
        }
    }
}
