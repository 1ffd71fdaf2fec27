/*
 * Finds the member for an appointment and checks the edited row before it is saved. Both lookups
 * go through one search, which first lists the matching cards, then tests the single match for
 * usability and only then opens the card to copy its contact data. Refusals travel as message
 * numbers, with empty text meaning no objection.
 */
#include "Appointments.h"

#include "ClientDataSet.h"
#include "DataBinding.h"
#include "QuoletPublic.h"
#include "members/MemberLookup.h"

namespace Appointments {

namespace {

// Exactly one card, then the usability checks of every member window.
LookupResult find(RemoteConnection& con, const QString& text, MemberLookup::By by, const QDate& today)
{
    LookupResult r;
    if (text.isEmpty())
        return r;
    ClientDataSet matches(con, QStringLiteral("DPSQL5"));
    MemberLookup::OpenMatches(matches, text, by);
    // No match and several matches both end here with neither message nor member, so the caller
    // cannot tell them apart.
    if (matches.recordCount() != 1)
        return r;
    matches.first();
    r.messageId = MemberLookup::Refusal(matches, MemberLookup::Checks::Usable, today);
    if (!r.messageId.isEmpty())
        return r;
    ClientDataSet card(con, QStringLiteral("DPSQL5"));
    MemberLookup::OpenCard(card, matches.asInt(QStringLiteral("Aut_ID")));
    // A card gone since the first query leaves the result empty, as if nothing had matched.
    if (card.recordCount() == 1)
        r.member = MemberContact{card.asInt(QStringLiteral("Aut_ID")), card.asString(QStringLiteral("VIPName")),
                                 card.asString(QStringLiteral("VIPTel")), card.asString(QStringLiteral("VIPMobile"))};
    return r;
}

} // namespace

LookupResult lookupByCode(RemoteConnection& con, const QString& code, const QDate& today)
{
    return find(con, code, MemberLookup::By::SwipeCode, today);
}

LookupResult lookupByText(RemoteConnection& con, const QString& text, const QDate& today)
{
    return find(con, text, MemberLookup::By::NumberOrMobile, today);
}

QString checkBeforeSave(const TDataSource& row, const std::optional<Value>& editingKey)
{
    // Blanks alone count as empty. The first failing check decides the message, and those that
    // read just the row come before the record lookup.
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
