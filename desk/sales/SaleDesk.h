#pragma once
// The consumption front desk's rules, without widgets: the member checks in
// their order, the member's recent bills, the bill-number search, the list of
// consumption lines by period and the new-bill preconditions. Every value an
// operator types travels as a statement parameter.
#include "ClientDataSet.h"
#include "SqlSafe.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

class RemoteConnection;

namespace SaleDesk {

constexpr int ModuleTag = 3002;

// The card refusals (2051, 2063, 2064) and the shift refusals (2060,
// 2061) are the shared member lookup's.
inline const QString MsgNoCard = QStringLiteral("2033");
inline const QString MsgAskDelete = QStringLiteral("1034");
inline const QString MsgDeleteFailed = QStringLiteral("1031");

// How many of the member's latest bills the desk page shows.
constexpr int RecentBillCount = 8;

// The columns of P_VIP the desk reads for a member: everything but the card
// password, which neither the panels, the templates nor the exports receive.
QString MemberColumns();
// One card by its Aut_ID: its columns without the password, and PwdSet (1
// when the card has a password), so that a checkout of a card without one
// needs no read of the password column first.
QString MemberByKeySql();
inline const QString PwdSetField = QStringLiteral("PwdSet");

struct MemberLookup {
    bool accepted = false;
    QString messageId;   // the refusal to show; empty when none
};

// Finds the member by swipe code, or by card number or mobile number, and
// checks that it may be used (the shared member lookup: in use, uses left,
// not expired on `today`); an accepted card is read into `vip` by its key.
// No row, several rows or an empty text: not accepted, no message (and no
// query for an empty text). A refused card leaves `vip` closed.
MemberLookup LoadVIP(ClientDataSet& vip, const QString& text, bool bySwipe, const QDate& today);

// Reads the card with this key into `vip` (the member columns) as it is
// stored now; false (and `vip` closed) when no such card exists.
bool ReadCard(ClientDataSet& vip, const Value& autId);

// The lines of the member's latest bills (by bill number as text, highest
// first, chosen over all branches); with a branch filter only that branch's
// lines of them are shown. An empty card number shows nothing.
void LoadRecentBills(ClientDataSet& sale, const QString& cardNo, const QString& branchFilter);

// All lines of one bill.
void LoadBill(ClientDataSet& sale, const QString& yid);

// The distinct bill numbers containing the typed text.
QStringList FindBillNumbers(RemoteConnection& con, const QString& typed);

// The list page's query: lines of BID 1 from `begin` to the whole day `end`
// (either missing: no date restriction), of the branch filter when set, and
// the extra condition.
struct ListQuery {
    QString sql;
    std::vector<Value> params;
};
ListQuery BuildListQuery(const std::optional<QDate>& begin, const std::optional<QDate>& end,
                         const QString& branchFilter, const SqlCondition& extra);

// The message that stops a new bill, or empty: no card shown, then the
// desk's shift (none open, or another operator's).
QString CheckNewBill(bool cardShown);

// A line of the list may be deleted when it is not a package line.
bool CanDeleteLine(const ClientDataSet& lines);

} // namespace SaleDesk
