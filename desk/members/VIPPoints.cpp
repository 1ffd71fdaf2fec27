/*
 * Builds the steps of each points or package write, sends them to the server as one transaction,
 * and opens a card's package and consumption lists. The three bookings put the check for a free
 * bill number first, further checks after it and the writes last, then hand the list to book,
 * which sends it through the caller's MoneyAttempt and turns the answer into an Outcome.
 * DeletePackage sends its steps directly, without an attempt. SaveUnderFreeNumber wraps a booking
 * passed as a callback and repeats it under new numbers while the outcome says numberTaken.
 */
#include "VIPPoints.h"

#include "MemberLookup.h"
#include "RemoteConnection.h"
#include "MoneyAttempt.h"
#include "shift/PosShift.h"

namespace VIPPoints {

namespace {

using Step = RemoteConnection::Step;
const QString Provider = QStringLiteral("DPSQL");

Step billNoFree(const QString& table, const QString& billNo)
{
    // A check step refuses the transaction when its query returns a row, so finding the number
    // means it is taken. Only the table name is put into the text; the number is bound as a
    // parameter.
    return Step::check(Provider, QStringLiteral("select PYID from %1 where PYID = ?").arg(table), {Value(billNo)});
}

// The card named by its key and its number together: in a set where the key
// is another card's, the call books nothing.
Step cardExists(std::int64_t autId, const QString& cardNo)
{
    // The condition is turned round to suit a check step: having count(*) = 0 yields a row only
    // when no card matches.
    return Step::check(Provider, QStringLiteral("select count(*) from P_VIP where Aut_ID = ? and P_VIP = ? having count(*) = 0"),
                       {Value(autId), Value(cardNo)});
}

// The entry's rows booked under their bill number, which the first step
// checks is free, under the attempt: a call of it still pending goes again
// unchanged instead. The attempt id tells this desk's own earlier call
// (already saved) from another booking under the same number (refused at the
// first step).
Outcome book(RemoteConnection& con, MoneyAttempt& attempt, const std::vector<Step>& steps, const QString& business,
             const ClientDataSet& entry, const QString& amount)
{
    if (!attempt.pending()) {
        attempt.begin(steps);
        attempt.describe({business, entry.asString(QStringLiteral("P_VIP")), entry.asString(QStringLiteral("PYID")), 1, {},
                          amount});
    }
    const Wire::TransactionResult r = attempt.send(con);
    Outcome o;
    o.saved = r.committed || r.alreadySaved;
    o.earlier = r.alreadySaved;
    if (o.saved)
        return o;
    o.reason = r.message.isEmpty() ? QStringLiteral("not saved") : r.message;
    o.unconfirmed = attempt.unconfirmed();
    if (o.unconfirmed)
        attempt.showUnconfirmed();
    // Item 0 is the bill number check, so every caller must keep that step first. An unconfirmed
    // refusal is excluded: the row found may be this entry's own, and a new number could book it
    // twice.
    o.numberTaken = r.failedItem == 0 && !o.unconfirmed;
    return o;
}

// For input turned down before anything is sent. The attempt is not touched and numberTaken stays
// false, so SaveUnderFreeNumber does not retry.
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

// Both ends are included: 99999999 and -99999999 pass, anything beyond either does not.
bool WithinLimit(Currency c)
{
    const Currency l = Limit();
    return c <= l && c >= Currency() - l;
}

Outcome SaveRecord(RemoteConnection& con, ClientDataSet& entry, std::int64_t autId, MoneyAttempt& attempt)
{
    const Currency change = entry.asCurrency(QStringLiteral("P_Record"));
    const QString cardNo = entry.asString(QStringLiteral("P_VIP"));
    // A negative change is accepted, so -50 takes 50 from both totals; a change of zero is
    // refused.
    if (change == Currency() || !WithinLimit(change))
        return refused(QStringLiteral("points out of range"));
    // Nz makes an empty total count as 0, so a change of 20 on a card without points gives 20. The
    // batch carries the movement row and the last step the card's totals.
    return book(con, attempt,
                {billNoFree(QStringLiteral("P_VIPRecord"), entry.asString(QStringLiteral("PYID"))),
                     cardExists(autId, cardNo), Step::batch(entry),
                     Step::statement(Provider,
                                     QStringLiteral("update P_VIP set VIPRecord = Round(Nz(VIPRecord, 0) + ?, 4), "
                                                    "VIPNoRecord = Round(Nz(VIPNoRecord, 0) + ?, 4) where Aut_ID = ? and P_VIP = ?"),
                                     {Value(change), Value(change), Value(autId), Value(cardNo)})},
                QStringLiteral("积分调整"), entry, MoneyJournal::Subject::Points(change));
}

Outcome SaveExchange(RemoteConnection& con, ClientDataSet& entry, std::int64_t autId, MoneyAttempt& attempt)
{
    const Currency points = entry.asCurrency(QStringLiteral("P_Record"));
    const Currency money = entry.asCurrency(QStringLiteral("SJMoney"));
    // An amount is whole when its units divide evenly by Scale; 12.5 leaves a remainder and is
    // refused.
    const auto whole = [](Currency c) { return c.units() % Currency::Scale == 0; };
    if (points <= Currency() || !whole(points) || !WithinLimit(points) || money < Currency() || !whole(money)
        || !WithinLimit(money))
        return refused(QStringLiteral("points or money out of range"));
    const QString cardNo = entry.asString(QStringLiteral("P_VIP"));
    // The third step returns the card when it holds too little: with 300 available and 500 asked,
    // the row found refuses the exchange before the batch. The update repeats the condition in its
    // where clause, so the statement itself cannot take the available points below zero.
    return book(con, attempt,
                {billNoFree(QStringLiteral("P_VIPDHRecord"), entry.asString(QStringLiteral("PYID"))),
                     cardExists(autId, cardNo),
                     Step::check(Provider,
                                 QStringLiteral("select P_VIP from P_VIP where Aut_ID = ? and Nz(VIPNoRecord, 0) < ?"),
                                 {Value(autId), Value(points)}),
                     Step::batch(entry),
                     Step::statement(Provider,
                                     QStringLiteral("update P_VIP set VIPUseRecord = Round(Nz(VIPUseRecord, 0) + ?, 4), "
                                                    "VIPNoRecord = Round(Nz(VIPNoRecord, 0) - ?, 4), VIPMoney = Round(Nz(VIPMoney, 0) + ?, 4) "
                                                    "where Aut_ID = ? and P_VIP = ? and Nz(VIPNoRecord, 0) >= ?"),
                                     {Value(points), Value(points), Value(money), Value(autId), Value(cardNo), Value(points)})},
                QStringLiteral("积分兑换"), entry,
                MoneyJournal::Subject::Points(points) + QStringLiteral("  ") + MoneyJournal::Subject::Money(money));
}

Outcome SellPackage(RemoteConnection& con, ClientDataSet& packages, std::int64_t autId, MoneyAttempt& attempt)
{
    // One sale: one unsent row, its bill number free.
    std::vector<Step> steps;
    for (int i = 0; i < packages.recordCount(); ++i) {
        // A null Aut_ID marks a row not yet sent; rows already stored carry their key and are
        // skipped in all three loops.
        const Value id = packages.value(i, QStringLiteral("Aut_ID"));
        if (id.isNull())
            steps.push_back(billNoFree(QStringLiteral("P_VIPTimeXF"), packages.value(i, QStringLiteral("PYID")).toString()));
    }
    // At this point the list holds one step per unsent row, so its size is their count. Neither
    // none nor two may pass, which also leaves the number check of the single sale as item 0.
    if (steps.size() != 1)
        return refused(QStringLiteral("one package per sale"));
    QString cardNo;
    Currency price;
    for (int i = 0; i < packages.recordCount(); ++i)
        if (packages.value(i, QStringLiteral("Aut_ID")).isNull()) {
            cardNo = packages.value(i, QStringLiteral("P_VIP")).toString();
            price = packages.value(i, QStringLiteral("VIPMoney")).toCurrency();
        }
    steps.push_back(cardExists(autId, cardNo));
    // The shift check is added after the number check, so that a closed shift is not mistaken in
    // book for a taken number.
    for (int i = 0; i < packages.recordCount(); ++i)
        if (packages.value(i, QStringLiteral("Aut_ID")).isNull())
            steps.push_back(PosShift::ShiftStillOpen(packages.value(i, QStringLiteral("BCAut_ID")).toInt()));
    steps.push_back(Step::batch(packages));
    return book(con, attempt, steps, QStringLiteral("计次套餐"), packages, MoneyJournal::Subject::Money(price));
}

Outcome DeletePackage(RemoteConnection& con, std::int64_t packageId)
{
    // Both checks run in the same transaction as the delete, so a package with counted uses or a
    // bill line is refused before the delete is reached.
    const Wire::TransactionResult r = con.applyInTransaction(std::vector<Step>{
        Step::check(Provider, QStringLiteral("select PYID from P_VIPTimeXF where Aut_ID = ? and Nz(XNum, 0) <> 0"),
                    {Value(packageId)}),
        Step::check(Provider, QStringLiteral("select YID from D_YW where DitAut_ID = ?"), {Value(packageId)}),
        Step::statement(Provider, QStringLiteral("delete from P_VIPTimeXF where Aut_ID = ?"), {Value(packageId)})});
    Outcome o;
    // Commit alone is not enough: if the package no longer exists, the checks find nothing and the
    // delete affects 0 rows. Only one deleted row counts as saved.
    o.saved = r.committed && r.items.size() == 3 && r.items[2].rowsAffected == 1;
    if (!o.saved)
        o.reason = r.committed ? QStringLiteral("package already gone") : r.message;
    return o;
}

Outcome SaveUnderFreeNumber(ClientDataSet& entry, const std::function<Outcome()>& save,
                            const std::function<QString()>& draw)
{
    Outcome o = save();
    // The first save plus three retries makes four at most. If the fourth number is taken too,
    // that last outcome is returned with numberTaken still set.
    for (int tries = 0; o.numberTaken && tries < 3; ++tries) {
        entry.setValue(QStringLiteral("PYID"), draw());
        o = save();
    }
    if (o.earlier) {
        // The number and table name are read before the dataset is closed, as the query that
        // reopens it needs both. The number is the one last tried, which may have come from draw.
        const Value billNo = entry.value(QStringLiteral("PYID"));
        const QString table = entry.tableName();
        entry.close();
        entry.open(QStringLiteral("select * from %1 where PYID = ?").arg(table), {billNo});
    }
    return o;
}

void OpenPackages(ClientDataSet& ds, std::int64_t autId, const QDate& begin, const QDate& end)
{
    ds.close();
    // The upper bound is the day after end, exclusive, so times within the last day count: 1 to 3
    // March asks for dates from 1 March and before 4 March.
    ds.open(QStringLiteral("select * from P_VIPTimeXF where PAut_ID = ? and P_Date >= ? and P_Date < ?"),
            {Value(autId), Value(begin), Value(end.addDays(1))});
}

void OpenHistory(ClientDataSet& ds, std::int64_t autId, const QDate& begin, const QDate& end)
{
    ds.close();
    ds.open(QStringLiteral("select %1 from D_YW where VIPAut_ID = ? and YDate >= ? and YDate < ?")
                .arg(MemberLookup::ColumnsWithoutPassword(QStringLiteral("D_YW"))),
            {Value(autId), Value(begin), Value(end.addDays(1))});
}

} // namespace VIPPoints
