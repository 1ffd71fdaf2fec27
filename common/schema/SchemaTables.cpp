// The tables of every database file, in layout order. Widths that differ from
// the historic layout are marked "widened": those columns receive values from
// wider columns (operator names, item names, bill numbers) and would refuse
// them.
#include "Schema.h"

namespace {

ColumnDef autoNo(const char* n) { return {QString::fromLatin1(n), FieldType::AutoInc, 0, true, {}, {}}; }
ColumnDef lng(const char* n) { return {QString::fromLatin1(n), FieldType::Integer, 0, false, QStringLiteral("0"), {}}; }
ColumnDef cur(const char* n) { return {QString::fromLatin1(n), FieldType::Currency, 0, false, QStringLiteral("0"), {}}; }
ColumnDef dbl(const char* n) { return {QString::fromLatin1(n), FieldType::Double, 0, false, QStringLiteral("0"), {}}; }
ColumnDef txt(const char* n, int w = 20) { return {QString::fromLatin1(n), FieldType::Text, w, false, {}, {}}; }
ColumnDef dt(const char* n) { return {QString::fromLatin1(n), FieldType::DateTime, 0, false, {}, {}}; }
ColumnDef yn(const char* n, bool def = false) { return {QString::fromLatin1(n), FieldType::Boolean, 0, false, def ? QStringLiteral("1") : QStringLiteral("0"), {}}; }
ColumnDef memo(const char* n) { return {QString::fromLatin1(n), FieldType::Memo, 0, false, {}, {}}; }
ColumnDef ole(const char* n) { return {QString::fromLatin1(n), FieldType::Blob, 0, false, {}, {}}; }

ColumnDef withDefault(ColumnDef c, const QString& sql) { c.defaultSql = sql; return c; }
ColumnDef asKey(ColumnDef c) { c.key = true; c.defaultSql.clear(); return c; }
// A Long Integer without default (links that must be written).
ColumnDef lngNull(const char* n) { ColumnDef c = lng(n); c.defaultSql.clear(); return c; }

// Every Operator column holds an operator's name, B_User.U_Name Text(50).
constexpr int OperatorWidth = 50;
// Bill numbers: prefix (Dit_BillID.Prex, 10) + operator id (B_User.U_ID, 10)
// + "YY" + "MMDD" + counter (up to 10 digits of the 32-bit counter, or iLen
// digits, at most 10) = 36; the consumption bill's YID is already 50.
constexpr int BillNoWidth = 50;

// The item columns that a consumption line and a package copy from B_Goods.
QList<ColumnDef> goodsCopyHead()
{
    return {txt("GType", 50), txt("G_ID", 50), txt("G_Name", 100), txt("G_Unit", 10), txt("G_BarCode", 50),
            txt("G_PY", 100), txt("TypeName", 100), txt("MarkName", 100), cur("I_Price"), cur("S_Price"),
            cur("P_Price"), cur("B_Price"), lng("XNum"), txt("PArea", 100), lng("MaxStoreNum"), lng("MinStoreNum")};
}
QList<ColumnDef> goodsCopyTail()
{
    return {cur("TCMoney"), txt("Contraint", 50), txt("UseTime", 50), txt("Remark", 255), cur("FLMoney"), yn("isCH")};
}

// The card columns that a consumption line and an appointment copy from P_VIP.
QList<ColumnDef> memberCopy()
{
    return {txt("P_VIP", 50), txt("P_Code", 50), txt("VIPName", 50), txt("VIPType", 50), txt("VIPClass", 50),
            txt("VIPPWD", 50), cur("VIPRecord"), cur("VIPTotal"), cur("VIPUseRecord"), cur("VIPNoRecord"),
            cur("VIPMoney"), cur("VIPTimes"), cur("VIPUseTimes"), txt("VIPImage", 50), cur("VIPDiscount"),
            dt("JoinDate"), dt("EndDate"), txt("DEFD", 50), dt("VIPBirthDate"), dt("VIPNBirthDate")};
}

TableDef table(const char* name, QList<ColumnDef> columns) { return {QString::fromLatin1(name), std::move(columns), {}, false}; }

// The columns the desk looks rows up, joins or groups by, on the tables that
// grow with the shop: card numbers, swipe codes, mobile and ID-card numbers,
// card keys, bill numbers, shift keys, item and employee codes and names, and
// the dates the bill lists and the history are read by. The small system and
// definition tables are read whole and keep no index.
void indexLookupColumns(QList<TableDef>& tables)
{
    struct Lookup {
        const char* table;
        QList<const char*> columns;
    };
    const Lookup lookups[] = {
        {"P_VIP", {"P_VIP", "P_Code", "VIPMobile", "VIPCardNo"}},
        {"P_VIPMoney", {"PAut_ID", "P_VIP", "PYID", "BCAut_ID"}},
        {"P_VIPRecord", {"PAut_ID", "P_VIP", "PYID"}},
        {"P_VIPDHRecord", {"PAut_ID", "P_VIP", "PYID"}},
        {"P_VIPTimeXF", {"PAut_ID", "P_VIP", "PYID", "BCAut_ID"}},
        {"P_VIPResumeVIP", {"VIP"}},
        {"P_VIPDate", {"VIPAut_ID", "P_VIP", "YID", "DDate"}},
        {"D_YW", {"YID", "VIPAut_ID", "P_VIP", "YDate", "BCAut_ID", "KID"}},
        {"D_PosBC", {"NetMac"}},
        {"B_Goods", {"G_ID", "G_Name"}},
        {"B_VC", {"VCID", "VCName"}},
        {"B_Emp", {"EID", "EName"}},
        {"D_XFMaster", {"BNo", "P_VIP"}},
        {"D_XFMasterRoom", {"BNo", "P_VIP"}},
        {"S_Attempt", {"SaveTime", "AttemptNo"}},
    };
    for (const Lookup& l : lookups) {
        TableDef* t = nullptr;
        for (TableDef& candidate : tables)
            if (candidate.name == QLatin1String(l.table))
                t = &candidate;
        if (!t)
            throw SchemaError(QStringLiteral("index on unknown table %1").arg(QLatin1String(l.table)));
        for (const char* column : l.columns) {
            if (!t->column(QLatin1String(column)))
                throw SchemaError(QStringLiteral("index on unknown column %1.%2").arg(t->name, QLatin1String(column)));
            t->indexes.append({QStringLiteral("ix_%1_%2").arg(t->name, QLatin1String(column)), QLatin1String(column)});
        }
    }
}

QList<TableDef> buildAccountSet()
{
    QList<TableDef> t;

    // ---- member and business tables
    t << table("P_VIP", {
        autoNo("Aut_ID"), txt("P_VIP", 20), txt("P_Code", 50), txt("VIPName", 20), txt("VIPType", 50),
        txt("VIPClass", 50), txt("VIPPWD", 50), txt("VIPYH", 50), txt("VIPStatus", 50), cur("VIPRecord"),
        cur("VIPTotal"), cur("VIPUseRecord"), cur("VIPNoRecord"), cur("VIPMoney"), cur("VIPTimes"),
        cur("VIPUseTimes"), txt("VIPUpgrad", 50), txt("VIPSex", 50), txt("VIPTel", 50), txt("VIPMobile", 50),
        txt("VIPAdress", 50), txt("VIPCardType", 50), txt("VIPCardNo", 50), dt("VIPBirthDate"),
        dt("VIPNBirthDate"), txt("VIPWork", 50), txt("VIPMajor", 50), txt("VIPRemark", 100), cur("Discount"),
        dt("JoinDate"), yn("isXQ"), dt("EndDate"), txt("ResumeVIP", 50), txt("EFD", 50), txt("VIPImage", 50)});

    t << table("P_VIPMoney", {
        autoNo("Aut_ID"), lng("PAut_ID"), txt("P_VIP", 50), dt("P_Date"), cur("VIPMoney"), cur("P_Money"),
        cur("TotalMoney"), txt("PRemark", 100), txt("EFD", 50), txt("Operator", OperatorWidth),
        txt("PYID", BillNoWidth), txt("PMemo", 100), cur("SJMoney"), lng("BCAut_ID")});

    t << table("P_VIPRecord", {
        autoNo("Aut_ID"), lng("PAut_ID"), txt("PYID", BillNoWidth), txt("P_VIP", 50), dt("P_Date"),
        cur("VIPRecord"), cur("P_Record"), cur("TotalRecord"), txt("PRemark", 100), txt("EFD", 50),
        txt("Operator", OperatorWidth), txt("PMemo", 100)});

    t << table("P_VIPDHRecord", {
        autoNo("Aut_ID"), lng("PAut_ID"), txt("PType", 50), txt("PYID", BillNoWidth), txt("P_VIP", 50),
        dt("P_Date"), cur("VIPRecord"), cur("P_Record"), cur("TotalRecord"), cur("VIPMoney"), cur("P_Money"),
        cur("SJMoney"), txt("PRemark", 100), txt("PMemo", 100), txt("EFD", 50), txt("Operator", OperatorWidth),
        lng("AG_ID"), txt("GType", 50), txt("G_ID", 50),
        txt("G_Name", 100),   // widened from 50: copy of B_Goods.G_Name Text(100)
        txt("G_Unit", 10), cur("Amount")});

    t << table("P_VIPTimeXF", QList<ColumnDef>{
        autoNo("Aut_ID"), lng("PAut_ID"), txt("PYID", BillNoWidth), txt("P_VIP", 50), dt("P_Date"),
        dt("EndDate"), cur("VIPMoney"), cur("XFTime"), txt("PRemark", 100), txt("EFD", 50),
        txt("Operator", OperatorWidth), lng("BCAut_ID"), lng("AG_ID")}
        + goodsCopyHead() + goodsCopyTail());

    t << table("P_VIPUpgrade", {
        autoNo("Aut_ID"), cur("RecordTotal"), txt("VIPType", 50), txt("VIPClass", 50), cur("Discount"),
        txt("Remark", 50)});

    t << table("P_VIPRule", {
        cur("RecordMoney"), lng("ResumeVIPType"), cur("ResumeVIPRecord"), cur("VIPRecord"), cur("VIPAddRecord"),
        lng("CHRecordType"), asKey(lngNull("Aut_ID")), lng("RecordType")});

    t << table("P_VIPResumeVIP", {
        autoNo("Aut_ID"), txt("VIP", 50), txt("RVIP", 50), txt("RType", 50), cur("PerRecord"), cur("AddRecord"),
        dt("CalTime"), cur("VIPRecord"), cur("CalRecord")});

    t << table("P_VIPDate", QList<ColumnDef>{autoNo("Aut_ID"), lng("VIPAut_ID")} + memberCopy()
        + QList<ColumnDef>{
        txt("VIPTel", 50), txt("VIPMobile", 50), txt("YID", 50), dt("YDate"), lng("DType"), txt("DateType", 50),
        dt("DDate"), dt("DTime"), lng("MDate"), yn("Week1"), yn("Week2"), yn("Week3"), yn("week4"), yn("week5"),
        yn("week6"), yn("week7"), txt("MTitle", 200), txt("MRemark", 50), txt("EFD", 50),
        txt("Operator", OperatorWidth), yn("isCal")});

    t << table("D_YW", QList<ColumnDef>{autoNo("Aut_ID"), lng("AG_ID"), lng("BID"), lng("KID")}
        + goodsCopyHead() + goodsCopyTail()
        + QList<ColumnDef>{lng("VIPAut_ID")} + memberCopy()
        + QList<ColumnDef>{
        txt("YID", 50), dt("YDate"), cur("Amount"), cur("YPrice"), cur("TaxRate"), cur("DisCount"), cur("Total"),
        cur("SFTotal"), cur("JRecord"), cur("SVIPMoney"), txt("CColor", 50), txt("MRemark", 50), yn("isPay"),
        cur("OutNum"), lng("IOType"), txt("BillType", 50), lng("DitAut_ID"), txt("EID", 50), txt("EName", 50),
        txt("EFD", 50), txt("EDep", 50), txt("Operator", OperatorWidth), yn("isCal"), lng("BCAut_ID"), memo("CH")});

    t << table("D_PosBC", {
        autoNo("Aut_ID"), txt("POSBC", 50), txt("Operator", OperatorWidth), dt("BeginDate"), dt("EndDate"),
        txt("NetMac", 50), cur("MoneyTotal"), cur("BCMoney"), txt("uAut_ID", 50), yn("isJB")});

    t << table("B_Goods", {
        autoNo("AG_ID"), txt("GType", 50), txt("G_ID", 50), txt("G_Name", 100), txt("G_Unit", 10),
        txt("G_BarCode", 50), txt("G_PY", 100), txt("TypeName", 100), txt("MarkName", 100), cur("I_Price"),
        cur("S_Price"), cur("P_Price"), cur("B_Price"), lng("XNum"), txt("PArea", 100), lng("MaxStoreNum"),
        lng("MinStoreNum"), ole("img1"), ole("img2"), ole("img3"), cur("TCMoney"), txt("Contraint", 50),
        txt("UseTime", 50), txt("Remark", 255), cur("FLMoney"), yn("isCH")});

    t << table("B_VC", {
        autoNo("Aut_ID"), txt("VCID", 50), txt("VCType", 50), txt("VCName", 100), txt("Man", 50), txt("Tel", 50),
        txt("Mobile", 50), txt("Address", 50), txt("E_Mail", 50), txt("QQ_MSN", 50), txt("Fax", 50),
        txt("Account1", 50), txt("Account2", 50), cur("CreidMoney"), txt("TypeName", 50)});

    t << table("B_Emp", {
        autoNo("Aut_ID"), txt("EType", 50), txt("EID", 50), txt("EName", 50), txt("EFD", 50), txt("EDep", 50),
        txt("BirthDate", 50), txt("Sex", 50), txt("Marry", 50), txt("Addr", 100), txt("Tel", 50), cur("Wage"),
        txt("HomeTel", 50), txt("Remark", 255)});

    const QList<ColumnDef> xfMasterHead{
        autoNo("Aut_ID"), lng("BCAut_ID"), txt("BNo", 50), dt("OpenDate"), dt("XFBeginDate"), txt("P_VIP", 50),
        lng("VIPAut_ID"), cur("Discount"), txt("CName", 10), txt("CTel", 50), txt("R_ID", 50), txt("RType", 50),
        txt("JFType", 50), lng("XFMnum"), cur("InITotal"), cur("MPrice"), cur("TPrice"), cur("MinTotal"),
        lng("RTime"), cur("Total"), cur("YJTotal"), cur("GTotal")};
    // OpenUser and GathUser hold operator names like Operator: widened from 10.
    t << table("D_XFMaster", xfMasterHead + QList<ColumnDef>{
        txt("RMemo", 100), yn("isFinish"), lng("GType"), txt("OpenUser", OperatorWidth),
        txt("GathUser", OperatorWidth), dt("GathDate"), txt("GathRemark", 50), txt("EFD", 50)});
    t << table("D_XFMasterRoom", xfMasterHead + QList<ColumnDef>{
        txt("RMemo", 50), yn("isFinish"), lng("GType"), txt("OpenUser", OperatorWidth),
        txt("GathUser", OperatorWidth), dt("GathDate"), txt("GathRemark", 50)});

    // ---- system, rights, category and definition tables
    t << table("S_Sys", {autoNo("Aut_ID"), lng("IIT")});

    t << table("B_User", {
        autoNo("Aut_ID"), txt("U_ID", 10), txt("U_Name", 50), txt("U_PWD", 50), lng("U_Right"), yn("isSys")});

    t << table("B_UserRight", {
        autoNo("Aut_ID"), lng("UserAut_ID"), txt("M_ID", 50), txt("MType", 50), txt("MName", 50), txt("MTag", 50),
        yn("isUse"), yn("isSys")});

    t << table("B_UserRPRight", {
        autoNo("Aut_ID"), lng("UserAut_ID"), txt("iTag", 20), txt("RID", 50), txt("RName", 50), yn("isUse"),
        yn("isSys")});

    t << table("S_Model", {autoNo("Aut_ID"), txt("M_ID", 50), txt("MType", 50), txt("MName", 50), txt("MTag", 50)});

    t << table("B_BaseType", {
        autoNo("Aut_ID"), txt("BType", 50), txt("TID", 20), txt("TName", 50), txt("TRemark", 100), yn("isFD")});

    t << table("S_Dit", {
        autoNo("Aut_ID"), txt("FrmName", 50), txt("GridName", 50), txt("TableName", 50), txt("FieldName", 50),
        txt("FieldTitle", 50), txt("FieldUseTitle", 50), lng("ShowOrder"), lng("DataType"), yn("isSum"),
        yn("isCount"), lng("IOType")});

    t << table("B_AccountInf", {
        autoNo("Aut_ID"), lng("A_ID"), txt("AName", 50), txt("CompanyName", 50), txt("CompanyAddr", 50),
        txt("CompanyTel", 20), txt("CompanyFax", 20), yn("isStoreMinus"), txt("ClientPriceWay", 50), yn("isPrice"),
        yn("isClassPrice"), yn("isLastPrice"), yn("isShowPayGath"), dbl("DatePayGath"), yn("isShowOrder"),
        dbl("DateOrder"), yn("isUserBackup"), yn("isSysExitBackUp"), yn("isDateBackUp"), dbl("DateBackup"),
        dt("lastBackUpDate"), lng("BeginMonth"), lng("EndMonth"), txt("Course", 10), dbl("TaxRate"),
        dbl("PTaxRate"), yn("isPrivtView"), yn("isOpenBillNew"), dt("BeginDate"), dt("EndDate"), txt("Remark", 50),
        lng("BillQuery"), yn("isLog"), txt("PrintBillRemark", 100), txt("V_ID", 20), txt("C_ID", 20),
        txt("StoreID", 10), txt("K_ID", 10), txt("W_ID", 10), txt("B_ID", 10), yn("bDoubleColor"),
        lng("DoubleColor"), yn("bGridMoney"), lng("iBitNum"), yn("bPosMoLing"),
        txt("F_ID", 20),   // widened from 10: a branch id is B_BaseType.TID Text(20)
        txt("L_ID", 50), txt("L_Name", 50), txt("billway", 10), yn("salePriceEdit"), yn("bStoreImg"), lng("gNo"),
        lng("bNo"), yn("bSalePrice"), yn("bStockPrice"), lng("iSelGoods"), lng("GridHeight"), txt("cal1", 50),
        txt("cal2", 50), txt("cal3", 50), txt("cal4", 50), txt("cal5", 50), lng("GridFixColor"),
        lng("GridFixFontColor"), lng("TotalMolin"), lng("BarCodeType"), yn("POSDiscountGoods"), lng("CodeLen"),
        lng("Clen"), lng("Slen"), txt("SCPrex", 10), lng("NavColor"), lng("NavBGColor")});

    t << table("S_Rep", {
        autoNo("Aut_ID"), txt("iTag", 20), txt("RID", 50), txt("RName", 50), txt("FrmName", 50), yn("isProce"),
        txt("SQL1", 255), txt("SQL2", 255), txt("sWhere", 255), txt("sOrder", 255), txt("sDate", 50), memo("SQL0"),
        txt("iClass", 50), txt("FDField", 50)});

    // FWhere widened from 50 to 255: it holds an SQL condition, like sWhere.
    const QList<ColumnDef> filterColumns{
        txt("RID", 50), lng("iOrder"), txt("FieldName", 100), txt("FieldTitle", 100), withDefault(lng("DataType"), QStringLiteral("1")),
        withDefault(lng("iWidth"), QStringLiteral("120")), txt("FTabName", 50), txt("FKeyField", 50),
        txt("FListField", 50), autoNo("Aut_ID"), txt("FWhere", 255)};
    t << table("S_RepFilter", filterColumns);
    t << table("S_FrmFilter", filterColumns);

    t << table("S_UpgradeTable", {autoNo("Aut_ID"), txt("TableName", 50)});

    // The attempt ids of the money calls memberhub committed (a call sent
    // again after a lost answer books nothing), with the digest of each call
    // and the order they were recorded in (0: recorded before the numbering).
    TableDef attempts = table("S_Attempt", {asKey(txt("AttemptID", 64)), dt("SaveTime"), txt("CallDigest", 64),
                                            lng("AttemptNo")});
    attempts.addedOnOpen = true;
    t << attempts;
    // The account set's own identity (one row): a money call kept by a desk
    // goes only to the set it was made for, whatever address reaches it. No
    // template holds the row: each set draws its own the first time memberhub
    // opens it (Schema::ensureSetId), and its copies keep it.
    TableDef identity = table("S_SetID", {asKey(txt("SetID", 64)), dt("MadeTime")});
    identity.addedOnOpen = true;
    t << identity;
    indexLookupColumns(t);
    return t;
}

QList<TableDef> buildTempDb()
{
    return {
        table("DBOEM", {txt("Title", 100), txt("Version", 50), txt("Http", 255), memo("About"), ole("AboutImg"),
                        ole("TImg")}),
        // Table list of the (switched-off) SQL Server account-set rebuild.
        table("UpGradeTable", {txt("Name", 100), lng("ordernum")}),
    };
}

QList<TableDef> buildDitDb()
{
    QList<TableDef> t;
    // Keyed by the kind. A missing kind is added with the defaults: empty
    // prefix, counter width 0, no date parts. The counter width is capped at 10
    // so that every bill number fits the bill-number columns.
    ColumnDef iLen = lng("iLen");
    iLen.checkSql = QStringLiteral("\"iLen\" <= 10");
    t << table("Dit_BillID", {
        txt("TableTitle", 50), asKey(txt("TableName", 20)), withDefault(txt("Prex", 10), QStringLiteral("''")),
        lng("LastID"), yn("is_Prex"), yn("is_Year"), yn("is_Month"), yn("is_Date"), iLen});

    // Seeded rows (one per grid column on a window's first opening) keep
    // these defaults: shown, 80 pixels, a text column offered in the editor
    // with a Tab stop.
    QList<ColumnDef> grid{
        autoNo("D_ID"), txt("TableName", 100), txt("TableTitle", 100), txt("FileName", 100),
        withDefault(lng("DataType"), QStringLiteral("1")), yn("MoneyBit"), txt("FileTitle", 100),
        txt("UserTitle", 100), lng("ShowOrder"), withDefault(lng("GridWidth1"), QStringLiteral("80")),
        withDefault(lng("GridWidth2"), QStringLiteral("80")), withDefault(lng("GridWidth3"), QStringLiteral("80")),
        withDefault(lng("GridWidth4"), QStringLiteral("80")), yn("isShow1", true), yn("isShow2", true),
        yn("isShow3", true), yn("isShow4", true)};
    for (int i = 1; i <= 10; ++i) {
        const QByteArray q = "QueryList" + QByteArray::number(i);
        const QByteArray s = "ShowOrder" + QByteArray::number(i);
        grid << yn(q.constData()) << lng(s.constData());
    }
    grid << yn("isEdit", true) << lng("PanelType") << yn("ForeignShow") << txt("ForeignTableName", 100)
         << txt("prefix", 100) << yn("isMoney") << yn("isGridMoney") << yn("isFooter") << yn("isSum")
         << yn("isCount") << lng("itType") << txt("NaviOrder", 10) << lng("iMenuTag") << lng("GridOrder")
         << lng("defaultGridOrder") << yn("isCursor", true) << yn("ReadOnly");
    t << table("dit_Grid", grid);

    // This desk's own branch (the name of an entry of "分店资料", Text(50)) and
    // its local company data, as wide as the server's company row.
    t << table("B_AccountInf", {
        txt("F_ID", 50), txt("CompanyName", 50), txt("CompanyAddr", 50), txt("CompanyTel", 20),
        txt("CompanyFax", 20)});
    return t;
}

QList<TableDef> buildMobileDb()
{
    // Contacts are imported from member cards: CID from P_VIP, CName from
    // VIPName, CType from VIPType, CTel from VIPMobile, Remark from a remark.
    const QList<ColumnDef> contact{txt("CID", 50), txt("CName", 50), txt("CType", 50), txt("CSex", 50),
                                   txt("CTel", 50), txt("Remark", 255)};
    // Aut_ID tells two identical contacts apart, so a delete removes exactly one.
    return {
        table("MClient", QList<ColumnDef>{autoNo("Aut_ID")} + contact + QList<ColumnDef>{yn("isSel", true)}),
        table("MNClient", QList<ColumnDef>{autoNo("Aut_ID")} + contact),
        // SContent is the whole message text, which may exceed one SMS.
        table("MSendLog", {txt("STel", 50), memo("SContent"), dt("STime"), txt("SStatus", 50)}),
    };
}

QList<TableDef> buildZxlFile()
{
    return {
        table("ININF", {txt("Field", 100), txt("XColTitle", 100), lng("XCol"), txt("FTableName", 255),
                        txt("KeyField", 100), txt("ValueField", 100)}),
        table("TmpIN", {txt("Field", 100)}),
        table("TmpXLS", {txt("XColTitle", 100), lng("XCol")}),
        table("TINF", {txt("Caption", 100), memo("Remark"), txt("TableName", 100)}),
    };
}

} // namespace

namespace Schema {

const QList<TableDef>& accountSet()
{
    static const QList<TableDef> tables = buildAccountSet();
    return tables;
}

const QList<TableDef>& tempDb()
{
    static const QList<TableDef> tables = buildTempDb();
    return tables;
}

const QList<TableDef>& ditDb()
{
    static const QList<TableDef> tables = buildDitDb();
    return tables;
}

const QList<TableDef>& mobileDb()
{
    static const QList<TableDef> tables = buildMobileDb();
    return tables;
}

const QList<TableDef>& zxlFile()
{
    static const QList<TableDef> tables = buildZxlFile();
    return tables;
}

} // namespace Schema
