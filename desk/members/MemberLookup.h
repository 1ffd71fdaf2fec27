#pragma once
// Finding one member card and deciding whether it may be used. Every window
// that works on one card goes through here and then keeps only the card's
// Aut_ID: the card number and mobile number are what operators type, the
// Aut_ID is what the windows pass on.
//
// A lookup matches the card number or the mobile number (or the swipe code),
// case-insensitively as the account set compares text; exactly one row is a
// find, none or several is no find and no message. The card is then tested in
// this order, the first failure showing its message:
//   status "正常使用"                          else 2051
//   (Usable only) VIPTimes > 0: VIPUseTimes < VIPTimes   else 2063
//   (Usable only) isXQ: today not after EndDate          else 2064
#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>

class ClientDataSet;
class RemoteConnection;

namespace MemberLookup {

inline const QString InUse = QStringLiteral("正常使用");
inline const QString Stopped = QStringLiteral("停止使用");

enum class By { NumberOrMobile, SwipeCode };
// StatusOnly: the lookup prompt; Usable: front desk, appointments, checkout.
enum class Checks { StatusOnly, Usable };

struct Result {
    enum Outcome { Accepted, NotFound, Refused };
    Outcome outcome = NotFound;
    std::int64_t autId = -1;
    QString messageId;   // the refusal's message id (already shown when asked to)
    bool accepted() const { return outcome == Accepted; }
};

// The rows a text finds (Aut_ID, VIPStatus, VIPTimes, VIPUseTimes, isXQ,
// EndDate), the value passed as a parameter.
void OpenMatches(ClientDataSet& ds, const QString& text, By by);

// The first failed check of the current card row, or "" when it passes.
QString Refusal(const ClientDataSet& card, Checks checks, const QDate& today = QDate::currentDate());

// Looks the text up on DM().SocketCon; a refusal is shown through
// golPub().ShowMsg when showMessage is true. An empty text finds nothing.
Result Find(const QString& text, By by, Checks checks = Checks::StatusOnly, bool showMessage = true);

// The same checks for a card already chosen (by its Aut_ID): "" when usable,
// else the message id (shown when asked to). A card that no longer exists
// gives "2033" ("请先读取会员卡").
QString CheckCard(std::int64_t autId, Checks checks, bool showMessage = true);

// The shift test that comes before any money is written on this desk:
// "2060" no open shift, "2061" the open shift is another operator's, "" ok.
QString ShiftRefusal();

// Every column of a table but the card password (P_VIP, and the tables
// that copy card columns: D_YW, P_VIPDate): what a window may show, print or
// export. The password hash is read only to check it.
QString ColumnsWithoutPassword(const QString& table);
// ColumnsWithoutPassword("P_VIP").
const QString& CardColumns();

// The card by its Aut_ID opened on ds (the windows' card set), CardColumns only.
void OpenCard(ClientDataSet& ds, std::int64_t autId);

} // namespace MemberLookup
