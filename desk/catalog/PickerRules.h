#pragma once
// The two pickers' designs as data (one window class, two configurations)
// and the search condition they list by. No widgets.
#include "kit/GridModel.h"
#include "kit/ListPub.h"
#include "kit/SqlSafe.h"

#include <QString>
#include <QStringList>
#include <array>

struct PickerConfig {
    QString objectName;       // window name: captions section and grid layout
    QString caption;
    QString baseSql;          // "select * from B_Goods"
    QStringList searchColumns;
    QString keyColumn;        // the row's key (Aut_ID)
    QString codeColumn;       // the code handed back (G_ID / EID)
    QString placeSetting;     // search-on-Space preference
    std::array<TreeSource, 3> trees;   // radio items 1..3; the first is shown at start
    std::array<QString, 3> treeCaptions;
    std::vector<GridColumn> columns;   // the grid as designed, with its captions
};

namespace PickerRules {

// Item picker over B_Goods, employee picker over B_Emp. Category list names
// come from language.cs (section FrmBTypebsSkinTabControl1).
PickerConfig Goods();
PickerConfig Employees();

// The columns of the item and employee lists, which their pickers show too.
std::vector<GridColumn> GoodsColumns();
std::vector<GridColumn> EmployeeColumns();

// Any search column containing the text (LIKE '%text%', the text a
// parameter); nothing for an empty text.
SqlCondition SearchCondition(const PickerConfig& config, const QString& text);

} // namespace PickerRules
