/*
 * Shows what one card has bought between two dates, as a grid on top of the card list window it
 * derives from. The constructor hands the base its column set once, and OpenList fills the
 * inherited TCD from the card id and the two date editors.
 */
#include "FrmBaseVIPHistory.h"

#include "VIPPoints.h"
#include "kit/GridModel.h"

#include <QDateEdit>

std::vector<GridColumn> TFrmBaseVIPHistory::GridColumns()
{
    // The card password column of a line is never listed.
    static const std::pair<const char*, const char*> fields[] = {
        {"GType", "类型"},         {"G_ID", "项目编号"},       {"G_Name", "项目名称"},     {"G_Unit", "单位"},
        {"G_BarCode", "条码"},     {"G_PY", "拼音码"},         {"TypeName", "类别"},       {"MarkName", "品牌"},
        {"S_Price", "标准价"},     {"TCMoney", "提成"},        {"FLMoney", "积分"},        {"P_VIP", "卡号"},
        {"P_Code", "刷卡码"},  {"VIPName", "姓名"},        {"VIPType", "卡类型"},      {"VIPClass", "等级"},
        {"VIPRecord", "累计积分"}, {"VIPTotal", "累计消费"},   {"VIPUseRecord", "已用积分"}, {"VIPNoRecord", "可用积分"},
        {"VIPMoney", "余额"},      {"VIPTimes", "购买次数"},   {"VIPUseTimes", "已用次数"}, {"VIPImage", "照片"},
        {"VIPDiscount", "折扣"},   {"DEFD", "电话"},           {"VIPBirthDate", "生日"},   {"VIPNBirthDate", "农历生日"},
        {"YID", "单号"},           {"YDate", "日期"},          {"Amount", "数量"},         {"YPrice", "单价"},
        {"DisCount", "折扣"},      {"Total", "金额"},          {"SFTotal", "实付金额"},    {"JRecord", "积分"},
        {"SVIPMoney", "储值支付"}, {"EID", "员工编号"},        {"EName", "员工"},          {"EFD", "分店"},
        {"Operator", "操作员"}};
    std::vector<GridColumn> cols;
    for (const auto& [field, title] : fields) {
        GridColumn c;
        // Field names are plain ASCII, so Latin-1 will do; the titles are Chinese and would be
        // garbled unless decoded as UTF-8.
        c.field = QString::fromLatin1(field);
        c.title = QString::fromUtf8(title);
        // Only values that belong to a single line are summed. VIPTotal and VIPMoney are running
        // values of the card, so adding them up over its lines would count the same money
        // repeatedly.
        if (c.field == QLatin1String("Total") || c.field == QLatin1String("Amount") || c.field == QLatin1String("SFTotal"))
            c.footer = GridColumn::Footer::Sum;
        cols.push_back(c);
    }
    return cols;
}

TFrmBaseVIPHistory::TFrmBaseVIPHistory(QWidget* owner)
    : TFrmVIPCardList(owner, QStringLiteral("DPSQL"))
{
    setObjectName(QStringLiteral("FrmBaseVIPHistory"));
    setWindowTitle(QStringLiteral("消费历史"));
    setGridColumns(GridColumns());
}

void TFrmBaseVIPHistory::OpenList()
{
    // The dates are read at the moment of the call, so a changed range takes effect the next time
    // the list is opened.
    VIPPoints::OpenHistory(TCD, MemberAut_ID, Begindate->date(), EndDate->date());
}
