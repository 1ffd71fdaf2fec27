/*
 * Looks up cards in P_VIP and consumption lines in D_YW with parameterised SQL, opened into data
 * sets the caller owns. A member search runs in a temporary data set first, and only an accepted
 * card is then read by its key into the caller's. The bill loaders and the period query share one
 * column list, so their rows have the same fields.
 */
#include "SaleDesk.h"

#include "RemoteConnection.h"
#include "SaleBill.h"
#include "kit/SqlSafe.h"
#include "members/MemberLookup.h"


namespace SaleDesk {

QString MemberColumns()
{
    return ::MemberLookup::CardColumns();
}

// Nz turns a null password into an empty one, so both give PwdSet 0 and any other value gives 1.
// The key is a parameter, so one cached text serves every card.
QString MemberByKeySql()
{
    // Read at every bill and checkout: built once.
    static const QString sql = QStringLiteral("select ") + MemberColumns()
                               + QStringLiteral(", IIf(Nz(VIPPWD, '') = '', 0, 1) as PwdSet from P_VIP where Aut_ID = ?");
    return sql;
}

MemberLookup LoadVIP(ClientDataSet& vip, const QString& text, bool bySwipe, const QDate& today)
{
    vip.close();
    if (text.trimmed().isEmpty())
        return {};
    // The leading :: is needed here, because inside this namespace MemberLookup alone names the
    // result struct.
    ClientDataSet matches(vip.connection(), QStringLiteral("DPSQL"));
    ::MemberLookup::OpenMatches(matches, text,
                                bySwipe ? ::MemberLookup::By::SwipeCode : ::MemberLookup::By::NumberOrMobile);
    // Zero matches and two matches end alike: with no unique card there is nothing to refuse by
    // name, so the message stays empty.
    if (matches.recordCount() != 1)
        return {};
    matches.first();
    const QString refusal = ::MemberLookup::Refusal(matches, ::MemberLookup::Checks::Usable, today);
    if (!refusal.isEmpty())
        return {false, refusal};
    if (!ReadCard(vip, matches.value(QStringLiteral("Aut_ID"))))
        return {};
    return {true, {}};
}

bool ReadCard(ClientDataSet& vip, const Value& autId)
{
    vip.open(MemberByKeySql(), {autId});
    if (vip.recordCount() != 1) {
        vip.close();
        return false;
    }
    vip.first();
    return true;
}

void LoadRecentBills(ClientDataSet& sale, const QString& cardNo, const QString& branchFilter)
{
    sale.close();
    const QString cols = SaleBill::LineColumns();
    if (cardNo.isEmpty()) {
        SaleBill::OpenEmptyLines(sale);
        return;
    }
    // The bill numbers are fetched first and their lines second, because a limit on lines could
    // cut a bill short.
    ClientDataSet bills(sale.connection(), sale.provider());
    bills.open(QStringLiteral("select top %1 YID from D_YW where P_VIP = ? group by YID order by YID desc")
                   .arg(RecentBillCount),
               {Value(cardNo)});
    std::vector<Value> params;
    QStringList marks;
    for (int i = 0; i < bills.recordCount(); ++i) {
        params.push_back(bills.value(i, QStringLiteral("YID")));
        marks << QStringLiteral("?");
    }
    if (marks.isEmpty()) {
        SaleBill::OpenEmptyLines(sale);
        return;
    }
    // One mark per bill found: three bills give "in (?, ?, ?)". The branch value must be pushed
    // after them, since parameters bind by position.
    QString sql = QStringLiteral("select ") + cols + QStringLiteral(" from D_YW where YID in (")
        + marks.join(QStringLiteral(", ")) + QStringLiteral(")");
    if (!branchFilter.isEmpty()) {
        sql += QStringLiteral(" and EFD = ?");
        params.push_back(Value(branchFilter));
    }
    sql += QStringLiteral(" order by YID desc, KID");
    sale.open(sql, std::move(params));
}

void LoadBill(ClientDataSet& sale, const QString& yid)
{
    sale.close();
    sale.open(QStringLiteral("select ") + SaleBill::LineColumns() + QStringLiteral(" from D_YW where YID = ? order by KID"),
              {Value(yid)});
}

QStringList FindBillNumbers(RemoteConnection& con, const QString& typed)
{
    ClientDataSet ds(con, QStringLiteral("DPSQL"));
    ds.open(QStringLiteral("select distinct YID from D_YW where YID like ? order by YID"),
            {SqlSafe::containing(typed)});
    QStringList out;
    for (int i = 0; i < ds.recordCount(); ++i)
        out << ds.value(i, QStringLiteral("YID")).toString();
    return out;
}

ListQuery BuildListQuery(const std::optional<QDate>& begin, const std::optional<QDate>& end,
                         const QString& branchFilter, const SqlCondition& extra)
{
    SqlCondition where;
    // The end is exclusive on the following day: 1 to 3 March becomes >= 1 March and < 4 March, so
    // a line at 23:59 on the 3rd still counts.
    if (begin && end && begin->isValid() && end->isValid())
        where.andWith({QStringLiteral("YDate >= ? and YDate < ?"), {Value(*begin), Value(end->addDays(1))}});
    where.andWith({QStringLiteral("BID = 1"), {}});
    // The parentheses keep an "or" inside the extra condition from escaping the other
    // restrictions.
    if (!extra.isEmpty())
        where.andWith({QStringLiteral("(") + extra.text + QStringLiteral(")"), extra.params});
    if (!branchFilter.isEmpty())
        where.andWith({QStringLiteral("EFD = ?"), {Value(branchFilter)}});
    return {QStringLiteral("select ") + SaleBill::LineColumns() + QStringLiteral(" from D_YW where ") + where.text,
            where.params};
}

QString CheckNewBill(bool cardShown)
{
    if (!cardShown)
        return MsgNoCard;
    return ::MemberLookup::ShiftRefusal();
}

// Judges the current row, so the caller must have positioned the data set; a null IOType counts as
// 0.
bool CanDeleteLine(const ClientDataSet& lines)
{
    if (lines.recordCount() == 0)
        return false;
    const Value io = lines.value(QStringLiteral("IOType"));
    return io.isNull() || io.toInt() == 0;
}

} // namespace SaleDesk
