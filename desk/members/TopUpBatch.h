#pragma once
// The rules of the batch top-up, without widgets: which cards enter the list
// (stored-value cards by class and card-number range, each once) and the run
// that credits them, each card's movement and relative balance update in one
// transaction (a group of cards shares it), listing for every card whether it
// was done or why not. A card that is refused stops only itself; the others
// go on. One run at a time in this program.
#include "Currency.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class ClientDataSet;
class RemoteConnection;

namespace TopUpBatch {

// The find's checks: 2053 nothing given, 2052 only one end of the range; "" ok.
QString FindRefusal(const QString& vipClass, const QString& from, const QString& to);
// Opens ds on the stored-value cards of the class (when given) whose number
// lies between from and to (both given), compared as text; values as parameters.
void OpenFind(ClientDataSet& ds, const QString& vipClass, const QString& from, const QString& to);

// Cards booked per call: one transaction, one attempt id, one commit and one
// turn of the server's writes serve them all. Larger groups gain little more
// and put more cards behind one refusal's resend or one lost connection.
constexpr std::size_t GroupCards = 32;

struct Card {
    std::int64_t autId = 0;
    QString cardNo;
    Currency balance;   // as listed: the movement's balance before
};

struct Settings {
    Currency paid;
    Currency credited;
    QString kind;       // PRemark
    QString branch;     // EFD
    QString memo;
    QString operatorName;
};

struct Line {
    std::int64_t autId = 0;
    QString cardNo;
    bool done = false;
    QString reason;     // why not, when not done
};

inline const QString Busy = QStringLiteral("批量充值正在进行，请稍候");
// A card whose call failed in transport and whose booking could not be looked up.
inline const QString Unconfirmed = QStringLiteral("连接中断，未能确认是否已充值");

struct Result {
    bool started = false;        // false: another run is under way (Busy)
    std::vector<Line> lines;     // one per card, in list order
    int done() const;
    int unconfirmed() const;   // lines whose booking could not be looked up
};

// Credits every card; billNos(n) draws n movement numbers; progress(k) after
// the k-th card, on the calling thread. Cards go in groups, one call and one
// transaction under one attempt id each; a card the hub refuses is listed with
// its reason and the rest of its group goes again as a new call. A group whose
// call failed in transport is sent again unchanged before it is listed: done
// when its rows are saved, else every card of it is Unconfirmed. Besides conn,
// a few connections of its own book groups at the same time; when they cannot
// be opened, conn books them all.
Result Run(RemoteConnection& conn, const std::vector<Card>& cards, const Settings& s,
           const std::function<QStringList(int)>& billNos, const std::function<void(int)>& progress = {},
           const std::function<QDateTime()>& now = [] { return QDateTime::currentDateTime(); });

bool Running();

// What the run did, for a run that did not do every card: done, not done,
// and (when any) not known because the hub could not be asked.
QString Summary(const Result& r);

} // namespace TopUpBatch
