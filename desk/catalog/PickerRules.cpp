/*
 * Holds the designs of the item and employee pickers as plain data and turns search text into an
 * SQL condition. Goods and Employees each fill a PickerConfig, using small helpers for columns and
 * tree sources. The column lists are separate functions because the list windows use them as well.
 */
#include "PickerRules.h"

#include "CategoryRules.h"

namespace PickerRules {

namespace {

// The list name is looked up on each call, so a configuration holds the names as they were when it
// was built.
QString categoryList(const char* key)
{
    return Categories::kindOf(QString::fromLatin1(key));
}

GridColumn col(const char* field, const char* title, int width = 80, bool money = false)
{
    return GridColumn::of(field, title, width, money);
}

TreeSource dict(const char* list, const char* column)
{
    return {TreeSource::Dictionary, QString::fromLatin1(list), QString::fromLatin1(column)};
}

TreeSource category(const char* key, const char* column)
{
    return {TreeSource::Category, categoryList(key), QString::fromLatin1(column)};
}

} // namespace

// Shared by the item list window and the item picker: a change here shows in both.
std::vector<GridColumn> GoodsColumns()
{
    return {col("G_ID", "项目编号", 90), col("G_Name", "项目名称", 160), col("GType", "项目种类", 80),
            col("G_Unit", "单位", 50), col("TypeName", "项目类别", 90), col("MarkName", "品牌", 90),
            col("S_Price", "售价", 80, true), col("TCMoney", "提成", 70, true), col("FLMoney", "积分", 70),
            col("G_PY", "拼音码", 80)};
}

std::vector<GridColumn> EmployeeColumns()
{
    return {col("EID", "员工编号", 80), col("EName", "员工姓名", 100), col("EFD", "分店", 90),
            col("EDep", "部门", 90), col("EType", "员工类型", 90), col("Sex", "性别", 50),
            col("Tel", "电话", 100), col("Wage", "工资", 90, true)};
}

PickerConfig Goods()
{
    PickerConfig c;
    c.objectName = QStringLiteral("FrmFindGoods");
    c.caption = QStringLiteral("选择项目");
    c.baseSql = QStringLiteral("select * from B_Goods");
    c.searchColumns = {QStringLiteral("G_ID"), QStringLiteral("G_Name"), QStringLiteral("G_PY"), QStringLiteral("G_BarCode")};
    // The key and code columns are read from the result row when the operator chooses, so the base
    // query must return both.
    c.keyColumn = QStringLiteral("AG_ID");
    c.codeColumn = QStringLiteral("G_ID");
    c.placeSetting = QStringLiteral("QXFindGoodsPlace");
    // Trees and captions belong together by position, and the picker uses the same index for the
    // radio item and its tree.
    c.trees = {dict("Gtype", "Gtype"), category("bsSkinTabControl11", "TypeName"),
               category("bsSkinTabControl12", "MarkName")};
    c.treeCaptions = {QStringLiteral("项目分类"), QStringLiteral("项目类别"), QStringLiteral("项目品牌")};
    c.columns = GoodsColumns();
    return c;
}

PickerConfig Employees()
{
    PickerConfig c;
    c.objectName = QStringLiteral("FrmFindEmp");
    c.caption = QStringLiteral("选择员工");
    c.baseSql = QStringLiteral("select * from B_Emp");
    c.searchColumns = {QStringLiteral("EID"), QStringLiteral("EName"), QStringLiteral("Tel")};
    c.keyColumn = QStringLiteral("Aut_ID");
    c.codeColumn = QStringLiteral("EID");
    c.placeSetting = QStringLiteral("QXFindEmpPlace");
    // The keys are not in numerical order; what counts is that each stands beside its own column
    // and matches the caption below.
    c.trees = {category("bsSkinTabControl14", "EFD"), category("bsSkinTabControl18", "EDep"),
               category("bsSkinTabControl15", "EType")};
    c.treeCaptions = {QStringLiteral("分店"), QStringLiteral("部门"), QStringLiteral("员工类别")};
    c.columns = EmployeeColumns();
    return c;
}

// Builds one "like" per search column, joined by "or". For the employee picker the text 12 gives
// "(EID like ? or EName like ? or Tel like ?)" with the same pattern three times as parameter. The
// column names go into the SQL as they are, so they must come from the configuration and not from
// typed text.
SqlCondition SearchCondition(const PickerConfig& config, const QString& text)
{
    SqlCondition c;
    // An empty condition, so clearing the search box brings the unfiltered list back.
    if (text.isEmpty())
        return c;
    QStringList parts;
    const Value pattern = SqlSafe::containing(text);
    for (const QString& column : config.searchColumns) {
        parts << column + QStringLiteral(" like ?");
        // One parameter for each placeholder, even though the pattern is the same.
        c.params.push_back(pattern);
    }
    // The brackets keep the "or" group whole if it is combined with another condition. At least
    // one search column is needed, or the text would be "()".
    c.text = QStringLiteral("(") + parts.join(QStringLiteral(" or ")) + QStringLiteral(")");
    return c;
}

} // namespace PickerRules
