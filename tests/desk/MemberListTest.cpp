// The member list over a real memberhub: grouping by kind, class, branch
// and status and the search panel on 100,000 members; the card password
// never reaches the desk; delete keeps a card's movements and logs who
// deleted it; new, open and batch creation through their hooks.
#include "members/FrmBaseVIPList.h"

#include "Captions.h"
#include "ClientDataSet.h"
#include "DM.h"
#include "FilterPanel.h"
#include "GridPrint.h"
#include "IniFile.h"
#include "ListGrid.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "support/HubFixture.h"
#include "support/ShownWhole.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// n members: kinds cycle through the five, classes through the three, every
// tenth card stopped, every fourth at the branch "分店一".
std::function<void(SqliteDb&)> members(int n)
{
    return [n](SqliteDb& db) {
        db.exec(QStringLiteral(
                    "with recursive s(i) as (select 1 union all select i + 1 from s where i < %1) "
                    "insert into P_VIP (P_VIP, VIPName, VIPType, VIPClass, VIPStatus, EFD, VIPMobile, VIPPWD, VIPMoney) "
                    "select printf('M%06d', i), '会员' || i, "
                    "case i % 5 when 0 then '储值卡' when 1 then '计次卡' when 2 then '包年卡' when 3 then '积分卡' else '折扣卡' end, "
                    "case i % 3 when 0 then '普通会员' when 1 then '银卡会员' else '金卡会员' end, "
                    "case when i % 10 = 0 then '停止使用' else '正常使用' end, "
                    "case when i % 4 = 0 then '分店一' else '总店' end, "
                    "printf('138%08d', i), 'secret-' || i, i % 100 from s")
                    .arg(n));
        db.exec(QStringLiteral("insert into B_BaseType (BType, TID, TName) values ('分店资料', '01', '分店一')"));
    };
}

QTreeWidgetItem* node(QTreeWidget& tree, const QString& text)
{
    QTreeWidgetItem* root = tree.topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->text(0) == text)
            return root->child(i);
    return nullptr;
}

class MemberListHub : public ::testing::Test {
protected:
    explicit MemberListHub(int n = 12)
        : hub(members(n))
    {
        hub.start();
        desk.connect(hub.port());
        golPub().UserName = QStringLiteral("李四");
        golPub().AppDir = desk.path();
    }
    ~MemberListHub() override
    {
        TFrmBaseVIP::setCardEditor({});
        TFrmBaseVIP::setBatchRunner({});
    }
    // The rows of the grid once the list has every row (a long one grows
    // while they arrive).
    static int rows(TFrmBaseVIP& w)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Loading(); }, 20000));
        QCoreApplication::processEvents();
        return w.Grid->model()->rowCount();
    }
    Value scalar(const QString& sql)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql);
    }
    HubServer hub;
    DeskFolder desk;
};

class LargeMemberList : public MemberListHub {
protected:
    LargeMemberList() : MemberListHub(100000) {}
};

} // namespace

TEST_F(LargeMemberList, GroupsAndSearchesOneHundredThousandMembers)
{
    TFrmBaseVIP w;
    w.show();
    ASSERT_EQ(rows(w), 100000);

    // Kinds (the start): the five kinds under the root.
    ASSERT_EQ(w.Tree->topLevelItemCount(), 1);
    QTreeWidgetItem* kind = node(*w.Tree, QStringLiteral("计次卡"));
    ASSERT_NE(kind, nullptr);
    w.TreeNodeClicked(kind);
    EXPECT_EQ(rows(w), 20000);
    for (int r = 0; r < rows(w); r += 997)
        ASSERT_EQ(w.DataSet().value(r, QStringLiteral("VIPType")).toString(), QStringLiteral("计次卡"));

    struct Grouping {
        int source;
        const char* node;
        int expected;
    };
    for (const Grouping& g : {Grouping{1, "银卡会员", 33334}, Grouping{2, "分店一", 25000}, Grouping{3, "停止使用", 10000},
                              Grouping{0, "储值卡", 20000}}) {
        SCOPED_TRACE(g.node);
        w.TreeKind->findChildren<QRadioButton*>().at(g.source)->click();
        QTreeWidgetItem* n = node(*w.Tree, QString::fromUtf8(g.node));
        ASSERT_NE(n, nullptr);
        w.TreeNodeClicked(n);
        EXPECT_EQ(rows(w), g.expected);
        // Refresh keeps the narrowing.
        w.btnRefresh->click();
        EXPECT_EQ(rows(w), g.expected);
    }
    w.TreeNodeClicked(w.Tree->topLevelItem(0));
    EXPECT_EQ(rows(w), 100000);

    // The search panel: mobile, then a name with a quote in it finds nothing.
    auto* mobile = qobject_cast<QLineEdit*>(w.SearchPanel->editorFor(QStringLiteral("VIPMobile")));
    ASSERT_NE(mobile, nullptr);
    mobile->setText(QStringLiteral("13800054321"));
    w.btnFind->click();
    ASSERT_EQ(rows(w), 1);
    EXPECT_EQ(w.DataSet().value(0, QStringLiteral("P_VIP")).toString(), QStringLiteral("M054321"));
    mobile->clear();
    auto* name = qobject_cast<QLineEdit*>(w.SearchPanel->editorFor(QStringLiteral("VIPName")));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("会员' or '1'='1"));
    w.btnFind->click();
    EXPECT_EQ(rows(w), 0);
    name->clear();
    w.btnFind->click();
    EXPECT_EQ(rows(w), 100000);
    EXPECT_TRUE(desk.messages.isEmpty()) << desk.messages.join(QLatin1Char('\n')).toStdString();
}

// A long list shows its first rows at once and grows while the rest arrive:
// once all are in, the count, the footers and a sort asked for meanwhile
// cover every row; a refresh or a close while rows still come stops that
// fetch and leaves the connection in step.
// At 100,000 cards the highest row number and the footer sum of the stored
// value show whole.
TEST_F(LargeMemberList, RowNumbersAndFooterSumShowWhole)
{
    TFrmBaseVIP w;
    w.show();
    ASSERT_EQ(rows(w), 100000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ShownWhole::rowNumbersWhole(*w.Grid)) << w.Grid->view()->verticalHeader()->width();
    const int money = w.Grid->columnOfField(QStringLiteral("VIPMoney"));
    ASSERT_GE(money, 0);
    EXPECT_FALSE(w.Grid->model()->footerText(money).isEmpty());
    EXPECT_TRUE(ShownWhole::footerWhole(*w.Grid, money))
        << w.Grid->model()->footerText(money).toStdString() << " in " << w.Grid->view()->columnWidth(money);
}

TEST_F(LargeMemberList, FirstRowsShowWhileTheRestArrive)
{
    const double balances = scalar(QStringLiteral("select sum(VIPMoney) from P_VIP")).toDouble();
    {
        TFrmBaseVIP w;
        w.show();
        GridModel* m = w.Grid->model();
        ASSERT_TRUE(w.Loading());
        const int first = m->rowCount();
        EXPECT_GT(first, 30);
        EXPECT_LT(first, 100000);
        // A sort while rows come, by the balance, descending.
        const int money = m->columnOfField(QStringLiteral("VIPMoney"));
        m->sortBy(money, Qt::DescendingOrder);
        EXPECT_EQ(rows(w), 100000);
        EXPECT_NEAR(m->footerValue(money)->toCurrency().toDouble(), balances, 0.005);
        EXPECT_EQ(m->sortColumn(), money);
        for (int r = 1; r < 100000; r += 331)
            ASSERT_GE(m->cellValue(r - 1, money).toCurrency(), m->cellValue(r, money).toCurrency()) << r;

        // Refreshed while rows come: the old fetch stops, the new one ends whole.
        w.Refresh();
        ASSERT_TRUE(w.Loading());
        w.Refresh();
        EXPECT_EQ(rows(w), 100000);
        EXPECT_NEAR(m->footerValue(money)->toCurrency().toDouble(), balances, 0.005);

        // Printing takes every row, also when asked while rows come.
        w.Refresh();
        ASSERT_TRUE(w.Loading());
        w.LoadAll();
        EXPECT_FALSE(w.Loading());
        EXPECT_EQ(m->rowCount(), 100000);
        w.Refresh();
        ASSERT_TRUE(w.Loading());
    }
    // Closed while rows came: the connection answers the next call.
    ClientDataSet count = DM().NewDataSet();
    count.open(QStringLiteral("select count(*) as N from P_VIP where VIPType = ?"), {Value(QStringLiteral("计次卡"))});
    EXPECT_EQ(count.value(0, QStringLiteral("N")).toInt(), 20000);
    EXPECT_TRUE(desk.messages.isEmpty()) << desk.messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MemberListHub, CardPasswordIsNeverShownPrintedOrExported)
{
    TFrmBaseVIP w;
    w.show();
    ASSERT_EQ(rows(w), 12);
    EXPECT_EQ(w.DataSet().fieldIndex(QStringLiteral("VIPPWD")), -1);
    // Whatever a layout says, no cell of the grid (and so of its print and
    // its spreadsheet, which read the grid) holds a password.
    for (int c = 0; c < w.Grid->columnCount(); ++c)
        for (int r = 0; r < rows(w); ++r)
            ASSERT_FALSE(w.Grid->model()->cellValue(r, c).toString().startsWith(QStringLiteral("secret-")));
    const GridSheet sheet = GridPrint::sheetOf(*w.Grid, w.windowTitle());
    for (int r = 0; r < sheet.rowCount; ++r)
        for (std::size_t c = 0; c < sheet.headers.size(); ++c)
            ASSERT_FALSE(sheet.cell(r, int(c)).startsWith(QStringLiteral("secret-")));
    EXPECT_EQ(w.ImportTable, QStringLiteral("P_VIP"));
}

TEST_F(MemberListHub, DeleteKeepsMovementsAndLogsWhoDeleted)
{
    hub.exec(QStringLiteral("insert into P_VIPMoney (PAut_ID, P_VIP, P_Money) select Aut_ID, P_VIP, 10 from P_VIP "
                            "where P_VIP = 'M000001'"));
    hub.exec(QStringLiteral("insert into D_YW (YID, VIPAut_ID, P_VIP) select 'Y1', Aut_ID, P_VIP from P_VIP "
                            "where P_VIP = 'M000001'"));
    TFrmBaseVIP w;
    w.show();
    w.Grid->view()->setCurrentIndex(w.Grid->model()->index(0, 0));
    ASSERT_EQ(w.DataSet().value(0, QStringLiteral("P_VIP")).toString(), QStringLiteral("M000001"));

    desk.answer = [](const QString&) { return false; };
    w.sptDelete->click();
    EXPECT_EQ(rows(w), 12);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from P_VIP")).toInt(), 12);

    desk.answer = [](const QString&) { return true; };
    w.sptDelete->click();
    EXPECT_EQ(rows(w), 11);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from P_VIP where P_VIP = 'M000001'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from D_YW")).toInt(), 1);
    const IniFile log(desk.dir().file(QStringLiteral("errorlog.ini")));
    const QStringList keys = log.keys(QStringLiteral("VIPDelete"));
    ASSERT_EQ(keys.size(), 1);
    const QString line = log.readString(QStringLiteral("VIPDelete"), keys.front());
    EXPECT_TRUE(line.contains(QStringLiteral("M000001")) && line.contains(QStringLiteral("李四"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("储值记录 1 条")) && line.contains(QStringLiteral("消费明细 1 条")))
        << line.toStdString();

    // Down to an empty list: delete and open then do nothing.
    TFrmBaseVIP::setCardEditor([](QWidget*, std::int64_t) { ADD_FAILURE() << "no card to open"; });
    while (rows(w) > 0)
        w.sptDelete->click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from P_VIP")).toInt(), 0);
    const int asked = int(desk.messages.size());
    w.sptDelete->click();
    w.sptOK->click();
    EXPECT_EQ(int(desk.messages.size()), asked);
}

TEST_F(MemberListHub, NewOpenAndBatchGoThroughTheirHooks)
{
    TFrmBaseVIP w;
    w.show();
    w.sptNew->click();
    ASSERT_FALSE(desk.messages.isEmpty());
    EXPECT_EQ(desk.messages.back(), QStringLiteral("该功能尚未提供"));

    std::vector<std::int64_t> opened;
    TFrmBaseVIP::setCardEditor([&](QWidget*, std::int64_t id) {
        opened.push_back(id);
        // What the editor would save meanwhile.
        hub.exec(id < 0 ? QStringLiteral("insert into P_VIP (P_VIP, VIPName) values ('N1', '新会员')")
                        : QStringLiteral("update P_VIP set VIPName = '改名' where Aut_ID = %1").arg(id));
    });
    w.sptNew->click();
    ASSERT_EQ(opened, (std::vector<std::int64_t>{-1}));
    EXPECT_EQ(rows(w), 13);  // refreshed after a new card

    w.Grid->view()->setCurrentIndex(w.Grid->model()->index(2, 0));
    const std::int64_t third = w.DataSet().value(2, QStringLiteral("Aut_ID")).toInt();
    w.sptOK->click();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened.back(), third);
    // Not refreshed after an edit: the old name until Refresh.
    EXPECT_EQ(w.DataSet().value(2, QStringLiteral("VIPName")).toString(), QStringLiteral("会员3"));
    w.btnRefresh->click();
    EXPECT_EQ(w.DataSet().value(2, QStringLiteral("VIPName")).toString(), QStringLiteral("改名"));

    TFrmBaseVIP::setBatchRunner([&](QWidget*) { hub.exec(QStringLiteral("insert into P_VIP (P_VIP) values ('B1'), ('B2')")); });
    w.bsSkinSpeedButton1->click();
    EXPECT_EQ(rows(w), 15);  // refreshed after a batch
}
