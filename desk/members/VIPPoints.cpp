#include "VIPPoints.h"

#include "RemoteConnection.h"

namespace VIPPoints {

namespace {

using Step = RemoteConnection::Step;
const QString Provider = QStringLiteral("DPSQL");

Step billNoFree(const QString& table, const QString& billNo)
{
    return Step::check(Provider, QStringLiteral("select PYID from %1 where PYID = ?").arg(table), {Value(billNo)});
}

Step cardExists(std::int64_t autId)
{
    return Step::check(Provider, QStringLiteral("select count(*) from P_VIP where Aut_ID = ? having count(*) = 0"),
                       {Value(autId)});
}

Outcome run(RemoteConnection& con, const std::vector<Step>& steps)
{
    const Wire::TransactionResult r = con.applyInTransaction(steps);
    Outcome o;
    o.saved = r.committed;
    if (!r.committed)
        o.reason = r.message.isEmpty() ? QStringLiteral("not saved") : r.message;
    return o;
}

Outcome refused(const QString& why)
{
    Outcome o;
    o.reason = why;
    return o;
}

} // namespace

Currency Limit()
{
    return Currency::fromInt(99999999);
}

bool WithinLimit(Currency c)
{
    const Currency l = Limit();
    return c <= l && c >= Currency() - l;
}

Outcome SaveRecord(RemoteConnection& con, ClientDataSet& entry, std::int64_t autId)
{
    const Currency change = entry.asCurrency(QStringLiteral("P_Record"));
    if (change == Currency() || !WithinLimit(change))
        return refused(QStringLiteral("points out of range"));
    return run(con, {billNoFree(QStringLiteral("P_VIPRecord"), entry.asString(QStringLiteral("PYID"))),
                     cardExists(autId), Step::batch(entry),
                     Step::statement(Provider,
                                     QStringLiteral("update P_VIP set VIPRecord = Nz(VIPRecord, 0) + ?, "
                                                    "VIPNoRecord = Nz(VIPNoRecord, 0) + ? where Aut_ID = ?"),
                                     {Value(change), Value(change), Value(autId)})});
}

Outcome SaveExchange(RemoteConnection& con, ClientDataSet& entry, std::int64_t autId)
{
    const Currency points = entry.asCurrency(QStringLiteral("P_Record"));
    const Currency money = entry.asCurrency(QStringLiteral("SJMoney"));
    const auto whole = [](Currency c) { return c.units() % Currency::Scale == 0; };
    if (points <= Currency() || !whole(points) || !WithinLimit(points) || money < Currency() || !whole(money)
        || !WithinLimit(money))
        return refused(QStringLiteral("points or money out of range"));
    return run(con, {billNoFree(QStringLiteral("P_VIPDHRecord"), entry.asString(QStringLiteral("PYID"))),
                     cardExists(autId),
                     Step::check(Provider,
                                 QStringLiteral("select P_VIP from P_VIP where Aut_ID = ? and Nz(VIPNoRecord, 0) < ?"),
                                 {Value(autId), Value(points)}),
                     Step::batch(entry),
                     Step::statement(Provider,
                                     QStringLiteral("update P_VIP set VIPUseRecord = Nz(VIPUseRecord, 0) + ?, "
                                                    "VIPNoRecord = Nz(VIPNoRecord, 0) - ?, VIPMoney = Nz(VIPMoney, 0) + ? "
                                                    "where Aut_ID = ? and Nz(VIPNoRecord, 0) >= ?"),
                                     {Value(points), Value(points), Value(money), Value(autId), Value(points)})});
}

Outcome SellPackage(RemoteConnection& con, ClientDataSet& packages, std::int64_t autId)
{
    std::vector<Step> steps;
    // Every unsent row's bill number (a failed sale stays in the list unsent).
    for (int i = 0; i < packages.recordCount(); ++i) {
        const Value id = packages.value(i, QStringLiteral("Aut_ID"));
        if (id.isNull())
            steps.push_back(billNoFree(QStringLiteral("P_VIPTimeXF"), packages.value(i, QStringLiteral("PYID")).toString()));
    }
    steps.push_back(cardExists(autId));
    steps.push_back(Step::batch(packages));
    return run(con, steps);
}

Outcome DeletePackage(RemoteConnection& con, std::int64_t packageId)
{
    const Wire::TransactionResult r = con.applyInTransaction(std::vector<Step>{
        Step::check(Provider, QStringLiteral("select PYID from P_VIPTimeXF where Aut_ID = ? and Nz(XNum, 0) <> 0"),
                    {Value(packageId)}),
        Step::check(Provider, QStringLiteral("select YID from D_YW where DitAut_ID = ?"), {Value(packageId)}),
        Step::statement(Provider, QStringLiteral("delete from P_VIPTimeXF where Aut_ID = ?"), {Value(packageId)})});
    Outcome o;
    o.saved = r.committed && r.items.size() == 3 && r.items[2].rowsAffected == 1;
    if (!o.saved)
        o.reason = r.committed ? QStringLiteral("package already gone") : r.message;
    return o;
}

void OpenPackages(ClientDataSet& ds, std::int64_t autId, const QDate& begin, const QDate& end)
{
    ds.close();
    ds.open(QStringLiteral("select * from P_VIPTimeXF where PAut_ID = ? and P_Date >= ? and P_Date < ?"),
            {Value(autId), Value(begin), Value(end.addDays(1))});
}

void OpenHistory(ClientDataSet& ds, std::int64_t autId, const QDate& begin, const QDate& end)
{
    ds.close();
    ds.open(QStringLiteral("select * from D_YW where VIPAut_ID = ? and YDate >= ? and YDate < ?"),
            {Value(autId), Value(begin), Value(end.addDays(1))});
}

} // namespace VIPPoints
