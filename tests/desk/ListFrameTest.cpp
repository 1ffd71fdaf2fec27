// The list-window frame against a real memberhub: the show sequence (query,
// layout, tree, search panel), tree and search conditions, refresh, export
// hook, layout stored at close; the column editor and the search-field editor.
#include "kit/FrmBaseGridCol.h"
#include "kit/FrmFrmFind.h"
#include "kit/GridLayoutStore.h"
#include "kit/ListFrame.h"
#include "kit/ListGrid.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "support/HubFixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Opens a sample goods list on a hub seeded with three goods and works it through its buttons,
// tree and search panel, checking the outcome mostly by the rows in the grid model. The sample
// sets its base query, columns and tree source in the constructor, since show() uses them to load
// data and layout. Tree clicks and searches replace the condition and reload the grid. Column
// layouts live in the desk's own dictionary database, read here through GridLayoutStore, and are
// seeded by the first show and rewritten by close.
class TFrmBaseGoodsSample : public TFrmBaseList {
public:
    TFrmBaseGoodsSample()
    {
        // This name is the key for the stored layout and the search fields. The tests look up rows
        // under "FrmBaseGoods", so the two must stay the same.
        setObjectName(QStringLiteral("FrmBaseGoods"));
        setBaseQuery(QStringLiteral("select * from B_Goods"));
        auto c = [](const char* f, const char* t, bool money = false) {
            GridColumn col;
            col.field = QString::fromLatin1(f);
            col.title = QString::fromUtf8(t);
            col.money = money;
            return col;
        };
        // The tests address columns by position: 0 is G_ID and 3 is S_Price, the one money column.
        Grid->setColumns({c("G_ID", "项目编号"), c("G_Name", "项目名称"), c("GType", "项目类别"), c("S_Price", "售价", true)});
        // The first name picks the dictionary values shown as nodes, the second is the column a
        // clicked node filters on.
        setTreeSources({TreeSource{TreeSource::Dictionary, QStringLiteral("Gtype"), QStringLiteral("GType")}});
    }
};

class ListFrameHub : public ::testing::Test {
protected:
    ListFrameHub()
        : hub([](SqliteDb& db) {
            // Two rows share one type so that a type search finds 2 of 3, and one name holds an
            // apostrophe for the text search.
            db.exec(QStringLiteral(
                "insert into B_Goods (G_ID, G_Name, GType, S_Price) values ('G01', '剪发', '服务项目', 20), "
                "('G02', 'O''Neil 洗发水', '商品', 35.5), ('G03', '烫发', '服务项目', 120)"));
        })
    {
        hub.start();
        folder = std::make_unique<DeskFolder>();
        // The port is asked for after start(), when the hub is running.
        folder->connect(hub.port());
    }
    int rows(TFrmBaseList& w) { return w.Grid->model()->rowCount(); }

    HubServer hub;
    // Declared after hub, so the desk goes away before the server it is connected to.
    std::unique_ptr<DeskFolder> folder;
};

} // namespace

TEST_F(ListFrameHub, ShowFillsGridTreeAndSearchPanelAndConditionsReload)
{
    int exported = 0;
    // The hook is static and captures a local variable by reference, so it is cleared again
    // further down, before that variable goes out of scope.
    TFrmBaseList::setExportHook([&](TFrmBaseList&, ListGrid& g) { exported = g.model()->rowCount(); });
    TFrmBaseGoodsSample w;
    w.show();
    EXPECT_EQ(rows(w), 3);
    // Tree: root caption from S_Dit 'Fall', the Gtype values in order.
    ASSERT_EQ(w.Tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = w.Tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("全部"));
    ASSERT_GE(root->childCount(), 2);
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("商品"));
    w.TreeNodeClicked(root->child(1));
    EXPECT_EQ(rows(w), 1);
    // The root node stands for no restriction and brings all three rows back.
    w.TreeNodeClicked(root);
    EXPECT_EQ(rows(w), 3);

    // Search panel from S_FrmFilter: G_ID, G_Name, G_PY (text), GType (drop-down).
    ASSERT_EQ(w.SearchPanel->fields().size(), 4u);
    auto* type = qobject_cast<QComboBox*>(w.SearchPanel->editorFor(QStringLiteral("GType")));
    ASSERT_NE(type, nullptr);
    EXPECT_GE(type->findText(QStringLiteral("服务项目")), 0);
    type->setEditText(QStringLiteral("服务项目"));
    w.btnFind->click();
    EXPECT_EQ(rows(w), 2);
    // The type has to be emptied first: fields are joined with "and", and the O'Neil row belongs
    // to the other type, so both together would find nothing.
    type->setEditText(QString());
    qobject_cast<QLineEdit*>(w.SearchPanel->editorFor(QStringLiteral("G_Name")))->setText(QStringLiteral("O'Neil"));
    w.btnFind->click();
    ASSERT_EQ(rows(w), 1);
    EXPECT_EQ(w.Grid->model()->cellValue(0, 0).toString(), QStringLiteral("G02"));
    // The shipped layout of FrmBaseGoods (Report/dit.mdb) has no money format on prices.
    EXPECT_EQ(w.Grid->model()->data(w.Grid->model()->index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("35.50"));

    // Refresh keeps the condition and drops the sort order.
    w.Grid->model()->toggleSort(0);
    w.btnRefresh->click();
    // The sort was switched on just before, so -1 shows that the refresh reset it, while the
    // single row shows that the name condition was sent again.
    EXPECT_EQ(w.Grid->model()->sortColumn(), -1);
    EXPECT_EQ(rows(w), 1);

    w.btnExport->click();
    // The hook gets the grid as filtered, one row, not the full list of three.
    EXPECT_EQ(exported, 1);
    TFrmBaseList::setExportHook({});
    EXPECT_TRUE(folder->messages.isEmpty()) << folder->messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ListFrameHub, FirstOpeningSeedsTheLayoutAndCloseStoresTheColumnOrder)
{
    GridLayoutStore store(DM().DBDitCon);
    // Removing the shipped layout makes the next show a first opening, which has to write rows
    // from the columns set in the constructor.
    DM().DBDitCon.execute(QStringLiteral("delete from dit_Grid where TableName = 'FrmBaseGoods'"));
    {
        TFrmBaseGoodsSample w;
        w.show();
        const auto seeded = store.rows(QStringLiteral("FrmBaseGoods"));
        ASSERT_EQ(seeded.size(), 4u);
        EXPECT_EQ(seeded[3].fileTitle, QStringLiteral("售价"));
        EXPECT_TRUE(seeded[3].money);
        EXPECT_EQ(seeded[3].dataType, 2);
        // Column 3, the price, moves to the front. Nothing is stored until close().
        w.Grid->moveColumn(3, 0);
        w.close();
    }
    const auto stored = store.rows(QStringLiteral("FrmBaseGoods"));
    EXPECT_EQ(stored[0].fileName, QStringLiteral("S_Price"));
    TFrmBaseGoodsSample again;
    again.show();
    // shownColumns() lists model column numbers in screen order, so 3 in front means the second
    // window took over the stored order.
    EXPECT_EQ(again.Grid->shownColumns().front(), 3);
}

TEST_F(ListFrameHub, ColumnEditorSumsOnlyNumbersAndSavesOnlyOnSave)
{
    GridLayoutStore store(DM().DBDitCon);
    const QString layout = QStringLiteral("FrmBaseGoods");
    const auto before = store.rows(layout);
    ASSERT_FALSE(before.empty());
    {
        TFrmBaseGridCol editor(store, layout);
        const int name = editor.rowOfField(QStringLiteral("G_Name"));
        const int price = editor.rowOfField(QStringLiteral("S_Price"));
        ASSERT_GE(name, 0);
        ASSERT_GE(price, 0);
        editor.Grid()->item(name, TFrmBaseGridCol::Sum)->setCheckState(Qt::Checked);
        // The editor takes the tick back itself, because G_Name is not numeric, and says so in a
        // message.
        EXPECT_EQ(editor.Grid()->item(name, TFrmBaseGridCol::Sum)->checkState(), Qt::Unchecked);
        ASSERT_FALSE(folder->messages.isEmpty());
        EXPECT_EQ(folder->messages.front(), QStringLiteral("不是数字类型，不可以合计操作"));
        editor.Grid()->item(price, TFrmBaseGridCol::Sum)->setCheckState(Qt::Checked);
        // Ticking the sum also ticks the footer, since a total needs a footer to appear in.
        EXPECT_EQ(editor.Grid()->item(price, TFrmBaseGridCol::Footer)->checkState(), Qt::Checked);
        editor.reject();   // "关闭": nothing written
        EXPECT_FALSE(editor.saved());
    }
    // The price was ticked before closing, so an unchanged layout shows that edits stay in the
    // editor until Save().
    EXPECT_EQ(store.rows(layout), before);
    {
        TFrmBaseGridCol editor(store, layout);
        const int price = editor.rowOfField(QStringLiteral("S_Price"));
        editor.Grid()->item(price, TFrmBaseGridCol::Sum)->setCheckState(Qt::Checked);
        editor.Grid()->item(price, TFrmBaseGridCol::UserTitle)->setText(QStringLiteral("零售价"));
        editor.Save();
        EXPECT_TRUE(editor.saved());
    }
    bool found = false;
    for (const GridLayoutRow& r : store.rows(layout))
        if (r.fileName == QStringLiteral("S_Price")) {
            found = true;
            EXPECT_TRUE(r.sum && r.footer);
            // title() prefers the title entered by the user over the one the column came with.
            EXPECT_EQ(r.title(), QStringLiteral("零售价"));
        }
    EXPECT_TRUE(found);

    // Developer mode: double click on the group box; new rows get DataType 1, isEdit off.
    TFrmBaseGridCol editor(store, layout);
    const int shown = editor.Grid()->rowCount();
    // Outside developer mode the call is ignored without a message or an error.
    editor.AddRow();
    EXPECT_EQ(editor.Grid()->rowCount(), shown);   // not in normal mode
    editor.setDeveloperMode(true);
    editor.AddRow();
    EXPECT_EQ(editor.rows().back().dataType, 1);
    EXPECT_FALSE(editor.rows().back().editable);
}

TEST_F(ListFrameHub, SearchFieldEditorSendsNewRows)
{
    // An owner with no stored fields, so the editor starts empty and the row found later is the
    // one added here.
    TFrmFrmFind find(QStringLiteral("FrmTestOwner"));
    EXPECT_EQ(find.DataSet().recordCount(), 0);
    find.Ok();   // nothing pending: nothing shown
    EXPECT_TRUE(folder->messages.isEmpty());
    find.Append();
    find.DataSet().setValue(QStringLiteral("FieldName"), Value(QStringLiteral("VIPName")));
    find.DataSet().setValue(QStringLiteral("FieldTitle"), Value(QStringLiteral("姓名")));
    find.Ok();
    EXPECT_TRUE(folder->shown(QStringLiteral("1029")));
    // The test sets neither owner nor width, yet the row is found under this owner with width 120,
    // so the editor supplies both for a new row.
    const std::vector<FilterField> fields = ListPub::readFilterFields(QStringLiteral("FrmTestOwner"));
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].width, 120);
    EXPECT_EQ(fields[0].fieldName, QStringLiteral("VIPName"));
}

TEST_F(ListFrameHub, ARejectedConditionLeavesTheListAsItWas)
{
    TFrmBaseGoodsSample w;
    // A tree whose column the base query does not have: the server rejects it.
    w.setTreeSources({TreeSource{TreeSource::Dictionary, QStringLiteral("Gtype"), QStringLiteral("NoSuchColumn")}});
    w.show();
    QTreeWidgetItem* root = w.Tree->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    ASSERT_GE(root->childCount(), 2);
    w.Search();   // empty search panel: every row, no condition
    ASSERT_EQ(rows(w), 3);
    // Cleared so that the message expected next can come from the rejected click alone.
    folder->messages.clear();
    w.TreeNodeClicked(root->child(1));
    EXPECT_FALSE(folder->messages.isEmpty());   // the failure reached the handler
    EXPECT_EQ(rows(w), 3);
    // The rejected condition is not kept either. A refresh reuses the current condition, so
    // keeping it would make the next refresh fail as well.
    EXPECT_TRUE(w.currentCondition().isEmpty());
    EXPECT_EQ(w.Grid->model()->cellValue(0, 0).toString(), QStringLiteral("G01"));
}
