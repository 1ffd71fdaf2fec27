#pragma once
// The rules of batch card creation, without widgets: the numbering (prefix,
// start, count, texts to avoid) checked before anything is made, the
// candidates walked in increasing order, numbers already used left out in
// bulk, and the save of a run: the cards and their initial-money movements
// in one transaction that checks again that no card number and no bill
// number is used meanwhile.
#include "Currency.h"
#include "Value.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class ClientDataSet;
class MoneyAttempt;
class RemoteConnection;

namespace VIPCardBatch {

struct Numbering {
    QString prefix;
    QString start;       // digits; its length is the width of the numbers
    int count = 10;
    bool skip = false;   // leave out numbers that contain avoid1 or avoid2
    QString avoid1 = QStringLiteral("4");
    QString avoid2 = QStringLiteral("7");
    int maxLength = 20;  // the card number column's width
};

// What the operator cannot run: the message id (2037, 2040) or, for the
// checks the message list has no id for, the text.
struct Refusal {
    QString messageId;
    QString text;
};

// The numbering checks, before anything is made (kind and class are the
// window's: 2038, 2039). Empty start 2037, count 0 2040; a start that is not
// digits, one too large, a prefix that holds a text to avoid, a width that
// cannot hold the count of numbers.
std::optional<Refusal> check(const Numbering& n);

// The candidates of a run in increasing order, avoided numbers left out
// (whole runs of them jumped over at once). Ends when the column's width is
// used up.
class Candidates {
public:
    explicit Candidates(const Numbering& n);
    std::optional<QString> next();

private:
    QString m_prefix;
    QStringList m_avoid;
    int m_width = 0;
    std::uint64_t m_n = 0;
    std::uint64_t m_limit = 0;
};

// Lower-cased card numbers among `numbers` that are in use (card numbers
// compare without regard to case).
using UsedLookup = std::function<QSet<QString>(const QStringList& numbers)>;
// In bulk on the server, a few hundred numbers per query.
QSet<QString> usedOnServer(RemoteConnection& conn, const QStringList& numbers);

// `count` numbers that no card uses; progress(done) after each bulk step.
// Refuses (message text) when the width runs out before the count is reached.
struct Generated {
    QStringList numbers;
    std::optional<Refusal> refusal;
};
Generated generate(const Numbering& n, const UsedLookup& used, const std::function<void(int)>& progress = {});

// What every card of a run shares.
struct CardSettings {
    QString kind;
    QString vipClass;
    Currency discount = Currency::fromInt(1);
    Currency money;       // initial balance, stored-value cards only
    Currency times;
    bool expires = false;
    QDate endDate;
    QString branch;       // EFD
};

// The check of the settings: an expiry ticked without an end date.
std::optional<Refusal> checkSettings(const CardSettings& s);

// Appends the rows of a run to an open P_VIP data set.
void appendCards(ClientDataSet& cards, const QStringList& numbers, const CardSettings& s);

// The save of the cards appended to `cards` (on `conn`): the used-number
// checks of the cards and of the movements' bill numbers, the cards and one
// "制卡初始金额" movement per card that starts with a balance, all in one
// transaction. billNos(n) gives n movement numbers; bill numbers another desk
// used meanwhile are drawn again.
struct SaveResult {
    bool saved = false;
    int cards = 0;
    int movements = 0;
    QString usedNumber;  // a number another desk took meanwhile
    QString reason;      // the server's text otherwise
    // Sent again after a lost answer and refused for a number: perhaps its
    // own cards (the operator has been told).
    bool unconfirmed = false;
};
// The call goes under `attempt`: when its answer never came (RemoteError,
// attempt.pending()), the next save sends the very same call again, and a
// call memberhub had booked comes back saved.
SaveResult save(RemoteConnection& conn, ClientDataSet& cards, const QString& operatorName,
                const std::function<QStringList(int)>& billNos, MoneyAttempt& attempt,
                const QDateTime& now = QDateTime::currentDateTime());
// The same under an attempt of its own, sent once.
SaveResult save(RemoteConnection& conn, ClientDataSet& cards, const QString& operatorName,
                const std::function<QStringList(int)>& billNos, const QDateTime& now = QDateTime::currentDateTime());

} // namespace VIPCardBatch
