// The list grid's model: title-click sorting (money, pinyin), footers over
// Currency values, money display and ledger cells.
#include "kit/GridModel.h"
#include "kit/LedgerMoney.h"
#include "kit/ListGrid.h"
#include "support/GridRows.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {

// The parse result is dereferenced unchecked, so pass only texts that are valid amounts.
Currency money(const char* text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

// The amounts cover the awkward cases: a negative, a null (A3), one that vanishes at two decimals
// (A4's neighbour, 0.0001) and one above ten thousand. The codes A1 to A6 record the source order,
// so a sorted column of codes shows where each row went.
std::shared_ptr<RowSetSource> members()
{
    Wire::RowSet rs;
    rs.fields = {field("VIPCode", FieldType::Text), field("VIPName", FieldType::Text),
                 field("VIPMoney", FieldType::Currency), field("VIPNum", FieldType::Integer)};
    auto row = [](const char* code, const char* name, Value m, int n) {
        return std::vector<Value>{Value(QString::fromUtf8(code)), Value(QString::fromUtf8(name)), m, Value(n)};
    };
    rs.rows = {row("A1", "张三", money("10.10"), 1), row("A2", "李四", money("-3"), 2), row("A3", "王五", Value(), 3),
               row("A4", "阿明", money("200.20"), 4), row("A5", "陈七", money("0.0001"), 5),
               row("A6", "赵六", money("12345.67"), 6)};
    return std::make_shared<RowSetSource>(std::move(rs));
}

// Reads through the model's row numbers, so the result follows the current sort. It takes the cell
// values, not the formatted display text.
std::vector<QString> columnTexts(const GridModel& m, int column)
{
    std::vector<QString> out;
    for (int r = 0; r < m.rowCount(); ++r)
        out.push_back(m.cellValue(r, column).toString());
    return out;
}

GridColumn col(const char* f, const char* title, bool money = false, GridColumn::Footer footer = GridColumn::Footer::None)
{
    GridColumn c = GridColumn::of(f, title, 80, money);
    c.footer = footer;
    return c;
}

} // namespace

TEST(GridModel, TitleClicksSortMoneyAndToggle)
{
    GridModel m;
    m.setColumns({col("VIPCode", "编号"), col("VIPName", "姓名"), col("VIPMoney", "余额", true)});
    m.setSource(members());
    m.toggleSort(2);
    EXPECT_EQ(m.sortOrder(), Qt::AscendingOrder);
    // Null first, then by exact value: 0.0001 sorts above a negative and below 10.10.
    EXPECT_EQ(columnTexts(m, 0), (std::vector<QString>{"A3", "A2", "A5", "A1", "A4", "A6"}));
    // No two amounts are equal, so the descending order is the exact reverse, with the null last.
    m.toggleSort(2);
    EXPECT_EQ(m.sortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(columnTexts(m, 0), (std::vector<QString>{"A6", "A4", "A1", "A5", "A2", "A3"}));
    // A third click goes back to ascending; the source order returns only through clearSort().
    m.toggleSort(2);
    EXPECT_EQ(m.sortOrder(), Qt::AscendingOrder);
    // Another title starts ascending; row numbers follow the rows as shown.
    m.toggleSort(0);
    // Column 0 was just sorted ascending, so a model that merely flipped the order on every click
    // would come out descending here.
    m.toggleSort(1);
    EXPECT_EQ(m.sortColumn(), 1);
    EXPECT_EQ(m.sortOrder(), Qt::AscendingOrder);
    // The first shown row is numbered 1 whichever source row it holds.
    EXPECT_EQ(m.headerData(0, Qt::Vertical, Qt::DisplayRole).toInt(), 1);
    m.clearSort();
    EXPECT_EQ(columnTexts(m, 0), (std::vector<QString>{"A1", "A2", "A3", "A4", "A5", "A6"}));
}

TEST(GridModel, ChineseTextSortsByPinyin)
{
    // The zh_CN collation of the installed ICU orders Han characters by their
    // reading; code-point order would give 张 李 王 阿 赵 陈.
    GridModel m;
    m.setColumns({col("VIPName", "姓名")});
    m.setSource(members());
    m.toggleSort(0);
    // The readings are a, chen, li, wang, zhang, zhao; 张 comes before 赵 because n sorts before o.
    EXPECT_EQ(columnTexts(m, 0), (std::vector<QString>{"阿明", "陈七", "李四", "王五", "张三", "赵六"}));
    m.toggleSort(0);
    EXPECT_EQ(columnTexts(m, 0), (std::vector<QString>{"赵六", "张三", "王五", "李四", "陈七", "阿明"}));

    // Latin text ignores case.
    Wire::RowSet rs;
    rs.fields = {field("Name", FieldType::Text)};
    // By character code the capitals would come first: Apple, Banana2, apricot, banana.
    for (const char* s : {"banana", "Apple", "apricot", "Banana2"})
        rs.rows.push_back({Value(QString::fromLatin1(s))});
    // With the designed columns cleared, column 0 has to come from the new source's own field.
    m.setColumns({});
    m.setSource(std::make_shared<RowSetSource>(rs));
    m.toggleSort(0);
    EXPECT_EQ(columnTexts(m, 0), (std::vector<QString>{"Apple", "apricot", "banana", "Banana2"}));
}

TEST(GridModel, MoneyDisplayAndFooterSums)
{
    GridModel m;
    // The columns are in a different order from the source fields: index 1 is the money, 2 the
    // number and 3 the name.
    m.setColumns({col("VIPCode", "编号", false, GridColumn::Footer::Count), col("VIPMoney", "余额", true, GridColumn::Footer::Sum),
                  col("VIPNum", "次数", false, GridColumn::Footer::Sum), col("VIPName", "姓名")});
    m.setSource(members());
    EXPECT_EQ(m.data(m.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("￥10.10"));
    // A null amount shows as blank, not as zero.
    EXPECT_EQ(m.data(m.index(2, 1), Qt::DisplayRole).toString(), QString());
    // "￥#0.00" puts the sign of a negative amount before the symbol.
    EXPECT_EQ(m.data(m.index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("-￥3.00"));
    // Exact four-decimal sum: 10.10 - 3 + 200.20 + 0.0001 + 12345.67.
    EXPECT_EQ(m.footerValue(1)->toCurrency(), money("12552.9701"));
    // Only the text is cut to two decimals; the footer value above keeps all four.
    EXPECT_EQ(m.footerText(1), QStringLiteral("￥12552.97"));
    EXPECT_EQ(m.footerText(0), QStringLiteral("6"));
    // 1 + 2 + 3 + 4 + 5 + 6.
    EXPECT_EQ(m.footerText(2), QStringLiteral("21"));
    // A column without a footer has no value at all, which is not the same as a sum of zero.
    EXPECT_FALSE(m.footerValue(3).has_value());
    EXPECT_TRUE(m.hasFooters());

    // Sums of many small amounts do not drift.
    Wire::RowSet rs;
    rs.fields = {field("PMoney", FieldType::Currency)};
    // 0.1 has no exact binary form, so a sum kept in double would gather rounding errors; in
    // Currency a thousand of them make exactly 100.
    for (int i = 0; i < 1000; ++i)
        rs.rows.push_back({Value(money("0.1"))});
    m.setColumns({col("PMoney", "金额", true, GridColumn::Footer::Sum)});
    m.setSource(std::make_shared<RowSetSource>(rs));
    EXPECT_EQ(m.footerText(0), QStringLiteral("￥100.00"));
    // The row set was passed above without std::move because it is filled again here. The columns
    // stay in place, so the footer has to be computed anew from the new source.
    rs.rows = {{Value(money("-0.5"))}, {Value(money("-0.25"))}};
    m.setSource(std::make_shared<RowSetSource>(rs));
    EXPECT_EQ(m.footerText(0), QStringLiteral("-￥0.75"));
}

TEST(LedgerMoney, CellsSeparatorsAndColours)
{
    const int cell = 10;
    // The width is 125 for cells of 10: twelve whole cells fit and the remaining 5 give no further
    // cell.
    LedgerLayout l = Ledger::layout(money("1234.5"), QStringLiteral("￥"), 12 * cell + 5, cell);
    EXPECT_EQ(l.cellCount, 12);
    // From the right: 0 5 4 3 2 1 ￥ — the decimal point takes no cell.
    EXPECT_EQ(QString(l.chars.data(), qsizetype(l.chars.size())), QStringLiteral("054321￥"));
    EXPECT_EQ(l.textColor, Ledger::DigitColor);
    ASSERT_EQ(l.separators.size(), 11u);
    EXPECT_EQ(l.separators[0], Ledger::PlainLine);
    EXPECT_EQ(l.separators[1], Ledger::PointLine);      // between units and tenths
    EXPECT_EQ(l.separators[4], Ledger::ThousandsLine);  // before the hundreds digit
    EXPECT_EQ(l.separators[7], Ledger::ThousandsLine);
    EXPECT_EQ(l.separators[10], Ledger::ThousandsLine);
    EXPECT_EQ(l.separators[5], Ledger::PlainLine);

    l = Ledger::layout(money("-8.05"), QStringLiteral("$"), 6 * cell, cell);
    EXPECT_EQ(QString(l.chars.data(), qsizetype(l.chars.size())), QStringLiteral("508$"));   // minus takes no cell
    EXPECT_EQ(l.textColor, Ledger::NegativeColor);

    l = Ledger::layout(Currency(), QStringLiteral("￥"), 8 * cell, cell);
    // Zero leaves the cells blank, without even the symbol, but the seven lines between the eight
    // cells are still drawn.
    EXPECT_TRUE(l.chars.empty());
    EXPECT_EQ(l.separators.size(), 7u);

    // Too narrow a column keeps the rightmost cells.
    l = Ledger::layout(money("12345.67"), QStringLiteral("￥"), 4 * cell, cell);
    // Read from the left this is 45.67: the leading 123 and the symbol are cut off, so a narrow
    // column shows a different amount.
    EXPECT_EQ(QString(l.chars.data(), qsizetype(l.chars.size())), QStringLiteral("7654"));
}

TEST(ListGrid, TitleClickSortsAndTabSkipsColumnsWithoutStop)
{
    ListGrid grid;
    GridColumn name = col("VIPName", "姓名");
    name.tabStop = false;
    grid.setColumns({col("VIPCode", "编号"), name, col("VIPMoney", "余额", true)});
    grid.setSource(members());
    grid.resize(500, 300);
    grid.show();
    // The signal is emitted directly, which tests the grid's connection to the header without
    // depending on pixel positions.
    emit grid.view()->horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(grid.model()->sortColumn(), 2);
    // The header's arrow has to follow the model's sort column.
    EXPECT_EQ(grid.view()->horizontalHeader()->sortIndicatorSection(), 2);
    emit grid.view()->horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(grid.model()->sortOrder(), Qt::DescendingOrder);
    grid.clearSort();
    EXPECT_EQ(grid.model()->sortColumn(), -1);

    grid.view()->setFocus();
    grid.view()->setCurrentIndex(grid.model()->index(0, 0));
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(grid.view(), &tab);
    // Column 1 has no tab stop, so Tab goes from 0 straight to 2.
    EXPECT_EQ(grid.view()->currentIndex().column(), 2);
    QApplication::sendEvent(grid.view(), &tab);
    // From the last column Tab wraps to the first stop of the next row.
    EXPECT_EQ(grid.view()->currentIndex(), grid.model()->index(1, 0));
}

// A grid shows rows: its cells take no edits (not by keys, not by a delegate
// writing through the model) until the window switches cell editing on.
TEST(GridModel, CellsTakeEditsOnlyWhenSwitchedOn)
{
    ListGrid grid;
    grid.setColumns({col("VIPCode", "编号"), col("VIPMoney", "余额", true)});
    // The test keeps its own pointer to the source, so it can see whether a write reached the data
    // behind the model.
    auto rows = members();
    grid.setSource(rows);
    GridModel& m = *grid.model();
    const QModelIndex cell = m.index(0, 1);
    EXPECT_FALSE(m.flags(cell) & Qt::ItemIsEditable);
    EXPECT_EQ(grid.view()->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The model itself refuses the write; relying on flags and edit triggers alone would not stop
    // a caller that uses setData() directly.
    EXPECT_FALSE(m.setData(cell, QStringLiteral("1"), Qt::EditRole));
    // Model column 1 is field 2 of the source, the money.
    EXPECT_EQ(rows->value(0, 2).toString(), money("10.10").toString());

    grid.setCellEditing(true);
    EXPECT_TRUE(m.flags(cell) & Qt::ItemIsEditable);
    EXPECT_NE(grid.view()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(m.setData(cell, QStringLiteral("1"), Qt::EditRole));
    // The typed text "1" arrives in the source as an amount.
    EXPECT_EQ(rows->value(0, 2).toString(), money("1").toString());
}
