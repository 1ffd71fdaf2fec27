#pragma once
// The writes of the points and package windows, without their widgets. Each
// operation is one memberhub transaction: the movement row and the card's
// change go together or not at all. Card values change relatively on the
// server (never written back from a copy loaded earlier), and points are
// spent only while the card still holds them, so two desks cannot spend the
// same points twice. A bill number already saved is refused; so is the
// delete of a package that a bill has drawn on.
#include "ClientDataSet.h"
#include "Currency.h"

#include <QDate>
#include <QString>
#include <cstdint>

class RemoteConnection;

namespace VIPPoints {

// The exchange kind of the gift mode; every other kind credits money.
inline const QString GiftKind = QStringLiteral("积分换赠品");

// Points, money and counts typed in these windows stay within this bound.
Currency Limit();
bool WithinLimit(Currency c);

struct Outcome {
    bool saved = false;
    QString reason;   // the server's refusal (for the log), empty when saved
};

// The posted, unsent P_VIPRecord row of `entry`: the movement and
// VIPRecord/VIPNoRecord += P_Record of card `autId`.
Outcome SaveRecord(RemoteConnection& con, ClientDataSet& entry, std::int64_t autId);
// The posted, unsent P_VIPDHRecord row of `entry`: the exchange, and on the
// card VIPUseRecord += P_Record, VIPNoRecord -= P_Record, VIPMoney += SJMoney,
// refused when the card no longer holds P_Record available points.
Outcome SaveExchange(RemoteConnection& con, ClientDataSet& entry, std::int64_t autId);
// The posted, unsent package rows of `packages` (a sale).
Outcome SellPackage(RemoteConnection& con, ClientDataSet& packages, std::int64_t autId);
// Deletes the package unless a use was counted or a bill line draws on it.
Outcome DeletePackage(RemoteConnection& con, std::int64_t packageId);

// The packages of a card sold, and its consumption lines, from `begin` to
// `end`, both days whole.
void OpenPackages(ClientDataSet& ds, std::int64_t autId, const QDate& begin, const QDate& end);
void OpenHistory(ClientDataSet& ds, std::int64_t autId, const QDate& begin, const QDate& end);

} // namespace VIPPoints
