#pragma once
// The rules of putting money on a stored-value card, without widgets: the
// amount checks, the points a payment earns, and the booking itself — the
// money movement, the points movement and the relative card update in one
// server transaction under an attempt id (MoneyAttempt), refused when the
// movement's bill number is already saved. A call sent again after a lost
// answer carries the same id and comes back already saved; a refused bill
// number is therefore always another booking's (a desk of the same operator
// draws the same numbers), and the entry takes a new one — unless the call
// was one sent again after a lost answer: memberhub may have forgotten its id,
// the booking may be its own, and nothing more goes (Unconfirmed).
//
// The card is raised on the server (VIPMoney = VIPMoney + credit), never
// written back from the desk's copy: a checkout at another desk that lowers
// the same card meanwhile is not lost. For the same reason a top-up's
// movements record the card's balance and points around this very booking,
// taken from the card inside the call, not the values the window loaded; the
// card and the movements come back with the call as stored, for the receipt.
#include "Currency.h"
#include "Value.h"
#include "WireCodec.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class MoneyAttempt;
class RemoteConnection;

namespace TopUp {

inline const QString StoredValue = QStringLiteral("储值卡");
inline const QString PointsRemark = QStringLiteral("充值积分");

// Largest amount and largest balance: beyond it the account set's money
// column no longer holds four decimals exactly.
inline constexpr std::int64_t MaxMoneyWhole = 900'000'000'000;
Currency MaxMoney();

// The texts of the refusals the message list has no id for.
inline const QString AmountOutOfRange = QStringLiteral("金额必须大于0且不超过900000000000");
inline const QString CreditOutOfRange = QStringLiteral("实收金额不能为负数且不超过900000000000");
inline const QString AlreadySaved = QStringLiteral("该单据已保存，不能重复充值");
inline const QString CardRefused = QStringLiteral("会员卡不存在、卡号不符、不是储值卡或余额将超出范围");

// The amount checks: "" when paid and credited may be booked, else the
// refusal (paid 0 is the window's own message, checked before).
QString AmountRefusal(Currency paid, Currency credited);

// Points a payment earns: paid / recordMoney at four decimals, a half going
// to the even digit; the payment itself when recordMoney is 0.
Currency PointsFor(Currency paid, int recordMoney);

// One top-up of one card.
struct Entry {
    std::int64_t cardAutId = 0;
    QString cardNo;
    Currency balance;          // VIPMoney as loaded (the movement's balance before)
    Currency points;           // VIPRecord as loaded (the points movement's before)
    QString billNo;            // P_VIPMoney.PYID
    QDateTime date;
    Currency paid;             // P_Money
    Currency credited;         // SJMoney
    QString kind;              // PRemark
    QString branch;            // EFD of both movements
    QString memo;              // PMemo
    QString operatorName;
    std::optional<std::int64_t> shiftAutId;  // BCAut_ID (a shift not handed over); none for the batch
    // TotalMoney = the balance after, and the movements' balance and points
    // before taken from the card at the booking; false: as listed (the batch).
    bool writeTotal = true;
    // The points movement, when top-ups earn points.
    std::optional<Currency> award;
    QString recordBillNo;      // P_VIPRecord.PYID
    QDateTime recordDate;
    // The card and the movements as stored come back with the call (Outcome).
    bool readBack = false;
};

// The statements the movements are read back with (the window's data sets).
extern const QString MoneyRowSql;
extern const QString RecordRowSql;
// The card as the member windows read it (MemberLookup::OpenCard).
QString CardRowSql();

// The columns of the movement rows as written.
std::vector<std::pair<QString, Value>> MoneyColumns(const Entry& e);
std::vector<std::pair<QString, Value>> PointsColumns(const Entry& e);

// The items of the transaction call, in order: money movement, points
// movement (when awarded), the checks (bill number saved before, card, the
// shift not handed over), the card update, the card's values written into the
// movements, and with readBack the reads of the card and the movements.
std::vector<Wire::TransactionItem> Items(const Entry& e);

struct Outcome {
    // AlreadySaved: an earlier call of this attempt booked it (its answer was
    // lost); NumberTaken: another booking holds the bill number (nothing written);
    // Unconfirmed: a call sent again after a lost answer was refused for its
    // number, which may be its own booking (MoneyAttempt::unconfirmed()).
    enum Kind { Booked, AlreadySaved, NumberTaken, Refused, Unconfirmed };
    Kind kind = Refused;
    QString reason;            // the server's text when refused (PosShift::ShiftHandedOver among them)
    // Booked with readBack: the card (MemberLookup::CardColumns), the money
    // movement and the points movement (none without an award) as stored.
    Wire::RowSet card, money, points;
    bool booked() const { return kind == Booked; }
    bool saved() const { return kind == Booked || kind == AlreadySaved; }
};

// A refused booking's kind, from the server's reason: the attempt id tells
// this desk's own booking apart, so a bill number saved before is another's.
Outcome::Kind RefusalKind(const QString& reason);

// Books the entry on conn in one transaction under `attempt`: the call is
// built from e unless one is pending, which then goes again unchanged.
// Transport failures throw (RemoteError) and leave the call pending; sent
// again it comes back AlreadySaved when it had been booked. NumberTaken: the
// caller draws new bill numbers and books again (the same OK, the same id).
Outcome Book(RemoteConnection& conn, const Entry& e, MoneyAttempt& attempt);
// The same under an attempt of its own, sent once.
Outcome Book(RemoteConnection& conn, const Entry& e);

} // namespace TopUp
