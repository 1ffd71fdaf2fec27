#pragma once
// The writes of the points and package windows, without their widgets. Each
// operation is one memberhub transaction: the movement row and the card's
// change go together or not at all. Card values change relatively on the
// server (never written back from a copy loaded earlier), and points are
// spent only while the card still holds them, so two desks cannot spend the
// same points twice. A bill number already saved is refused; so is the
// delete of a package that a bill has drawn on. Each money call goes under an
// attempt (MoneyAttempt): sent again after a lost answer, it comes back saved
// by the earlier call; a refused bill number is then always another desk's
// booking under the same number (numberTaken: draw a new one), unless the
// call went again after a lost answer (unconfirmed: nothing more goes).
#include "ClientDataSet.h"
#include "Currency.h"

#include <QDate>
#include <QString>
#include <cstdint>
#include <functional>

class MoneyAttempt;
class RemoteConnection;

namespace VIPPoints {

// The exchange kind of the gift mode; every other kind credits money.
inline const QString GiftKind = QStringLiteral("积分换赠品");

// Points, money and counts typed in these windows stay within this bound.
Currency Limit();
bool WithinLimit(Currency c);

struct Outcome {
    bool saved = false;
    bool earlier = false;      // saved by an earlier call of the same entry
    bool numberTaken = false;  // another booking holds the bill number; nothing written
    // Sent again after a lost answer and refused for its number: perhaps its
    // own booking. The operator has been told; nothing more may go for it.
    bool unconfirmed = false;
    QString reason;   // the server's refusal (for the log), empty when saved
};

// Each booking below goes under `attempt`: built from the entry unless a
// call of it is pending (its answer never came), which then goes again
// unchanged. A transport failure throws RemoteError and leaves it pending.

// The posted, unsent P_VIPRecord row of `entry`: the movement and
// VIPRecord/VIPNoRecord += P_Record of card `autId`.
Outcome SaveRecord(RemoteConnection& con, ClientDataSet& entry, std::int64_t autId, MoneyAttempt& attempt);
// The posted, unsent P_VIPDHRecord row of `entry`: the exchange, and on the
// card VIPUseRecord += P_Record, VIPNoRecord -= P_Record, VIPMoney += SJMoney,
// refused when the card no longer holds P_Record available points.
Outcome SaveExchange(RemoteConnection& con, ClientDataSet& entry, std::int64_t autId, MoneyAttempt& attempt);
// The posted, unsent package rows of `packages` (a sale), into their shift
// unless it was handed over (reason PosShift::ShiftHandedOver).
Outcome SellPackage(RemoteConnection& con, ClientDataSet& packages, std::int64_t autId, MoneyAttempt& attempt);
// Deletes the package unless a use was counted or a bill line draws on it.
Outcome DeletePackage(RemoteConnection& con, std::int64_t packageId);

// Runs `save` on the entry's current unsent row; while another booking holds
// its bill number (numberTaken), the row takes a new number from `draw` and is
// saved again, a few times at most. A row saved by an earlier call is
// reopened as stored, so the window shows it and holds no pending change.
Outcome SaveUnderFreeNumber(ClientDataSet& entry, const std::function<Outcome()>& save,
                            const std::function<QString()>& draw);

// The packages of a card sold, and its consumption lines, from `begin` to
// `end`, both days whole.
void OpenPackages(ClientDataSet& ds, std::int64_t autId, const QDate& begin, const QDate& end);
void OpenHistory(ClientDataSet& ds, std::int64_t autId, const QDate& begin, const QDate& end);

} // namespace VIPPoints
