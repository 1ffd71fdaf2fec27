#pragma once
// The list-window routines of golPub: search panels from S_FrmFilter, their
// condition, grid layouts in Report/dit.mdb, value trees, and the two
// dialogs (column editor, search-field editor). Server data through
// DM().SocketCon on provider DPSQL, layouts through DM().DBDitCon.
#include "FilterPanel.h"

#include <QString>
#include <vector>

class ClientDataSet;
class ListGrid;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// Where a value tree takes its nodes from, and the list column a node filters.
struct TreeSource {
    enum Kind { Dictionary, Category };
    Kind kind = Dictionary;
    QString list;          // S_Dit.FieldName or B_BaseType.BType
    QString filterColumn;  // becomes the tree's Hint
};

namespace ListPub {

// S_FrmFilter rows of an owner ordered by iOrder.
std::vector<FilterField> readFilterFields(const QString& owner);
// The search fields of a query report: S_RepFilter rows of its RID by iOrder.
std::vector<FilterField> readReportFilterFields(const QString& rid);
// Search fields from the rows of an open S_FrmFilter / S_RepFilter data set.
std::vector<FilterField> filterFieldsOf(const ClientDataSet& rows);
// The value list of a lookup or drop-down field (distinct pairs).
FilterPanel::ValueList readValueList(const FilterField& field);

void BuildFilterPanel(FilterPanel& panel, const QString& owner);
SqlCondition BuildFilterWhere(const FilterPanel& panel);

bool LoadGridLayout(ListGrid& grid, const QString& layout);
void SaveGridLayout(const ListGrid& grid, const QString& layout);

// The root caption (S_Dit 'Fall'), then the values of the source.
void FillTree(QTreeWidget& tree, const TreeSource& source);
// Fills a tree: root, one child per value; Hint := filterColumn.
void fillTree(QTreeWidget& tree, const QString& rootCaption, const QStringList& values, const QString& filterColumn);
// The condition of a clicked node: the Hint column equal to the node's text,
// or nothing for the root.
SqlCondition treeCondition(const QTreeWidget& tree, const QTreeWidgetItem* item);

// The column editor, modally; true when it saved. An empty name: false, no dialog.
bool ShowGridColSetup(const QString& layout, QWidget* parent = nullptr);
// The search-field editor of an owner, modally.
void ShowFindDialog(const QString& owner, QWidget* parent = nullptr);

} // namespace ListPub
