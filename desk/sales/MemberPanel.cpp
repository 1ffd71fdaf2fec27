#include "MemberPanel.h"

namespace SaleDesk {

const std::vector<std::pair<QString, QString>>& MemberPanelFields()
{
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
