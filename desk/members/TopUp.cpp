/*
 * Builds the statement list for one top-up, sends it through a MoneyAttempt and turns the server's
 * answer into an Outcome. The order of the list carries the logic: the movements are inserted
 * first, the checks then count those rows, the card is raised, the movements take their balances
 * from the raised card, and the reads come last. Book relies on that order when it hands out the
 * returned rows. Amounts, numbers and texts travel as parameters; table and column names are part
 * of the SQL.
 */
#include "TopUp.h"

#include "MemberLookup.h"
#include "RemoteConnection.h"
#include "MoneyAttempt.h"
#include "shift/PosShift.h"

namespace TopUp {

namespace {

const QString DPSQL = QStringLiteral("DPSQL");

// An insert statement: the account set enforces the columns' widths and
// types as it does for an update batch, with less work per call.
Wire::TransactionItem insertRow(const QString& provider, const QString& table,
                                const std::vector<std::pair<QString, Value>>& columns)
{
    // Names, marks and parameters grow in the same loop, so the n-th "?" belongs to the n-th
    // column: two columns give "(PYID, P_Date) values (?, ?)".
    QStringList names;
    QStringList marks;
    Wire::TransactionItem it;
    it.isBatch = false;
    it.provider = provider;
    for (const auto& [column, value] : columns) {
        names << column;
        marks << QStringLiteral("?");
        it.params.push_back(value);
    }
    it.commandText = QStringLiteral("insert into %1 (%2) values (%3)")
                         .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    return it;
}

// With check set, the select must find no row. A row it does find refuses the whole call, and the
// text it selects is the reason that RefusalKind later compares.
Wire::TransactionItem statement(const QString& sql, std::vector<Value> params, bool check)
{
    Wire::TransactionItem it;
    it.isBatch = false;
    it.provider = DPSQL;
    it.commandText = sql;
    it.params = std::move(params);
    it.mustFindNothing = check;
    return it;
}

Wire::TransactionItem read(const QString& sql, std::vector<Value> params)
{
    Wire::TransactionItem it = statement(sql, std::move(params), false);
    it.returnsRows = true;
    return it;
}

Wire::TransactionItem toItem(const RemoteConnection::Step& s)
{
    // statement() fills in DPSQL, so the step's own provider has to be put back afterwards.
    Wire::TransactionItem it = statement(s.commandText, s.params, s.mustFindNothing);
    it.provider = s.provider;
    it.returnsRows = s.returnsRows;
    return it;
}

} // namespace

const QString MoneyRowSql = QStringLiteral("select * from P_VIPMoney where PYID = ?");
const QString RecordRowSql = QStringLiteral("select * from P_VIPRecord where PYID = ?");

QString CardRowSql()
{
    return QStringLiteral("select %1 from P_VIP where Aut_ID = ?").arg(MemberLookup::CardColumns());
}

Currency MaxMoney()
{
    return Currency::fromInt(MaxMoneyWhole);
}

QString AmountRefusal(Currency paid, Currency credited)
{
    // Both upper bounds are inclusive. A payment of 0 is refused, but a credit of 0 is allowed.
    if (paid <= Currency() || paid > MaxMoney())
        return AmountOutOfRange;
    if (credited < Currency() || credited > MaxMoney())
        return CreditOutOfRange;
    return {};
}

Currency PointsFor(Currency paid, int recordMoney)
{
    if (recordMoney == 0)
        return paid;
    // Works on whole units of the fourth decimal, so no floating point is involved: 10.0000 paid
    // with recordMoney 3 is 100000 / 3, quotient 33333, remainder 1, giving 3.3333.
    const std::int64_t n = paid.units();
    const std::int64_t d = recordMoney;
    std::int64_t q = n / d;
    const std::int64_t r = n % d;
    // Compare twice the remainder with the divisor, signs taken apart.
    const std::int64_t twice = 2 * (r < 0 ? -r : r);
    const std::int64_t ad = d < 0 ? -d : d;
    // The sign comes from the operands because the quotient may be 0: -2 / 3 leaves quotient 0 and
    // remainder -2, and must round to -1.
    const bool negative = (n < 0) != (d < 0);
    // An exact half moves only an odd quotient: 5 / 2 stays at 2, 7 / 2 goes from 3 to 4.
    if (twice > ad || (twice == ad && (q % 2 != 0)))
        q += negative ? -1 : 1;
    return Currency::fromUnits(q);
}

std::vector<std::pair<QString, Value>> MoneyColumns(const Entry& e)
{
    std::vector<std::pair<QString, Value>> c{
        {QStringLiteral("PYID"), Value(e.billNo)},
        {QStringLiteral("P_Date"), Value(e.date)},
        {QStringLiteral("PAut_ID"), Value(e.cardAutId)},
        {QStringLiteral("P_VIP"), Value(e.cardNo)},
        {QStringLiteral("VIPMoney"), Value(e.balance)},
        {QStringLiteral("Operator"), Value(e.operatorName)},
        {QStringLiteral("EFD"), Value(e.branch)},
        {QStringLiteral("PRemark"), Value(e.kind)},
        {QStringLiteral("P_Money"), Value(e.paid)},
        {QStringLiteral("SJMoney"), Value(e.credited)},
        {QStringLiteral("PMemo"), Value(e.memo)},
    };
    // Provisional, from the balance as loaded. Items overwrites this column and VIPMoney once the
    // card has been raised.
    if (e.writeTotal)
        c.emplace_back(QStringLiteral("TotalMoney"), Value(e.balance + e.credited));
    // Without a shift the column is left out of the insert altogether.
    if (e.shiftAutId)
        c.emplace_back(QStringLiteral("BCAut_ID"), Value(*e.shiftAutId));
    return c;
}

std::vector<std::pair<QString, Value>> PointsColumns(const Entry& e)
{
    // An invalid recordDate falls back to the money movement's date. The points before are also
    // provisional when writeTotal is set.
    return {
        {QStringLiteral("PYID"), Value(e.recordBillNo)},
        {QStringLiteral("P_Date"), Value(e.recordDate.isValid() ? e.recordDate : e.date)},
        {QStringLiteral("PAut_ID"), Value(e.cardAutId)},
        {QStringLiteral("P_VIP"), Value(e.cardNo)},
        {QStringLiteral("VIPRecord"), Value(e.points)},
        {QStringLiteral("Operator"), Value(e.operatorName)},
        {QStringLiteral("EFD"), Value(e.branch)},
        {QStringLiteral("PRemark"), Value(PointsRemark)},
        {QStringLiteral("P_Record"), Value(e.award.value_or(Currency()))},
    };
}

std::vector<Wire::TransactionItem> Items(const Entry& e)
{
    // Zero when nothing is awarded, so the card check below keeps one form and its points test
    // simply adds 0.
    const Currency award = e.award.value_or(Currency());
    std::vector<Wire::TransactionItem> items;
    items.push_back(insertRow(QStringLiteral("DPSQL2"), QStringLiteral("P_VIPMoney"), MoneyColumns(e)));
    if (e.award)
        items.push_back(insertRow(QStringLiteral("DPSQL4"), QStringLiteral("P_VIPRecord"), PointsColumns(e)));
    // One check after the movements, inside the call that holds the write
    // turn: the bill number saved before (a second row of it now), or a card
    // that is gone, no longer this card (its key and its number name it
    // together), no longer a stored-value card, or whose balance or points
    // would leave the range.
    items.push_back(statement(
        QStringLiteral("select iif(n > 1, ?, ?) from (select count(*) as n from P_VIPMoney where PYID = ?) "
                       "where n > 1 or not exists (select Aut_ID from P_VIP where Aut_ID = ? and P_VIP = ? and VIPType = ? "
                       "and Nz(VIPMoney, 0) + ? <= ? and Nz(VIPRecord, 0) + ? <= ?)"),
        {Value(AlreadySaved), Value(CardRefused), Value(e.billNo), Value(e.cardAutId), Value(e.cardNo), Value(StoredValue),
         Value(e.credited), Value(MaxMoney()), Value(award), Value(MaxMoney())},
        true));
    // The row inserted above counts as one, so a fresh number gives n = 1 and passes, while one
    // saved before gives 2 and refuses.
    if (e.award)
        items.push_back(statement(
            QStringLiteral("select ? from (select count(*) as n from P_VIPRecord where PYID = ?) where n > 1"),
            {Value(AlreadySaved), Value(e.recordBillNo)}, true));
    // Tested inside the same call, so a shift handed over since the window opened still stops the
    // booking.
    if (e.shiftAutId)
        items.push_back(toItem(PosShift::ShiftStillOpen(*e.shiftAutId)));
    // Nz makes an empty column count as 0; otherwise null plus the credit would stay null. The
    // award raises VIPRecord and VIPNoRecord alike.
    if (e.award)
        items.push_back(statement(
            QStringLiteral("update P_VIP set VIPMoney = Round(Nz(VIPMoney, 0) + ?, 4), VIPRecord = Round(Nz(VIPRecord, 0) + ?, 4), "
                           "VIPNoRecord = Round(Nz(VIPNoRecord, 0) + ?, 4) where Aut_ID = ? and P_VIP = ?"),
            {Value(e.credited), Value(award), Value(award), Value(e.cardAutId), Value(e.cardNo)}, false));
    else
        items.push_back(statement(QStringLiteral("update P_VIP set VIPMoney = Round(Nz(VIPMoney, 0) + ?, 4) where Aut_ID = ? and P_VIP = ?"),
                                  {Value(e.credited), Value(e.cardAutId), Value(e.cardNo)}, false));
    // The top-up's movement records the balance around this booking: the
    // balance before is the balance after, less what was credited (the batch
    // records the balance as listed, and no balance after).
    const QString cardMoney = QStringLiteral("(select Nz(VIPMoney, 0) from P_VIP where Aut_ID = ?)");
    // Must follow the card update. If the window loaded 100, another desk lowered the card to 80
    // and 50 is credited, the card now holds 130, and the movement gets 80 before and 130 after.
    // The card select appears twice in the text, so the card's key is passed twice, around the
    // credit.
    if (e.writeTotal)
        items.push_back(statement(QStringLiteral("update P_VIPMoney set VIPMoney = Round(%1 - ?, 4), TotalMoney = %1 where PYID = ?")
                                      .arg(cardMoney),
                                  {Value(e.cardAutId), Value(e.credited), Value(e.cardAutId), Value(e.billNo)}, false));
    // The points movement has no column for the points after, so only the value before is
    // corrected.
    if (e.writeTotal && e.award)
        items.push_back(statement(
            QStringLiteral("update P_VIPRecord set VIPRecord = Round((select Nz(VIPRecord, 0) from P_VIP where Aut_ID = ?) - ?, 4) "
                           "where PYID = ?"),
            {Value(e.cardAutId), Value(award), Value(e.recordBillNo)}, false));
    // Placed after all updates so that the rows come back in their final state. Book assigns them
    // by position: card, money, points.
    if (e.readBack) {
        items.push_back(read(CardRowSql(), {Value(e.cardAutId)}));
        items.push_back(read(MoneyRowSql, {Value(e.billNo)}));
        if (e.award)
            items.push_back(read(RecordRowSql, {Value(e.recordBillNo)}));
    }
    return items;
}

Outcome Book(RemoteConnection& conn, const Entry& e, MoneyAttempt& attempt)
{
    // A pending call keeps the items it was begun with, so changes made to e since then have no
    // effect on it.
    if (!attempt.pending()) {
        attempt.begin(Items(e));
        attempt.describe({QStringLiteral("会员充值"), e.cardNo, e.billNo, 0, AlreadySaved, MoneyJournal::Subject::Money(e.paid)});
    }
    // Taken from the attempt and not rebuilt from e, so the returnsRows flags match the call that
    // is really sent.
    const std::vector<Wire::TransactionItem> items = attempt.items();
    Wire::TransactionResult t = attempt.send(conn);
    Outcome out;
    if (t.committed || t.alreadySaved) {
        out.kind = t.committed ? Outcome::Booked : Outcome::AlreadySaved;
        // The read items are the last ones: card, money, points (read anew
        // when the call had been booked before).
        std::vector<Wire::RowSet*> reads{&out.card, &out.money, &out.points};
        auto next = reads.begin();
        // Results stand at the same index as their items. Without an award the points set stays
        // empty, and without readBack all three do.
        for (std::size_t i = 0; i < items.size() && i < t.items.size() && next != reads.end(); ++i)
            if (items[i].returnsRows)
                **next++ = std::move(t.items[i].rows);
        return out;
    }
    out.reason = t.message;
    // unconfirmed() is asked first: after a resend the same refusal text may point at this desk's
    // own booking, and calling it NumberTaken would make the caller draw a new number and credit
    // the card twice.
    out.kind = attempt.unconfirmed() ? Outcome::Unconfirmed : RefusalKind(t.message);
    return out;
}

Outcome::Kind RefusalKind(const QString& reason)
{
    // Compares the exact text, so the checks in Items must keep selecting this same constant.
    return reason == AlreadySaved ? Outcome::NumberTaken : Outcome::Refused;
}

Outcome Book(RemoteConnection& conn, const Entry& e)
{
    // The attempt ends with this call. A caller that wants to resend after a transport failure has
    // to hold its own and use the other overload.
    MoneyAttempt attempt;
    return Book(conn, e, attempt);
}

} // namespace TopUp
