/*
 * Maps the stable keys of the category lists to their display names and back, and finds the rows
 * that still refer to an entry or an item. An entry is looked up by going from its kind to the
 * key, from the key to table columns, and then counting matches column by column. Items skip the
 * key step and are matched by id. The resulting list of uses feeds the confirmation text, and an
 * empty list means that no second question is asked.
 */
#include "CategoryRules.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "IniFile.h"
#include "QuoletPublic.h"
#include "kit/Captions.h"

#include <QHash>

namespace Categories {

namespace {

// `table` and `column` are placed into the SQL text as they stand, so they must remain fixed
// identifiers; `what` is the wording the operator reads.
struct Column {
    const char* table;
    const char* column;
    const char* what;
};

// Where the name of an entry of each list is written (the list's key).
std::vector<Column> columnsOf(const QString& key)
{
    // The choice goes by key, because the display names can be changed. A new column that stores a
    // copy of an entry's name has to be added here, or deleting the entry will not warn about it.
    if (key == MemberClasses)
        return {{"P_VIP", "VIPClass", "会员卡"}, {"D_YW", "VIPClass", "消费单"}, {"P_VIPUpgrade", "VIPClass", "升级规则"}};
    if (key == ItemTypes)
        return {{"B_Goods", "TypeName", "消费项目"}, {"D_YW", "TypeName", "消费单"}, {"P_VIPTimeXF", "TypeName", "套餐"}};
    if (key == ItemBrands)
        return {{"B_Goods", "MarkName", "消费项目"}, {"D_YW", "MarkName", "消费单"}, {"P_VIPTimeXF", "MarkName", "套餐"}};
    if (key == PartnerTypes)
        return {{"B_VC", "TypeName", "往来单位"}, {"B_Goods", "G_Unit", "消费项目"}, {"D_YW", "G_Unit", "消费单"},
                {"P_VIPTimeXF", "G_Unit", "套餐"}};
    if (key == Branches)
        return {{"P_VIP", "EFD", "会员卡"}, {"B_Emp", "EFD", "员工"}, {"D_YW", "EFD", "消费单"},
                {"P_VIPTimeXF", "EFD", "套餐"}, {"P_VIPMoney", "EFD", "充值记录"}};
    if (key == EmployeeTypes)
        return {{"B_Emp", "EType", "员工"}};
    if (key == EmployeeDeps)
        return {{"B_Emp", "EDep", "员工"}, {"D_YW", "EDep", "消费单"}};
    // An unknown or empty key has no columns, so the entry counts as unused.
    return {};
}

qint64 countRows(const QString& sql, const Value& v)
{
    ClientDataSet ds = DM().NewDataSet();
    ds.open(sql, {v});
    // The statement passed in must name its count N, since the result is read by that name.
    return ds.recordCount() > 0 ? ds.value(0, QStringLiteral("N")).toInt() : 0;
}

} // namespace

QString kindOf(const QString& key)
{
    // The names a site has not renamed are the shipped ones; a missing entry
    // (or one holding only its key) is neither shown nor written.
    static const QHash<QString, QString> shipped{
        {MemberClasses, QStringLiteral("会员等级")}, {ItemTypes, QStringLiteral("项目类别")},
        {ItemBrands, QStringLiteral("项目品牌")},    {PartnerTypes, QStringLiteral("单位类别")},
        {Branches, QStringLiteral("分店资料")},      {EmployeeTypes, QStringLiteral("员工类别")},
        {EmployeeDeps, QStringLiteral("员工部门")}};
    const IniFile ini(golPub().AppDir + QLatin1Char('/') + Captions::File);
    const QString v = ini.readString(Section, key);
    // An entry that merely repeats its key counts as not named. The shipped name is used then, or
    // the key itself when no shipped name exists.
    if (v.isEmpty() || v == key)
        return shipped.value(key, key);
    return v;
}

QString keyOf(const QString& kind)
{
    if (kind.isEmpty())
        return QString();
    const IniFile ini(golPub().AppDir + QLatin1Char('/') + Captions::File);
    // The comparison is exact and case-sensitive, and if two keys carry the same name, the first
    // one listed wins.
    for (const QString& key : ini.keys(Section))
        if (ini.readString(Section, key) == kind)
            return key;
    return QString();
}

QString listSql(const QString& kind)
{
    // Must be given the same kind as listParams(): the statement has one placeholder exactly when
    // that function returns one value.
    return kind.isEmpty() ? QStringLiteral("select * from B_BaseType") : QStringLiteral("select * from B_BaseType where BType = ?");
}

std::vector<Value> listParams(const QString& kind)
{
    return kind.isEmpty() ? std::vector<Value>{} : std::vector<Value>{Value(kind)};
}

std::vector<Use> usesOfEntry(const QString& kind, const QString& name)
{
    std::vector<Use> out;
    // A blank name would otherwise match rows whose column is simply blank.
    if (name.isEmpty())
        return out;
    for (const Column& c : columnsOf(keyOf(kind))) {
        const QString table = QString::fromLatin1(c.table);
        const qint64 n = countRows(
            QStringLiteral("select count(*) as N from %1 where %2 = ?").arg(table, QString::fromLatin1(c.column)), Value(name));
        // Places without matches are dropped, so an empty result means unused, which is what
        // ConfirmInUse() tests.
        if (n > 0)
            out.push_back({table, QString::fromUtf8(c.what), n});
    }
    return out;
}

std::vector<Use> usesOfItem(qint64 agId)
{
    // These rows are matched by id, so a changed item name does not hide them from the count.
    static const Column columns[] = {
        {"D_YW", "AG_ID", "消费单"}, {"P_VIPTimeXF", "AG_ID", "套餐"}, {"P_VIPDHRecord", "AG_ID", "积分兑换"}};
    std::vector<Use> out;
    for (const Column& c : columns) {
        const QString table = QString::fromLatin1(c.table);
        const qint64 n = countRows(
            QStringLiteral("select count(*) as N from %1 where %2 = ?").arg(table, QString::fromLatin1(c.column)), Value(std::int64_t(agId)));
        if (n > 0)
            out.push_back({table, QString::fromUtf8(c.what), n});
    }
    return out;
}

QString describe(const std::vector<Use>& uses)
{
    QStringList parts;
    for (const Use& u : uses)
        parts << QStringLiteral("%1 %2 条").arg(u.what).arg(u.count);
    return parts.join(QStringLiteral("、"));
}

bool ConfirmInUse(const QString& caption, const std::vector<Use>& uses)
{
    if (uses.empty())
        return true;
    // Both values go into a single arg() call, which replaces them in one pass; a caption that
    // itself contains "%2" is therefore not filled in a second time.
    return golPub().ShowText(QStringLiteral("“%1”仍被使用：%2。\n删除后这些记录仍保留原有的名称，但在列表中再也找不到“%1”。\n仍要删除吗？")
                                 .arg(caption, describe(uses)),
                             true);
}

// The caller has to place `ds` on the row to delete and collect `uses` for that same row
// beforehand; neither is checked here.
bool ConfirmAndDelete(ClientDataSet& ds, const QString& caption, const std::vector<Use>& uses)
{
    TQuoletPublic& pub = golPub();
    // Evaluated left to right, so an empty set asks nothing, and a No to 1034 skips the question
    // about uses.
    if (ds.recordCount() == 0 || !pub.ShowMsg(QStringLiteral("1034"), true) || !ConfirmInUse(caption, uses))
        return false;
    ds.deleteRecord();
    if (ds.applyUpdates(0) != 0) {
        // Takes back the local delete, so the set does not go on holding a change that the server
        // refused.
        ds.cancelUpdates();
        pub.ShowMsg(QStringLiteral("1031"));
        return false;
    }
    return true;
}

} // namespace Categories
