/*
 * Finds member cards in P_VIP and decides whether one may be used, answering with a message id,
 * where an empty id from Refusal means no objection. Find (by typed text) and CheckCard (by key)
 * read the same short column list and leave the verdict to Refusal. ShiftRefusal answers in the
 * same way for the desk's shift, and OpenCard loads a card's row without its password.
 */
#include "MemberLookup.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "QuoletPublic.h"
#include "Schema.h"

namespace MemberLookup {

namespace {

const QString Columns = QStringLiteral("Aut_ID, VIPStatus, VIPTimes, VIPUseTimes, isXQ, EndDate");

// Uses read as whole numbers, as the desk always counted them.
std::int64_t wholeUses(const Value& v)
{
    // Rounding first makes the units a multiple of Scale, so the division is exact: 3 uses are 3 ×
    // Scale units and come back as 3.
    return v.toCurrency().rounded(0).units() / Currency::Scale;
}

} // namespace

void OpenMatches(ClientDataSet& ds, const QString& text, By by)
{
    if (by == By::SwipeCode)
        ds.open(QStringLiteral("select %1 from P_VIP where P_Code = ?").arg(Columns), {Value(text)});
    else
        ds.open(QStringLiteral("select %1 from P_VIP where P_VIP = ? or VIPMobile = ?").arg(Columns),
                {Value(text), Value(text)});
}

QString Refusal(const ClientDataSet& card, Checks checks, const QDate& today)
{
    if (card.asString(QStringLiteral("VIPStatus")) != InUse)
        return QStringLiteral("2051");
    if (checks == Checks::StatusOnly)
        return {};
    const std::int64_t times = wholeUses(card.value(QStringLiteral("VIPTimes")));
    // Zero allowed uses means no limit; with 10 allowed, 9 used passes and 10 is refused.
    if (times > 0 && wholeUses(card.value(QStringLiteral("VIPUseTimes"))) >= times)
        return QStringLiteral("2063");
    if (card.value(QStringLiteral("isXQ")).toBool()) {
        const QDateTime end = card.value(QStringLiteral("EndDate")).toDateTime();
        // The end date itself still counts: a card ending 2024-06-30 is refused from 2024-07-01,
        // and one without a valid date is not refused here.
        if (end.isValid() && today > end.date())
            return QStringLiteral("2064");
    }
    return {};
}

Result Find(const QString& text, By by, Checks checks, bool showMessage)
{
    Result r;
    if (text.isEmpty())
        return r;
    ClientDataSet ds = DM().NewDataSet();
    OpenMatches(ds, text, by);
    // Two matches count as none, as when one card's number is another's mobile number; nothing is
    // shown then, whatever showMessage says.
    if (ds.recordCount() != 1)
        return r;
    ds.first();
    r.messageId = Refusal(ds, checks);
    if (!r.messageId.isEmpty()) {
        r.outcome = Result::Refused;
        if (showMessage)
            golPub().ShowMsg(r.messageId);
        return r;
    }
    r.outcome = Result::Accepted;
    r.autId = ds.asInt(QStringLiteral("Aut_ID"));
    return r;
}

QString CheckCard(std::int64_t autId, Checks checks, bool showMessage)
{
    ClientDataSet ds = DM().NewDataSet();
    ds.open(QStringLiteral("select %1 from P_VIP where Aut_ID = ?").arg(Columns), {Value(autId)});
    // Stands when no row has this key; otherwise Refusal's answer replaces it, empty for a usable
    // card.
    QString id = QStringLiteral("2033");
    if (ds.recordCount() == 1) {
        ds.first();
        id = Refusal(ds, checks);
    }
    if (!id.isEmpty() && showMessage)
        golPub().ShowMsg(id);
    return id;
}

QString ShiftRefusal()
{
    const TQuoletPublic& pub = golPub();
    if (pub.ShiftUserAutID == -1)
        return QStringLiteral("2060");
    if (pub.ShiftUserAutID != pub.UserAutID)
        return QStringLiteral("2061");
    return {};
}

QString ColumnsWithoutPassword(const QString& table)
{
    QStringList names = Schema::find(Schema::accountSet(), table)->columnNames();
    names.removeAll(QStringLiteral("VIPPWD"));
    return names.join(QStringLiteral(", "));
}

const QString& CardColumns()
{
    // Built at the first call and kept for the rest of the run.
    static const QString columns = ColumnsWithoutPassword(QStringLiteral("P_VIP"));
    return columns;
}

void OpenCard(ClientDataSet& ds, std::int64_t autId)
{
    ds.close();
    ds.open(QStringLiteral("select %1 from P_VIP where Aut_ID = ?").arg(CardColumns()), {Value(autId)});
}

} // namespace MemberLookup
