/*
 * Supplies the fixed column and caption tables for showing consumption lines and member cards. One
 * function builds a new vector of grid columns on each call, which the caller may alter freely;
 * the other hands out a reference to a single shared list of field and caption pairs. Neither
 * reads a data set, so both can be called at any time and in either order.
 */
#include "MemberPanel.h"

namespace {

// Field names are decoded as Latin-1 and must stay within it, while titles are decoded as UTF-8,
// so the Chinese captions need this source compiled with UTF-8 literals. A column given no width
// gets 80.
GridColumn column(const char* field, const char* title, int width = 80)
{
    GridColumn c;
    c.field = QString::fromLatin1(field);
    c.title = QString::fromUtf8(title);
    c.width = width;
    return c;
}

} // namespace

namespace SaleDesk {

std::vector<GridColumn> LineGridColumns()
{
    // What a line sells and for how much first, so that quantity, price and
    // amount are in sight without scrolling on a small screen.
    std::vector<GridColumn> cols{
        column("G_ID", "项目编号"),    column("G_Name", "项目名称", 120), column("G_Unit", "单位", 50),
        column("Amount", "数量", 60),  column("YPrice", "单价"),          column("DisCount", "折扣", 60),
        column("Total", "金额"),
        column("G_BarCode", "条码"),   column("G_PY", "拼音码"),          column("TypeName", "类别"),
        column("MarkName", "品牌"),    column("S_Price", "标准价"),       column("PArea", "产地"),
        column("TCMoney", "提成"),     column("CH", "颜色"),              column("Remark", "备注"),
        column("FLMoney", "积分"),     column("GType", "类型"),           column("P_VIP", "卡号"),
        column("VIPName", "姓名"),     column("VIPType", "卡类型"),       column("VIPClass", "等级"),
        column("DEFD", "电话"),        column("YID", "单号", 120),        column("YDate", "日期", 90),
        column("EName", "员工"),       column("EFD", "分店"),             column("Operator", "操作员")};
    // The footer is chosen by field name, not by position, so columns can be reordered freely. If
    // one of these two fields is renamed in the list above, the comparison here has to change too,
    // or its sum disappears without an error.
    for (GridColumn& c : cols)
        if (c.field == QLatin1String("Total") || c.field == QLatin1String("Amount"))
            c.footer = GridColumn::Footer::Sum;
    return cols;
}

const std::vector<std::pair<QString, QString>>& MemberPanelFields()
{
    // Built once, on the first call, and kept until the program ends, so a caller may hold on to
    // the returned reference.
    static const std::vector<std::pair<QString, QString>> fields{
        {QStringLiteral("P_VIP"), QStringLiteral("卡号")},          {QStringLiteral("VIPName"), QStringLiteral("姓名")},
        {QStringLiteral("VIPType"), QStringLiteral("卡类型")},      {QStringLiteral("VIPClass"), QStringLiteral("会员等级")},
        {QStringLiteral("VIPMoney"), QStringLiteral("余额")},       {QStringLiteral("Discount"), QStringLiteral("折扣")},
        {QStringLiteral("VIPTimes"), QStringLiteral("可用次数")},   {QStringLiteral("VIPUseTimes"), QStringLiteral("已用次数")},
        {QStringLiteral("VIPTotal"), QStringLiteral("消费总额")},   {QStringLiteral("VIPRecord"), QStringLiteral("积分")},
        {QStringLiteral("VIPUseRecord"), QStringLiteral("已用积分")}, {QStringLiteral("EFD"), QStringLiteral("分店")},
        {QStringLiteral("JoinDate"), QStringLiteral("入会日期")},   {QStringLiteral("EndDate"), QStringLiteral("到期日期")},
        {QStringLiteral("VIPBirthDate"), QStringLiteral("生日")},   {QStringLiteral("VIPNBirthDate"), QStringLiteral("农历生日")},
    };
    return fields;
}

} // namespace SaleDesk
