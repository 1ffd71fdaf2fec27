// List windows after a click on a column title: the row the operator has on
// screen is the row that is deleted, in the windows as the desk composes
// them (main window, login, module dispatch) over a real memberhub.
#include "support/HubFixture.h"

#include "DeskHooks.h"
#include "FrmMain.h"
#include "ListGrid.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "calendar/DeskCalendar.h"
#include "calendar/FrmBaseVIPDate.h"
#include "members/DeskMemberList.h"
#include "members/FrmBaseVIPList.h"
#include "rights/DeskRights.h"
#include "rights/ModuleRegistry.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct ListCase {
    const char* name;
    int module;
    const char* table;
    const char* keyField;      // shown in the grid, names the row
    const char* sortField;     // the column whose title is clicked
    const char* insert;        // three rows whose sort order is the reverse of their stored order
    const char* deleteButton;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class SortedList : public ::testing::TestWithParam<ListCase> {
protected:
    SortedList()
    {
        hub.start();
        desk.pointAt(hub.port());
        golPub().AppDir = desk.path();
        DeskRights::install();
        DeskHooks::setLoginDialog([](TFrmMain&) { return true; });
        DeskCalendar::install();
        DeskMemberList::install();
    }
    ~SortedList() override
    {
        DeskHooks::resetAll();
        ModuleRegistry::clear();
    }
    QString remaining(const ListCase& c)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(QStringLiteral("select group_concat(%1, ',') from (select %1 from %2 order by Aut_ID)")
                             .arg(QLatin1String(c.keyField), QLatin1String(c.table)))
            .toString();
    }
    HubServer hub;
    DeskFolder desk;
};

// The view row whose cell in `column` shows `text`.
int shownRow(ListGrid& grid, int column, const QString& text)
{
    for (int r = 0; r < grid.model()->rowCount(); ++r)
        if (grid.model()->cellValue(r, column).toString() == text)
            return r;
    return -1;
}

} // namespace

TEST_P(SortedList, DeleteTakesTheRowOnScreen)
{
    const ListCase& c = GetParam();
    hub.exec(QString::fromUtf8(c.insert));
    TFrmMain main;
    ASSERT_TRUE(main.RunStartup());
    main.show();
    main.OpenModule(c.module);
    QWidget* window = ModuleRegistry::openWindow(c.module);
    ASSERT_NE(window, nullptr) << desk.messages.join(QLatin1Char('|')).toStdString();
    auto* grid = window->findChild<ListGrid*>(QStringLiteral("DBGridEh1"));
    ASSERT_NE(grid, nullptr);
    QTableView* view = grid->view();
    ASSERT_EQ(grid->model()->rowCount(), 3);

    // A click on the title sorts: the last stored row is shown first.
    const int sortColumn = grid->columnOfField(QString::fromLatin1(c.sortField));
    ASSERT_GE(sortColumn, 0);
    QHeaderView* titles = view->horizontalHeader();
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                      QPoint(titles->sectionViewportPosition(sortColumn) + 5, titles->height() / 2));
    const int keyColumn = grid->columnOfField(QString::fromLatin1(c.keyField));
    ASSERT_EQ(grid->model()->cellValue(0, keyColumn).toString(), QStringLiteral("K3"));

    // The operator picks the row of K3 on screen and deletes it.
    const QModelIndex k3 = grid->model()->index(shownRow(*grid, keyColumn, QStringLiteral("K3")), keyColumn);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(k3).center());
    auto* del = window->findChild<QPushButton*>(QString::fromLatin1(c.deleteButton));
    ASSERT_NE(del, nullptr);
    desk.messages.clear();
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_TRUE(desk.shown(QStringLiteral("1034")));
    EXPECT_EQ(remaining(c), QStringLiteral("K1,K2"));
    EXPECT_EQ(shownRow(*grid, keyColumn, QStringLiteral("K3")), -1);
    EXPECT_EQ(grid->model()->rowCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SortedList,
    ::testing::Values(
        ListCase{"Appointments", 2008, "P_VIPDate", "YID", "MTitle",
                 "insert into P_VIPDate (YID, DType, MTitle) values ('K1', 0, 'c'), ('K2', 0, 'b'), ('K3', 0, 'a')",
                 "btnDelete"},
        ListCase{"Members", 2005, "P_VIP", "P_VIP", "VIPName",
                 "insert into P_VIP (P_VIP, VIPName, VIPStatus, VIPType) values ('K1', 'c', '正常使用', '储值卡'), "
                 "('K2', 'b', '正常使用', '储值卡'), ('K3', 'a', '正常使用', '储值卡')",
                 "sptDelete"}),
    [](const ::testing::TestParamInfo<ListCase>& i) { return std::string(i.param.name); });
