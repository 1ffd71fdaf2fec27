// Column titles of the grids that list table rows as they come: the item and
// employee pickers, the bill editor's package and bill pickers, the reminder
// windows and the item list. Each shown column is headed by its caption,
// never by the field's name, on a fresh desk (layouts seeded at first
// showing) and on a desk whose layouts were once seeded with field names.
#include "MemberSupport.h"

#include "GridLayoutStore.h"
#include "calendar/FrmBaseVIPAlter.h"
#include "calendar/FrmBaseVIPDateAlter.h"
#include "catalog/FrmBaseGoods.h"
#include "catalog/FrmFindPicker.h"
#include "catalog/PickerRules.h"
#include "kit/ListGrid.h"
#include "sales/FrmBaseSaleEditJXXF.h"
#include "sales/FrmBaseSaleYIDList.h"

#include <QApplication>
#include <QRegularExpression>

namespace {

class GridCaptions : public MemberDesk {
protected:
    void SetUp() override
    {
        // The base fixture is set up before any rows are added. The rows below then give the
        // windows opened by cases() something to list.
        MemberDesk::SetUp();
        // One card serves both reminder lists: the birthday falls on 1 January, the day the
        // reminder case passes as 2026-01-01, and the end date in 2000 lies long before it.
        card(QStringLiteral("V001"), QStringLiteral("VIPName, VIPMobile, VIPBirthDate, isXQ, EndDate"),
             QStringLiteral("'张一', '13800001111', '1990-01-01', 1, '2000-01-01'"));
        // The appointment is dated by SQLite's own local today, because the due-appointments
        // window is opened without a date. A fixed date would fall out of step with the day the
        // test runs.
        hub.exec(QStringLiteral(
            "insert into B_Goods (GType, G_ID, G_Name, TypeName) values ('服务项目', 'S01', '洗发', '美发');"
            "insert into B_Emp (EID, EName) values ('E01', '张三');"
            "insert into P_VIPTimeXF (P_VIP, P_Date, EndDate, VIPMoney, XFTime, XNum, G_ID, G_Name, G_Unit, S_Price) "
            "values ('V001', '2026-01-01', '2027-01-01', 100, 10, 0, 'S01', '洗发', '次', 20);"
            "insert into D_YW (YID, YDate, P_VIP, VIPName) values ('XF0001', '2026-01-01 10:00:00', 'V001', '张一');"
            "insert into P_VIPDate (YID, P_VIP, VIPName, DType, DDate, MTitle) "
            "values ('YY0001', 'V001', '张一', 0, date('now', 'localtime'), '复诊')"));
    }
};

// One window under test. It holds functions instead of a window, so each run of a case opens a
// fresh one, and the name goes into the failure trace.
struct Case {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> open;
    // The grids belong to the window: these raw pointers are good only while the window returned
    // by open is alive.
    std::function<std::vector<ListGrid*>(QWidget&)> grids;
};

// Shows the window and lets pending events run, so that work queued by the showing is done before
// a grid is read. The return moves the typed pointer into a unique_ptr<QWidget>, which lets the
// cases share one signature.
template <class W>
std::unique_ptr<QWidget> opened(std::unique_ptr<W> w)
{
    w->show();
    QApplication::processEvents();
    return w;
}

// findChildren searches the whole widget tree, so grids nested in panels or on hidden pages are
// checked too.
std::vector<ListGrid*> allGrids(QWidget& w)
{
    const QList<ListGrid*> found = w.findChildren<ListGrid*>();
    return {found.begin(), found.end()};
}

std::vector<Case> cases()
{
    return {
        {"item picker", [] { return opened(std::make_unique<TFrmFindPicker>(nullptr, PickerRules::Goods())); }, allGrids},
        {"employee picker",
         [] { return opened(std::make_unique<TFrmFindPicker>(nullptr, PickerRules::Employees())); }, allGrids},
        {"package picker",
         [] {
             auto w = std::make_unique<TFrmBaseSaleEditJXXF>();
             // Set before opened() shows the window. V001 is the card that SetUp gave a package.
             w->MemberCardNo = QStringLiteral("V001");
             return opened(std::move(w));
         },
         allGrids},
        {"bill picker",
         [] {
             auto w = std::make_unique<TFrmBaseSaleYIDList>();
             // The fixture's bill XF0001 begins with this text.
             w->BillNoText = QStringLiteral("XF");
             return opened(std::move(w));
         },
         allGrids},
        {"birthday and expiry reminders",
         [] { return opened(std::make_unique<TFrmBaseVIPAlter>(nullptr, QDate(2026, 1, 1))); }, allGrids},
        {"due appointments", [] { return opened(std::make_unique<TFrmBaseVIPDateAlter>()); }, allGrids},
        {"item list", [] { return opened(std::make_unique<TFrmBaseGoods>()); }, allGrids},
    };
}

// Shown columns headed by an identifier, or by their own field's name.
QStringList rawTitles(const ListGrid& grid)
{
    // Anchored at both ends, so the whole title must look like an identifier: "G_Name" is caught,
    // a Chinese caption is not. A one-word Latin caption such as "Code" would be reported as well.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QStringList bad;
    for (int c : grid.shownColumns()) {
        const GridColumn col = grid.column(c);
        // The comparison with the field ignores case and also catches a field name that the
        // identifier pattern lets through, such as one with a space.
        if (col.title.isEmpty() || col.title.compare(col.field, Qt::CaseInsensitive) == 0
            || identifier.match(col.title).hasMatch())
            bad << col.field + QStringLiteral(" headed \"") + col.title + u'"';
    }
    return bad;
}

void expectCaptions(const Case& c)
{
    SCOPED_TRACE(c.name);
    std::unique_ptr<QWidget> w = c.open();
    const std::vector<ListGrid*> grids = c.grids(*w);
    // Without this a window with no grids would pass with nothing checked. The assertion leaves
    // only this function, so the caller's loop goes on to the next window.
    ASSERT_FALSE(grids.empty());
    for (const ListGrid* g : grids) {
        EXPECT_FALSE(g->shownColumns().empty()) << g->objectName().toStdString();
        const QStringList bad = rawTitles(*g);
        EXPECT_TRUE(bad.isEmpty()) << g->objectName().toStdString() << ": " << bad.join(u',').toStdString();
        // The password field may not be shown at all, not even under a proper caption.
        for (int col : g->shownColumns())
            EXPECT_NE(g->column(col).field.compare(QStringLiteral("VIPPWD"), Qt::CaseInsensitive), 0);
    }
}

// A missing column gives an empty title, so the caller's comparison fails instead of reading
// column -1.
QString titleOf(const ListGrid& grid, const char* field)
{
    const int c = grid.columnOfField(QString::fromLatin1(field));
    return c < 0 ? QString() : grid.column(c).title;
}

} // namespace

TEST_F(GridCaptions, EveryShownColumnIsHeadedByItsCaption)
{
    for (const Case& c : cases())
        expectCaptions(c);
    // Opened a second time, from the layouts the first showing stored.
    for (const Case& c : cases())
        expectCaptions(c);
}

TEST_F(GridCaptions, LayoutsOnceSeededWithFieldNamesKeepTheDesignedCaptions)
{
    // The rows have to be in the store before the first window opens, or that window would find no
    // layout and seed its own.
    GridLayoutStore store(DM().DBDitCon);
    std::vector<GridLayoutRow> raw;
    int order = 0;
    for (const char* field : {"G_ID", "G_Name", "GType", "TypeName"}) {
        GridLayoutRow r;
        r.tableName = QStringLiteral("FrmFindGoods");
        // Title and field name are the same text here, which is the state the test needs:
        // rawTitles() would report it if a grid took the stored title as it stands.
        r.fileName = r.fileTitle = QString::fromLatin1(field);
        r.showOrder = order++;
        r.width = 80;
        r.shown = true;
        r.tabStop = true;
        raw.push_back(r);
    }
    store.append(raw);
    for (const Case& c : cases())
        expectCaptions(c);
}

// The item kind and the item type are told apart in the list and its picker.
TEST_F(GridCaptions, ItemKindAndItemTypeHeadings)
{
    // Each lambda has a type of its own, so both are wrapped in the same std::function type to let
    // the braced list be iterated.
    for (auto open : {std::function<std::unique_ptr<QWidget>()>([] { return opened(std::make_unique<TFrmBaseGoods>()); }),
                      std::function<std::unique_ptr<QWidget>()>(
                          [] { return opened(std::make_unique<TFrmFindPicker>(nullptr, PickerRules::Goods())); })}) {
        std::unique_ptr<QWidget> w = open();
        const ListGrid* grid = w->findChild<ListGrid*>();
        ASSERT_NE(grid, nullptr);
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(titleOf(*grid, "GType"), QStringLiteral("项目种类"));
        EXPECT_EQ(titleOf(*grid, "TypeName"), QStringLiteral("项目类别"));
    }
}
