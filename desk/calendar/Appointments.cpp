#include "Appointments.h"

#include "ClientDataSet.h"
#include "DataBinding.h"
#include "QuoletPublic.h"

namespace Appointments {

namespace {

LookupResult check(ClientDataSet& ds, const QDate& today)
{
    LookupResult r;
    if (ds.recordCount() != 1)
        return r;
    ds.first();
    if (ds.asString(QStringLiteral("VIPStatus")) != QStringLiteral("正常使用")) {
        r.messageId = QStringLiteral("2051");
        return r;
    }
    const Currency times = ds.asCurrency(QStringLiteral("VIPTimes"));
    if (times > Currency() && ds.asCurrency(QStringLiteral("VIPUseTimes")) >= times) {
        r.messageId = QStringLiteral("2063");
        return r;
    }
    const Value end = ds.value(QStringLiteral("EndDate"));
    if (ds.value(QStringLiteral("isXQ")).toBool() && !end.isNull() && today > end.toDateTime().date()) {
        r.messageId = QStringLiteral("2064");
        return r;
    }
    r.member = MemberContact{ds.asInt(QStringLiteral("Aut_ID")), ds.asString(QStringLiteral("VIPName")),
                             ds.asString(QStringLiteral("VIPTel")), ds.asString(QStringLiteral("VIPMobile"))};
    return r;
}

} // namespace

LookupResult lookupByCode(RemoteConnection& con, const QString& code, const QDate& today)
{
    if (code.isEmpty())
        return {};
    ClientDataSet ds(con, QStringLiteral("DPSQL5"));
    ds.open(QStringLiteral("select * from P_VIP where P_Code = ?"), {Value(code)});
    return check(ds, today);
}

LookupResult lookupByText(RemoteConnection& con, const QString& text, const QDate& today)
{
    if (text.isEmpty())
        return {};
    ClientDataSet ds(con, QStringLiteral("DPSQL5"));
    ds.open(QStringLiteral("select * from P_VIP where P_VIP = ? or VIPMobile = ?"), {Value(text), Value(text)});
    return check(ds, today);
}

QString checkBeforeSave(const TDataSource& row, const std::optional<Value>& editingKey)
{
    if (row.FieldText(QStringLiteral("VIPName")).trimmed().isEmpty())
        return QStringLiteral("2080");
    if (row.FieldText(QStringLiteral("VIPTel")).trimmed().isEmpty()
        && row.FieldText(QStringLiteral("VIPMobile")).trimmed().isEmpty())
        return QStringLiteral("2081");
    if (row.FieldText(QStringLiteral("MTitle")).trimmed().isEmpty())
        return QStringLiteral("2082");
    if (golPub().RecordExists(editingKey, QStringLiteral("P_VIPDate"), QString(), row.Field(QStringLiteral("YID")),
                              QStringLiteral("YID")))
        return QStringLiteral("3001");
    return {};
}

} // namespace Appointments
