/*
 * Turns rows of definition tables into search fields, value lists and tree nodes, and the
 * operator's choices back into conditions. The SQL queries run on local data sets whose rows are
 * copied into vectors or string lists, so what is returned does not depend on them.
 * BuildFilterPanel hands readValueList to the panel as its source of value lists. FillTree leaves
 * the filter column in the tree's hint and treeCondition reads it back from there, so a tree must
 * be filled before a clicked node can become a condition.
 */
#include "ListPub.h"

#include "Captions.h"
#include "DM.h"
#include "FrmBaseGridCol.h"
#include "FrmFrmFind.h"
#include "GridLayout.h"
#include "ListGrid.h"
#include "WaitCursor.h"

#include <QStyle>
#include <QTreeWidget>

namespace ListPub {
namespace {

// Values travel as parameters, apart from the SQL text. The rows are read by name, so `field` must
// be the selected column; no rows give an empty list.
QStringList column(const QString& sql, const std::vector<Value>& params, const QString& field)
{
    ClientDataSet ds(DM().SocketCon, QStringLiteral("DPSQL"));
    ds.open(sql, params);
    QStringList out;
    for (int r = 0; r < ds.recordCount(); ++r)
        out << ds.value(r, field).toString();
    return out;
}

} // namespace

// Keeps the order of the rows as they stand in the data set, so sorting by iOrder is up to the
// query that opened it.
std::vector<FilterField> filterFieldsOf(const ClientDataSet& ds)
{
    std::vector<FilterField> out;
    for (int r = 0; r < ds.recordCount(); ++r) {
        auto v = [&](const char* f) { return ds.value(r, QString::fromLatin1(f)); };
        FilterField f;
        f.autId = int(v("Aut_ID").toInt());
        f.rid = v("RID").toString();
        f.order = int(v("iOrder").toInt());
        f.fieldName = v("FieldName").toString();
        f.fieldTitle = v("FieldTitle").toString();
        f.dataType = int(v("DataType").toInt());
        f.width = int(v("iWidth").toInt());
        f.tabName = v("FTabName").toString();
        f.keyField = v("FKeyField").toString();
        f.listField = v("FListField").toString();
        f.where = v("FWhere").toString();
        out.push_back(f);
    }
    return out;
}

std::vector<FilterField> readFilterFields(const QString& owner)
{
    ClientDataSet ds(DM().SocketCon, QStringLiteral("DPSQL"));
    ds.open(QStringLiteral("select * from S_FrmFilter where RID = ? order by iOrder"), {Value(owner)});
    return filterFieldsOf(ds);
}

// Goes through provider DPSQL4, unlike the other queries here. The rows are read with the same
// column names as S_FrmFilter, which lets both tables share one conversion.
std::vector<FilterField> readReportFilterFields(const QString& rid)
{
    ClientDataSet ds(DM().SocketCon, QStringLiteral("DPSQL4"));
    ds.open(QStringLiteral("select * from S_RepFilter where RID = ? order by iOrder"), {Value(rid)});
    return filterFieldsOf(ds);
}

FilterPanel::ValueList readValueList(const FilterField& field)
{
    // Definitions are checked: names must be identifiers, the stored
    // condition becomes parameters (SqlSafe).
    const SqlCondition q = SqlSafe::valueListQuery(field.tabName, field.keyField, field.listField, field.where);
    ClientDataSet ds(DM().SocketCon, QStringLiteral("DPSQL"));
    ds.open(q.text, q.params);
    FilterPanel::ValueList out;
    // Result columns are taken by position: the first is the key, the second the shown text. With
    // a single column the key is shown as well, and without columns both are empty.
    const int n = int(ds.fields().size());
    for (int r = 0; r < ds.recordCount(); ++r) {
        const QString key = n > 0 ? ds.value(r, ds.fields()[0].name).toString() : QString();
        const QString shown = n > 1 ? ds.value(r, ds.fields()[1].name).toString() : key;
        out.emplace_back(key, shown);
    }
    return out;
}

void BuildFilterPanel(FilterPanel& panel, const QString& owner)
{
    panel.build(readFilterFields(owner), &readValueList);
}

SqlCondition BuildFilterWhere(const FilterPanel& panel)
{
    return panel.condition();
}

bool LoadGridLayout(ListGrid& grid, const QString& layout)
{
    GridLayoutStore store(DM().DBDitCon);
    return GridLayout::load(grid, store, layout);
}

void SaveGridLayout(const ListGrid& grid, const QString& layout)
{
    GridLayoutStore store(DM().DBDitCon);
    GridLayout::save(grid, store, layout);
}

void fillTree(QTreeWidget& tree, const QString& rootCaption, const QStringList& values, const QString& filterColumn)
{
    Captions::setHint(&tree, filterColumn);
    tree.clear();
    tree.setHeaderHidden(true);
    const QIcon folder = tree.style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon leaf = tree.style()->standardIcon(QStyle::SP_FileIcon);
    // Giving the tree, and below the root, as parent attaches each node and makes the parent its
    // owner, so no node is deleted by hand. The clear() above has already removed the nodes of an
    // earlier fill.
    auto* root = new QTreeWidgetItem(&tree, {rootCaption});
    root->setIcon(0, folder);
    for (const QString& v : values) {
        auto* item = new QTreeWidgetItem(root, {v});
        item->setIcon(0, leaf);
    }
    root->setExpanded(true);
}

void FillTree(QTreeWidget& tree, const TreeSource& source)
{
    WaitCursor wait;
    ClientDataSet& dit = DM().CDS_Dit;
    if (!dit.isOpen())
        dit.open();
    dit.setFilter([](const ClientDataSet& d) {
        return d.asString(QStringLiteral("FieldName")).compare(QLatin1String("Fall"), Qt::CaseInsensitive) == 0;
    });
    // The caption comes from the first row that passes the filter; without a Fall row the root
    // gets an empty text.
    const QString root = dit.recordCount() > 0 ? dit.value(0, QStringLiteral("FieldTitle")).toString() : QString();
    const QStringList values = source.kind == TreeSource::Dictionary
        ? column(QStringLiteral("select FieldTitle from S_Dit where FieldName = ? order by Aut_ID"), {Value(source.list)},
                 QStringLiteral("FieldTitle"))
        : column(QStringLiteral("select TName from B_BaseType where BType = ? order by Aut_ID"), {Value(source.list)},
                 QStringLiteral("TName"));
    fillTree(tree, root, values, source.filterColumn);
}

// Null, a top-level node and a child with the same text as the root all give an empty condition,
// which filters nothing. With the hint TName, a click on the child Tea gives TName equal to Tea,
// with Tea as a Value.
SqlCondition treeCondition(const QTreeWidget& tree, const QTreeWidgetItem* item)
{
    if (!item || !item->parent())
        return {};
    const QTreeWidgetItem* root = tree.topLevelItem(0);
    if (root && item->text(0) == root->text(0))
        return {};
    return FilterWhere::equals(Captions::hint(&tree), Value(item->text(0)));
}

bool ShowGridColSetup(const QString& layout, QWidget* parent)
{
    if (layout.isEmpty())
        return false;
    // Declared before the editor, so it is destroyed after it.
    GridLayoutStore store(DM().DBDitCon);
    TFrmBaseGridCol editor(store, layout, parent);
    editor.exec();
    // The result of exec() is not used: saved() alone tells the caller whether a layout was
    // written.
    return editor.saved();
}

void ShowFindDialog(const QString& owner, QWidget* parent)
{
    TFrmFrmFind dialog(owner, parent);
    dialog.exec();
}

} // namespace ListPub
