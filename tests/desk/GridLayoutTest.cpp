// Grid layouts in Report/dit.mdb: seeding on the first opening, applying
// titles, order, widths, hidden columns and footers, saving what the operator
// moved and resized.
#include "kit/GridLayout.h"
#include "kit/GridLayoutStore.h"
#include "kit/ListGrid.h"
#include "support/GridRows.h"

#include "SqliteDb.h"
#include "Template.h"
#include "TestDir.h"

#include <QHeaderView>
#include <gtest/gtest.h>

namespace {

const QString Layout = QStringLiteral("FrmBaseTest");

// Each call builds a separate source, so two grids compared in a test share no data. The prices
// add up to 50.50 and there are two rows, the figures the footer checks expect.
std::shared_ptr<RowSetSource> rows()
{
    Wire::RowSet rs;
    rs.fields = {field("GCode", FieldType::Text), field("GName", FieldType::Text), field("GPrice", FieldType::Currency),
                 field("GNum", FieldType::Integer), field("Aut_ID", FieldType::AutoInc)};
    rs.rows = {{Value("G1"), Value("洗发"), Value(*Currency::parse(u"30.5")), Value(2), Value(1)},
               {Value("G2"), Value("剪发"), Value(*Currency::parse(u"20")), Value(3), Value(2)}};
    return std::make_shared<RowSetSource>(std::move(rs));
}

// A grid as a window designs it: the key column hidden.
std::unique_ptr<ListGrid> designedGrid()
{
    auto g = std::make_unique<ListGrid>();
    auto c = [](const char* f, const char* t, int w, bool visible = true) {
        GridColumn col = GridColumn::of(f, t, w);
        col.visible = visible;
        return col;
    };
    // The order here fixes the column indexes 0 to 4, and the tests rely on it when they index
    // stored rows, such as seeded[1] for GName.
    g->setColumns({c("GCode", "编号", 70), c("GName", "名称", 150), c("GPrice", "单价", 90), c("GNum", "数量", 60),
                   c("Aut_ID", "Aut_ID", 40, false)});
    g->setSource(rows());
    g->resize(600, 300);
    return g;
}

// What an operator would see of a grid. The two lists run in parallel, and a hidden column appears
// in neither.
struct Look {
    std::vector<QString> order;   // shown titles left to right
    std::vector<int> widths;
    bool operator==(const Look&) const = default;
};

Look lookOf(const ListGrid& g)
{
    Look l;
    for (int c : g.shownColumns()) {
        // The title comes from the model but the width from the header section, so a width that
        // was stored and never applied to the view would show up as a difference.
        l.order.push_back(g.model()->column(c).title);
        l.widths.push_back(g.view()->horizontalHeader()->sectionSize(c));
    }
    return l;
}

class GridLayoutFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file is built first and only then opened, replacing the default-constructed db.
        Schema::buildDitDb(dir.file("Report/dit.mdb"));
        db = SqliteDb(dir.file("Report/dit.mdb"));
    }
    // Declared before db, so it is destroyed after it: the connection goes before the folder.
    TestDir dir;
    SqliteDb db;
};

} // namespace

TEST_F(GridLayoutFile, FirstOpeningSeedsTheLiveGridAndTheSecondLooksTheSame)
{
    GridLayoutStore store(db);
    auto first = designedGrid();
    // Taken before the load, so the comparison shows that seeding leaves the grid as designed.
    const Look designed = lookOf(*first);
    // False means that no layout was stored and the load seeded one from the grid; with rows
    // present it returns true.
    EXPECT_FALSE(GridLayout::load(*first, store, Layout));
    EXPECT_EQ(lookOf(*first), designed);

    const std::vector<GridLayoutRow> seeded = store.rows(Layout);
    // The hidden key gets a row as well, hence five and not four. The assertion also guards the
    // indexing that follows.
    ASSERT_EQ(seeded.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(seeded[std::size_t(i)].showOrder, i);
    EXPECT_EQ(seeded[1].fileName, QStringLiteral("GName"));
    EXPECT_EQ(seeded[1].fileTitle, QStringLiteral("名称"));
    EXPECT_EQ(seeded[1].width, 150);
    EXPECT_EQ(seeded[1].dataType, 1);
    EXPECT_EQ(seeded[2].dataType, 2);   // money may be summed
    EXPECT_FALSE(seeded[4].shown);      // the hidden key stays hidden

    auto second = designedGrid();
    EXPECT_TRUE(GridLayout::load(*second, store, Layout));
    EXPECT_EQ(lookOf(*second), designed);
}

TEST_F(GridLayoutFile, StoredLayoutGivesTitlesOrderWidthsHiddenColumnsAndFooters)
{
    GridLayoutStore store(db);
    auto seedGrid = designedGrid();
    // This load is only there to seed the rows that the test then edits.
    GridLayout::load(*seedGrid, store, Layout);

    std::vector<GridLayoutRow> r = store.rows(Layout);
    // The new order is GName 0, GPrice 1, GCode 2. GNum keeps 3 but is hidden, as is the key,
    // which leaves three columns with widths 200, 90 and 70.
    r[0].showOrder = 2;                      // GCode
    r[1].showOrder = 0;                      // GName
    r[1].userTitle = QStringLiteral("项目名称");
    r[1].width = 200;
    r[2].showOrder = 1;                      // GPrice
    r[2].gridMoney = true;
    r[2].footer = r[2].sum = true;
    r[3].shown = false;                      // GNum
    r[0].footer = r[0].sum = r[0].count = true;   // both: the count wins
    GridLayoutRow stray;
    stray.tableName = Layout;
    // No column of the grid has this field, and its order collides with GName's 0. The load has to
    // pass over it without disturbing the others.
    stray.fileName = QStringLiteral("NoSuchField");
    stray.showOrder = 0;
    r.push_back(stray);
    store.apply(r, {});

    auto g = designedGrid();
    EXPECT_TRUE(GridLayout::load(*g, store, Layout));
    EXPECT_EQ(lookOf(*g), (Look{{"项目名称", "单价", "编号"}, {200, 90, 70}}));
    const int price = g->columnOfField(QStringLiteral("GPrice"));
    EXPECT_TRUE(g->model()->column(price).gridMoney);
    EXPECT_EQ(g->model()->footerText(price), QStringLiteral("￥50.50"));
    // The count of the two rows, not a sum over the text codes.
    EXPECT_EQ(g->model()->footerText(g->columnOfField(QStringLiteral("GCode"))), QStringLiteral("2"));
    // The grid is never shown, so isVisible() would be false in any case; isVisibleTo() asks
    // whether the footer would appear along with its grid.
    EXPECT_TRUE(g->footer()->isVisibleTo(g.get()));
    EXPECT_TRUE(g->view()->isColumnHidden(g->columnOfField(QStringLiteral("GNum"))));
}

TEST_F(GridLayoutFile, SaveStoresMovedAndResizedColumnsForTheNextOpening)
{
    GridLayoutStore store(db);
    auto g = designedGrid();
    GridLayout::load(*g, store, Layout);
    // GNum goes from fourth place to the front and the others shift right, giving 60, 70, 222, 90
    // with the resized name column.
    g->moveColumn(g->columnOfField(QStringLiteral("GNum")), 0);
    g->view()->setColumnWidth(g->columnOfField(QStringLiteral("GName")), 222);
    GridLayout::save(*g, store, Layout);

    // A newly designed grid knows nothing of the move, so what it shows after the load can only
    // have come from the store.
    auto again = designedGrid();
    GridLayout::load(*again, store, Layout);
    EXPECT_EQ(lookOf(*again), (Look{{"数量", "编号", "名称", "单价"}, {60, 70, 222, 90}}));

    // A layout without rows is only seeded by a load: save writes nothing.
    GridLayout::save(*g, store, QStringLiteral("FrmNeverLoaded"));
    EXPECT_FALSE(store.hasRows(QStringLiteral("FrmNeverLoaded")));
}
