#pragma once
// One OK of a money window as memberhub sees it: the transaction call as it
// was built at OK and the attempt id drawn for it. memberhub books one call
// per id and answers a repeat "already saved" (its read items read anew), so
// when the answer does not come (a lost reply, a dropped connection) the very
// same call is sent again, never one rebuilt from an entry that may have
// changed. Until an answer comes the call stays pending and the window holds
// its entry, and the call is kept in the money journal (MoneyJournal) so that
// neither closing the window nor the desk's end drops it.
//
//     if (!m_attempt.pending()) {
//         m_attempt.begin(steps);               // a fresh OK
//         m_attempt.describe({"会员充值", cardNo, billNo, 1, {}, Subject::Money(paid)});   // item 0 checks the number
//     }
//     const auto r = m_attempt.send(con);       // throws RemoteError: still pending
//     if (r.alreadySaved) ...                   // the earlier call had booked it
//     m_attempt.end();                          // the outcome is known
//
// A call that went again after a lost answer and is refused for its number
// cannot be told from its own earlier booking (unconfirmed()): the window
// says so and books nothing more, under no other number.
#include "MoneyJournal.h"
#include "RemoteConnection.h"

#include <QString>
#include <functional>
#include <vector>

class ClientDataSet;
class QWidget;
class TFrmBase;

class MoneyAttempt {
public:
    MoneyAttempt() = default;
    MoneyAttempt(const MoneyAttempt&) = delete;
    MoneyAttempt& operator=(const MoneyAttempt&) = delete;
    // A call still pending stays in the journal for the next start.
    ~MoneyAttempt();

    // The call of a new OK (or of the same OK under a new bill number after a
    // refusal): the id drawn for this OK is kept until end().
    void begin(const std::vector<RemoteConnection::Step>& steps);
    void begin(std::vector<Wire::TransactionItem> items);
    // A data set that served only to build the call (it may be gone by the
    // time the call is sent again): its change log is not merged on commit.
    void dropDataSet(const ClientDataSet& ds);
    // What the call books (card, bill number) and how its number is refused;
    // set with every begin, before send.
    void describe(MoneyJournal::Subject subject) { m_subject = std::move(subject); }
    const MoneyJournal::Subject& subject() const { return m_subject; }

    // Sends the call as begun, connecting again first when the connection is
    // down. An answer ends pending(); a committed one merges each data set's
    // change log. A transport failure throws RemoteError and the call stays
    // pending, to be sent again unchanged. The call is in the journal from
    // before it first goes until an answer comes, with the account set it
    // goes to: sent again, it goes only to that set (RemoteError
    // OtherSetText, still pending, when the connection now reaches another).
    Wire::TransactionResult send(RemoteConnection& con);

    // The last answer refused for its number a call that had gone before
    // without an answer: the booking under that number may be its own.
    bool unconfirmed() const { return m_unconfirmed; }
    // Tells the operator so, with the card and the number (message 2181).
    void showUnconfirmed() const;

    // Sent, and no answer came: the outcome is not known.
    bool pending() const { return m_pending; }
    // A call has been begun for the current OK.
    bool begun() const { return !m_id.isEmpty(); }
    const QString& id() const { return m_id; }
    const std::vector<Wire::TransactionItem>& items() const { return m_items; }

    // The outcome is known (saved, or refused and the entry given back): the
    // next OK draws a new id.
    void end();

    // 16 random bytes as hex text.
    static QString NewId();

    static inline const QString OtherSetText =
        QStringLiteral("服务器现在连接的不是这笔业务的帐套，本次没有发送，业务仍保留在本机，连接到原帐套后再发送");

    // When the desk's connection comes back while `window` is shown and
    // `pending` says a call of it still waits for its answer, `resend` sends
    // it again (once no box is open over the window), so the outcome is known
    // before the entry is given back. While `pending` the window does not
    // close: the operator is told the booking may be made already.
    static void Hold(TFrmBase* window, std::function<bool()> pending, std::function<void()> resend);

private:
    QString m_id;
    std::vector<Wire::TransactionItem> m_items;
    // Per item: the data set whose change log a batch item carries, and where its rows went.
    std::vector<ClientDataSet*> m_dataSets;
    std::vector<std::vector<int>> m_rowMaps;
    bool m_pending = false;
    bool m_kept = false;          // in the journal under m_id
    bool m_unconfirmed = false;
    MoneyJournal::Subject m_subject;
    // Where the call was kept for: the account set's identity and the
    // server's address (the address counts only when the set has no identity).
    QString m_set;
    QString m_server;
};
