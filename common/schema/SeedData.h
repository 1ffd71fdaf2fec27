#pragma once
// Seed rows of the shipped files, kept as readable tables.
#include <QList>
#include <QString>

namespace Seed {

struct Module {
    const char* tag;
    const char* type;
    const char* name;
};
const QList<Module>& modules();

struct DitEntry {
    const char* list;
    const char* text;
};
const QList<DitEntry>& valueLists();

struct Category {
    const char* kind;
    const char* id;
    const char* name;
};
const QList<Category>& categories();

// A query report in the shape the report runner assembles:
// SQL0 [where sWhere and sDate-range and search] [sOrder].
struct Report {
    const char* tag;
    const char* rid;
    const char* name;
    const char* frmName;
    const char* group;
    const char* sql0;
    const char* dateColumn;
    const char* where;
    const char* order;
    const char* branchColumn;
};
const QList<Report>& reports();

// A search field of a report (S_RepFilter) or of a list window (S_FrmFilter).
struct Filter {
    const char* rid;
    int order;
    const char* field;
    const char* title;
    int dataType;      // 1 text, 2 number, 3 date, 4 lookup, 5 drop-down, 6 check
    const char* listTable;
    const char* listKey;
    const char* listField;
    const char* listWhere;
};
const QList<Filter>& reportFilters();
const QList<Filter>& windowFilters();

// A column of a grid layout shipped in dit_Grid.
struct GridColumn {
    const char* field;
    const char* title;
    int width;
    bool number;   // DataType 2
    bool money;    // "￥#0.00" with a footer sum
    bool shown;
};
struct GridLayout {
    const char* name;      // window or report form name
    const char* table;     // when not null: every column of this table, titles from columnTitle()
    QList<GridColumn> columns;
};
const QList<GridLayout>& gridLayouts();

// Standard Chinese caption of an account-set column, empty when unknown.
QString columnTitle(const QString& column);
// The same for a column of one table, where the table names it more closely
// (an item's TypeName is its 项目类别).
QString columnTitle(const QString& table, const QString& column);

struct BillKind {
    const char* kind;
    const char* title;
    const char* prefix;
    int counterWidth;
};
const QList<BillKind>& billKinds();

// Tables whose rows the repair carries over into a fresh template.
const QList<const char*>& upgradeTables();

} // namespace Seed
