/*
 * Supplies the starting rows for new database files as read-only tables of UTF-8 literals. Each
 * table function builds its list on the first call and returns a reference to that same list
 * afterwards, so callers read it without copying. The builders in Template.cpp walk the lists in
 * order and insert the rows. Text keys tie the tables together: a report's rid selects its search
 * fields, its frmName selects its grid layout, and the where clauses of drop-down fields name a
 * value list or category kind. A key changed in one table must therefore change in the others.
 */
#include "SeedData.h"

#include <QHash>

namespace Seed {

// Each row is written twice by the template builder: to S_Model as the module itself, and to
// B_UserRight as a right of the first operator. The tag fills both M_ID and MTag in either table,
// so it must stay unique and stable.
const QList<Module>& modules()
{
    // The group is the second text, not the leading digit of the tag: 2006 belongs to 系统管理 and
    // 2007 to 业务操作, although their neighbours are in 营业基础.
    static const QList<Module> rows{
        {"1001", "系统管理", "更换操作员"},
        {"1002", "系统管理", "修改密码"},
        {"1003", "系统管理", "系统参数"},
        {"1004", "系统管理", "操作员管理"},
        {"2001", "营业基础", "资料分类"},
        {"2002", "营业基础", "消费项目"},
        {"2003", "营业基础", "往来单位"},
        {"2004", "营业基础", "员工资料"},
        {"2005", "营业基础", "会员登记"},
        {"2006", "系统管理", "升级设置"},
        {"2007", "业务操作", "会员结算"},
        {"2008", "营业基础", "预约登记"},
        {"2009", "营业基础", "预约提醒"},
        {"3002", "业务操作", "会员消费"},
        {"3003", "业务操作", "积分兑换"},
        {"3004", "业务操作", "加减积分"},
        {"3005", "业务操作", "会员充值"},
        {"3006", "业务操作", "提醒备注"},
        {"3007", "业务操作", "批量充值"},
        {"3008", "业务操作", "当班/交班"},
        {"9001", "附加功能", "空中充值登记"},
    };
    return rows;
}

// Rows with the same list name form one drop-down list. Their position here becomes the display
// order, so moving a row changes what users see, and code that works by position depends on it
// too.
const QList<DitEntry>& valueLists()
{
    // List names are keys for the filters' where clauses, so their exact spelling counts: the card
    // types are under VIPtype with a small t, while the column is VIPType. The texts are keys as
    // well, since the drop-downs use FieldTitle both as key and as shown field. The card import
    // map also writes 正常使用 and 不升级 literally, so renaming either here means renaming it there.
    static const QList<DitEntry> rows{
        {"Fall", "全部"},
        {"VIPtype", "储值卡"}, {"VIPtype", "计次卡"}, {"VIPtype", "包年卡"}, {"VIPtype", "积分卡"}, {"VIPtype", "折扣卡"},
        {"VIPStatus", "正常使用"}, {"VIPStatus", "停止使用"},
        {"VIPUpgrade", "不升级"}, {"VIPUpgrade", "自动升级"},
        {"Sex", "男"}, {"Sex", "女"},
        {"Marry", "未婚"}, {"Marry", "已婚"},
        {"VCType", "客户"}, {"VCType", "供应商"},
        {"VIPCardType", "身份证"}, {"VIPCardType", "驾驶证"}, {"VIPCardType", "护照"}, {"VIPCardType", "其他证件"},
        // The appointment kinds by position: once, weekly, monthly (DType 0, 1, 2).
        {"VIPDate", "一次"}, {"VIPDate", "每周"}, {"VIPDate", "每月"},
        {"POSBC", "早班"}, {"POSBC", "中班"}, {"POSBC", "晚班"},
        {"Gtype", "服务项目"}, {"Gtype", "商品"}, {"Gtype", "礼品"},
        {"VIPMoney", "会员充值"}, {"VIPMoney", "充值赠送"}, {"VIPMoney", "退款"},
        {"VIPRecord", "手工加积分"}, {"VIPRecord", "手工减积分"}, {"VIPRecord", "充值积分"},
        // The exchange window's pages follow this order: gift first, money second.
        {"VIPDHRecord", "积分换赠品"}, {"VIPDHRecord", "积分换现金"},
    };
    return rows;
}

// These rows go to B_BaseType, where the kind separates several lists sharing one table. The
// builder compares the kind with 分店资料 to set isFD, so that text must match exactly: 总店 gets true
// and the three member levels get false.
const QList<Category>& categories()
{
    // Ids are text with a leading zero. The head store's 00 is the same F_ID that the template
    // writes into B_AccountInf, so the two have to change together.
    static const QList<Category> rows{
        {"分店资料", "00", "总店"},
        {"会员等级", "01", "普通会员"},
        {"会员等级", "02", "银卡会员"},
        {"会员等级", "03", "金卡会员"},
    };
    return rows;
}

// Report SQL is Jet SQL: the runner appends the condition and then sOrder,
// so grouping goes into sOrder. The date range compares sDate with dates.
const QList<Report>& reports()
{
    // An alias in the select list must equal a field of the layout named by frmName, as SumPMoney
    // does in RepMoneyDay. An empty dateColumn, as in R001, leaves the report without a date to
    // range over. Nz turns a missing shift id into 0: an initial amount with a null BCAut_ID gives
    // 0 <= 0 and is left out, while one with shift 12 is counted. The yyyy-mm-dd text makes day
    // groups sort in calendar order. R007 totals sales and top-ups in separate subqueries because
    // joining both tables to the shift would multiply their rows.
    static const QList<Report> rows{
        {"5001", "R001", "会员等级统计", "RepVIPClass", "会员分析",
         "select VIPClass, count(*) as VIPCount, sum(VIPMoney) as SumMoney, sum(VIPNoRecord) as SumRecord, "
         "sum(VIPTotal) as SumTotal from P_VIP",
         "", "", "group by VIPClass order by VIPClass", "EFD"},
        {"5002", "R002", "会员入会明细", "RepVIPJoin", "会员分析",
         "select P_VIP, VIPName, VIPType, VIPClass, VIPStatus, VIPMobile, VIPMoney, VIPNoRecord, JoinDate, EFD "
         "from P_VIP",
         "JoinDate", "", "order by JoinDate, P_VIP", "EFD"},
        // Money received (P_Money) beside the amount credited (SJMoney). The
        // initial money of cards made outside a shift (the batch) was never
        // paid at the counter: it is no top-up.
        {"5003", "R003", "充值日报", "RepMoneyDay", "营业分析",
         "select Format(P_Date, 'yyyy-mm-dd') as PDay, count(*) as PCount, sum(P_Money) as SumPMoney, "
         "sum(SJMoney) as SumSJMoney from P_VIPMoney",
         "P_Date", "not (PRemark = '制卡初始金额' and Nz(BCAut_ID, 0) <= 0)", "group by Format(P_Date, 'yyyy-mm-dd') order by Format(P_Date, 'yyyy-mm-dd')", "EFD"},
        {"5004", "R004", "消费项目统计", "RepSaleGoods", "营业分析",
         "select G_ID, G_Name, G_Unit, sum(Amount) as SumAmount, sum(Total) as SumTotal from D_YW",
         "YDate", "", "group by G_ID, G_Name, G_Unit order by sum(Total) desc", "EFD"},
        {"5005", "R005", "员工业绩统计", "RepSaleEmp", "营业分析",
         "select EID, EName, EDep, count(*) as LineCount, sum(Amount) as SumAmount, sum(Total) as SumTotal, "
         "sum(TCMoney * Amount) as SumTCMoney from D_YW",
         "YDate", "EName is not null", "group by EID, EName, EDep order by sum(Total) desc", "EFD"},
        {"5006", "R006", "积分变动明细", "RepVIPRecord", "会员分析",
         "select PYID, P_VIP, P_Date, VIPRecord, P_Record, TotalRecord, PRemark, Operator, EFD from P_VIPRecord",
         "P_Date", "", "order by P_Date, PYID", "EFD"},
        {"5007", "R007", "当班收款汇总", "RepPosBC", "营业分析",
         "select D_PosBC.Aut_ID as BCID, POSBC, Operator, BeginDate, EndDate, BCMoney, "
         "(select sum(Total) from D_YW where D_YW.BCAut_ID = D_PosBC.Aut_ID) as SaleTotal, "
         "(select sum(P_Money) from P_VIPMoney where P_VIPMoney.BCAut_ID = D_PosBC.Aut_ID) as MoneyTotal, "
         "iif(isJB, '已交班', '当班') as JBState from D_PosBC",
         "BeginDate", "", "order by BeginDate", ""},
    };
    return rows;
}

// The rid repeats a report's rid, and the order starts again at 1 for each report. The field goes
// into the condition ahead of any grouping, so it has to be a column of the queried table and not
// an alias: R001 can filter on VIPType although its select list does not contain it.
const QList<Filter>& reportFilters()
{
    // Types 4 and 5 need the four list texts, with the where part left empty when the whole table
    // is offered, as for B_User. The other types carry empty strings there. Key and shown field
    // are the same column in these rows, so the value compared is the text the user picks, for
    // example 储值卡.
    static const QList<Filter> rows{
        {"R001", 1, "VIPType", "卡类型", 5, "S_Dit", "FieldTitle", "FieldTitle", "FieldName='VIPtype'"},
        {"R001", 2, "VIPStatus", "卡状态", 5, "S_Dit", "FieldTitle", "FieldTitle", "FieldName='VIPStatus'"},
        {"R002", 1, "P_VIP", "会员卡号", 1, "", "", "", ""},
        {"R002", 2, "VIPName", "会员姓名", 1, "", "", "", ""},
        {"R002", 3, "VIPClass", "会员等级", 5, "B_BaseType", "TName", "TName", "BType='会员等级'"},
        {"R003", 1, "PRemark", "充值类型", 5, "S_Dit", "FieldTitle", "FieldTitle", "FieldName='VIPMoney'"},
        {"R003", 2, "Operator", "操作员", 4, "B_User", "U_Name", "U_Name", ""},
        {"R004", 1, "G_Name", "项目名称", 1, "", "", "", ""},
        {"R004", 2, "GType", "项目类别", 5, "S_Dit", "FieldTitle", "FieldTitle", "FieldName='Gtype'"},
        {"R004", 3, "VIPType", "卡类型", 5, "S_Dit", "FieldTitle", "FieldTitle", "FieldName='VIPtype'"},
        {"R005", 1, "EName", "员工姓名", 1, "", "", "", ""},
        {"R005", 2, "EDep", "部门", 1, "", "", "", ""},
        {"R006", 1, "P_VIP", "会员卡号", 1, "", "", "", ""},
        {"R006", 2, "P_Record", "积分", 2, "", "", "", ""},
        {"R006", 3, "PRemark", "变动类型", 5, "S_Dit", "FieldTitle", "FieldTitle", "FieldName='VIPRecord'"},
        {"R007", 1, "Operator", "操作员", 1, "", "", "", ""},
        {"R007", 2, "POSBC", "班次", 5, "S_Dit", "FieldTitle", "FieldTitle", "FieldName='POSBC'"},
        {"R007", 3, "isJB", "已交班", 6, "", "", "", ""},
    };
    return rows;
}

// Same row shape as the report filters, but the first text is a window name instead of a report
// id. Those names are also used in gridLayouts(), so a renamed window needs both tables changed.
const QList<Filter>& windowFilters()
{
    // The branch and member level drop-downs share B_BaseType, and only the BType condition keeps
    // them apart; without it the branch list would also offer 普通会员. Both use TName as key, so a
    // branch is matched by its name 总店 and not by its id 00.
    static const QList<Filter> rows{
        {"FrmBaseVIP", 1, "P_VIP", "会员卡号", 1, "", "", "", ""},
        {"FrmBaseVIP", 2, "VIPName", "会员姓名", 1, "", "", "", ""},
        {"FrmBaseVIP", 3, "VIPMobile", "手机", 1, "", "", "", ""},
        {"FrmBaseVIP", 4, "VIPType", "卡类型", 5, "S_Dit", "FieldTitle", "FieldTitle", "FieldName='VIPtype'"},
        {"FrmBaseVIP", 5, "VIPClass", "会员等级", 5, "B_BaseType", "TName", "TName", "BType='会员等级'"},
        {"FrmBaseVIP", 6, "JoinDate", "入会日期", 3, "", "", "", ""},
        {"FrmBaseGoods", 1, "G_ID", "项目编号", 1, "", "", "", ""},
        {"FrmBaseGoods", 2, "G_Name", "项目名称", 1, "", "", "", ""},
        {"FrmBaseGoods", 3, "G_PY", "拼音码", 1, "", "", "", ""},
        {"FrmBaseGoods", 4, "GType", "项目类别", 5, "S_Dit", "FieldTitle", "FieldTitle", "FieldName='Gtype'"},
        {"FrmBaseVC", 1, "VCID", "单位编号", 1, "", "", "", ""},
        {"FrmBaseVC", 2, "VCName", "单位名称", 1, "", "", "", ""},
        {"FrmBaseVC", 3, "VCType", "单位类型", 5, "S_Dit", "FieldTitle", "FieldTitle", "FieldName='VCType'"},
        {"FrmBaseEmp", 1, "EID", "员工编号", 1, "", "", "", ""},
        {"FrmBaseEmp", 2, "EName", "员工姓名", 1, "", "", "", ""},
        {"FrmBaseEmp", 3, "EFD", "分店", 5, "B_BaseType", "TName", "TName", "BType='分店资料'"},
        {"FrmBaseVIPDate", 1, "P_VIP", "会员卡号", 1, "", "", "", ""},
        {"FrmBaseVIPDate", 2, "VIPName", "会员姓名", 1, "", "", "", ""},
        {"FrmBaseVIPDate", 3, "DateType", "提醒类型", 5, "S_Dit", "FieldTitle", "FieldTitle", "FieldName='VIPDate'"},
        {"FrmBaseVIPDate", 4, "DDate", "提醒日期", 3, "", "", "", ""},
    };
    return rows;
}

// A layout comes in two forms. With a table name, the column list stays empty and seedGridLayout()
// derives the columns from the catalogue; with a null table, the columns are written out here.
// Giving both would place the derived columns after the listed ones.
const QList<GridLayout>& gridLayouts()
{
    // The three flags after the width are number, money and shown. In RepPosBC, BCID has true,
    // false, false: a numeric column that is stored but hidden. Points and counts are numbers
    // without the money flag, so they get neither the currency format nor a footer sum. List
    // position becomes the column order, and each field must be a name that the report's query
    // returns.
    static const QList<GridLayout> rows{
        {"FrmBaseVIP", "P_VIP", {}},
        {"FrmBaseGoods", "B_Goods", {}},
        {"FrmBaseVC", "B_VC", {}},
        {"FrmBaseEmp", "B_Emp", {}},
        {"FrmBaseVIPDate", "P_VIPDate", {}},
        {"FrmBType", nullptr, {{"TID", "编号", 80, false, false, true}, {"TName", "名称", 160, false, false, true},
                               {"TRemark", "备注", 240, false, false, true}}},
        {"FrmRight", nullptr, {{"U_ID", "编号", 60, false, false, true}, {"U_Name", "姓名", 100, false, false, true},
                               {"isSys", "系统", 40, false, false, true}}},
        {"RepVIPClass", nullptr, {{"VIPClass", "会员等级", 120, false, false, true},
                                  {"VIPCount", "会员人数", 80, true, false, true},
                                  {"SumMoney", "储值余额", 100, true, true, true},
                                  {"SumRecord", "可用积分", 100, true, false, true},
                                  {"SumTotal", "累计消费", 100, true, true, true}}},
        {"RepVIPJoin", nullptr, {{"P_VIP", "会员卡号", 100, false, false, true},
                                 {"VIPName", "会员姓名", 80, false, false, true},
                                 {"VIPType", "卡类型", 70, false, false, true},
                                 {"VIPClass", "会员等级", 80, false, false, true},
                                 {"VIPStatus", "状态", 70, false, false, true},
                                 {"VIPMobile", "手机", 100, false, false, true},
                                 {"VIPMoney", "储值余额", 90, true, true, true},
                                 {"VIPNoRecord", "可用积分", 80, true, false, true},
                                 {"JoinDate", "入会日期", 130, false, false, true},
                                 {"EFD", "分店", 80, false, false, true}}},
        {"RepMoneyDay", nullptr, {{"PDay", "日期", 100, false, false, true},
                                  {"PCount", "笔数", 60, true, false, true},
                                  {"SumPMoney", "实收金额", 100, true, true, true},
                                  {"SumSJMoney", "到账金额", 100, true, true, true}}},
        {"RepSaleGoods", nullptr, {{"G_ID", "项目编号", 90, false, false, true},
                                   {"G_Name", "项目名称", 160, false, false, true},
                                   {"G_Unit", "单位", 50, false, false, true},
                                   {"SumAmount", "数量", 80, true, false, true},
                                   {"SumTotal", "金额", 100, true, true, true}}},
        {"RepSaleEmp", nullptr, {{"EID", "员工编号", 80, false, false, true},
                                 {"EName", "员工姓名", 90, false, false, true},
                                 {"EDep", "部门", 90, false, false, true},
                                 {"LineCount", "笔数", 60, true, false, true},
                                 {"SumAmount", "数量", 80, true, false, true},
                                 {"SumTotal", "金额", 100, true, true, true},
                                 {"SumTCMoney", "提成", 90, true, true, true}}},
        {"RepVIPRecord", nullptr, {{"PYID", "单号", 130, false, false, true},
                                   {"P_VIP", "会员卡号", 100, false, false, true},
                                   {"P_Date", "日期", 130, false, false, true},
                                   {"VIPRecord", "原积分", 80, true, false, true},
                                   {"P_Record", "变动积分", 80, true, false, true},
                                   {"TotalRecord", "现积分", 80, true, false, true},
                                   {"PRemark", "类型", 100, false, false, true},
                                   {"Operator", "操作员", 80, false, false, true},
                                   {"EFD", "分店", 80, false, false, true}}},
        {"RepPosBC", nullptr, {{"BCID", "班次号", 60, true, false, false},
                               {"POSBC", "班次", 60, false, false, true},
                               {"Operator", "操作员", 80, false, false, true},
                               {"BeginDate", "开班时间", 130, false, false, true},
                               {"EndDate", "交班时间", 130, false, false, true},
                               {"BCMoney", "备用金", 90, true, true, true},
                               {"SaleTotal", "消费金额", 100, true, true, true},
                               {"MoneyTotal", "充值金额", 100, true, true, true},
                               {"JBState", "状态", 60, false, false, true}}},
    };
    return rows;
}

// Looks a column up by name alone, so one caption serves that name in whichever table it occurs.
// Where a table needs different wording, use the two-argument overload.
QString columnTitle(const QString& column)
{
    // Keys are case-sensitive and follow the column spelling, including the mix of Week3 and
    // week4; a key in the wrong case is simply not found. EndDate means a card's expiry here,
    // which is why the shift report writes its own caption 交班时间 in its layout instead of relying
    // on this table.
    static const QHash<QString, QString> titles{
        {"Aut_ID", "序号"}, {"P_VIP", "会员卡号"}, {"P_Code", "卡内码"}, {"VIPName", "会员姓名"},
        {"VIPType", "卡类型"}, {"VIPClass", "会员等级"}, {"VIPPWD", "密码"}, {"VIPYH", "优惠"},
        {"VIPStatus", "状态"}, {"VIPRecord", "累计积分"}, {"VIPTotal", "累计消费"}, {"VIPUseRecord", "已用积分"},
        {"VIPNoRecord", "可用积分"}, {"VIPMoney", "储值余额"}, {"VIPTimes", "购买次数"}, {"VIPUseTimes", "已用次数"},
        {"VIPUpgrad", "升级"}, {"VIPSex", "性别"}, {"VIPTel", "电话"}, {"VIPMobile", "手机"}, {"VIPAdress", "地址"},
        {"VIPCardType", "证件类型"}, {"VIPCardNo", "证件号码"}, {"VIPBirthDate", "生日"},
        {"VIPNBirthDate", "农历生日"}, {"VIPWork", "工作单位"}, {"VIPMajor", "职业"}, {"VIPRemark", "备注"},
        {"Discount", "折扣"}, {"VIPDiscount", "折扣"}, {"JoinDate", "入会日期"}, {"isXQ", "有效期"},
        {"EndDate", "到期日期"}, {"ResumeVIP", "介绍人卡号"}, {"EFD", "分店"}, {"DEFD", "开卡分店"},
        {"VIPImage", "照片"},
        {"AG_ID", "项目序号"}, {"GType", "项目种类"}, {"G_ID", "项目编号"}, {"G_Name", "项目名称"},
        {"G_Unit", "单位"}, {"G_BarCode", "条码"}, {"G_PY", "拼音码"}, {"TypeName", "类别"}, {"MarkName", "品牌"},
        {"I_Price", "进价"}, {"S_Price", "售价"}, {"P_Price", "批发价"}, {"B_Price", "会员价"}, {"XNum", "次数"},
        {"PArea", "产地"}, {"MaxStoreNum", "库存上限"}, {"MinStoreNum", "库存下限"}, {"img1", "图片1"},
        {"img2", "图片2"}, {"img3", "图片3"}, {"TCMoney", "提成"}, {"Contraint", "限制"}, {"UseTime", "服务时长"},
        {"Remark", "备注"}, {"FLMoney", "积分"}, {"isCH", "不打折"},
        {"VCID", "单位编号"}, {"VCType", "单位类型"}, {"VCName", "单位名称"}, {"Man", "联系人"}, {"Tel", "电话"},
        {"Mobile", "手机"}, {"Address", "地址"}, {"E_Mail", "电子邮件"}, {"QQ_MSN", "QQ/MSN"}, {"Fax", "传真"},
        {"Account1", "开户银行"}, {"Account2", "银行帐号"}, {"CreidMoney", "信用额度"},
        {"EType", "员工类型"}, {"EID", "员工编号"}, {"EName", "员工姓名"}, {"EDep", "部门"},
        {"BirthDate", "出生日期"}, {"Sex", "性别"}, {"Marry", "婚否"}, {"Addr", "地址"}, {"Wage", "工资"},
        {"HomeTel", "家庭电话"},
        {"VIPAut_ID", "会员序号"}, {"YID", "单号"}, {"YDate", "登记日期"}, {"DType", "提醒方式"},
        {"DateType", "提醒类型"}, {"DDate", "提醒日期"}, {"DTime", "提醒时间"}, {"MDate", "每月日"},
        {"Week1", "周一"}, {"Week2", "周二"}, {"Week3", "周三"}, {"week4", "周四"}, {"week5", "周五"},
        {"week6", "周六"}, {"week7", "周日"}, {"MTitle", "提醒内容"}, {"MRemark", "备注"}, {"Operator", "操作员"},
        {"isCal", "已处理"},
    };
    // An unknown column yields an empty string rather than an error, and callers use that to
    // choose their own fallback.
    return titles.value(column);
}

// Tries the table's own caption first and then the general one. B_Goods with TypeName gives 项目类别,
// while another table with TypeName falls through to 类别.
QString columnTitle(const QString& table, const QString& column)
{
    // Keys join table and column with a dot, in exactly the catalogue's case. An entry belongs
    // here only when the general caption would be too vague for that table.
    static const QHash<QString, QString> titles{
        {"B_Goods.TypeName", "项目类别"}, {"B_VC.TypeName", "单位类别"},
    };
    const QString own = titles.value(table + QLatin1Char('.') + column);
    // Emptiness is the test for a miss, so an entry with an empty caption could not be used to
    // suppress the general one. When both lookups miss, the result is still empty.
    return own.isEmpty() ? columnTitle(column) : own;
}

// Rows for the bill number counters in Dit_BillID, which the builder starts with LastID 0. The
// kind is the stored key, and the title is its caption.
const QList<BillKind>& billKinds()
{
    // The prefixes differ from one another, so a prefix tells which kind a bill belongs to; a new
    // kind needs one not used here. The last value is stored as iLen.
    static const QList<BillKind> rows{
        {"Stock", "充值及消费单", "XF", 4},
        {"Record", "积分加减单", "JF", 4},
        {"VIPDH", "积分兑换单", "DH", 4},
        {"VIPTimeXF", "计次购买单", "JC", 4},
        {"VIPDate", "预约登记单", "YY", 4},
    };
    return rows;
}

// The template builder copies these names into S_UpgradeTable. A new table that holds a site's own
// data must be added, or its rows stay behind when a file is repaired. S_Rep and both filter
// tables are listed despite their prefix, so report and search definitions count as the site's
// data.
const QList<const char*>& upgradeTables()
{
    // Every table whose rows belong to the site; the template's own S_Sys,
    // S_Model, S_Dit and S_UpgradeTable stay as they come with the new layout.
    static const QList<const char*> rows{
        "P_VIP", "P_VIPMoney", "P_VIPRecord", "P_VIPDHRecord", "P_VIPTimeXF", "P_VIPUpgrade", "P_VIPRule",
        "P_VIPResumeVIP", "P_VIPDate", "D_YW", "D_PosBC", "B_Goods", "B_VC", "B_Emp", "D_XFMaster",
        "D_XFMasterRoom", "B_User", "B_UserRight", "B_UserRPRight", "B_BaseType", "B_AccountInf", "S_Rep",
        "S_RepFilter", "S_FrmFilter",
    };
    return rows;
}

} // namespace Seed
