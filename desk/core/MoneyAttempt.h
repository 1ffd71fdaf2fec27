#pragma once
// One OK of a money window as memberhub sees it: the transaction call as it
// was built at OK and the attempt id drawn for it. memberhub books one call
// per id and answers a repeat "already saved" (its read items read anew), so
// when the answer does not come (a lost reply, a dropped connection) the very
// same call is sent again, never one rebuilt from an entry that may have
// changed. Until an answer comes the call stays pending and the window holds
// its entry.
//
//     if (!m_attempt.pending())
//         m_attempt.begin(steps);               // a fresh OK
//     const auto r = m_attempt.send(con);       // throws RemoteError: still pending
//     if (r.alreadySaved) ...                   // the earlier call had booked it
//     m_attempt.end();                          // the outcome is known
#include "RemoteConnection.h"

#include <QString>
#include <functional>
#include <vector>

class ClientDataSet;
class QWidget;

class MoneyAttempt {
public:
    // The call of a new OK (or of the same OK under a new bill number after a
    // refusal): the id drawn for this OK is kept until end().
    void begin(const std::vector<RemoteConnection::Step>& steps);
    void begin(std::vector<Wire::TransactionItem> items);
    // A data set that served only to build the call (it may be gone by the
    // time the call is sent again): its change log is not merged on commit.
    void dropDataSet(const ClientDataSet& ds);

    // Sends the call as begun, connecting again first when the connection is
    // down. An answer ends pending(); a committed one merges each data set's
    // change log. A transport failure throws RemoteError and the call stays
    // pending, to be sent again unchanged.
    Wire::TransactionResult send(RemoteConnection& con);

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

    // When the desk's connection comes back while `window` is shown and
    // `pending` says a call of it still waits for its answer, `resend` sends
    // it again at once, so the outcome is known before the entry is given back.
    static void ResendOnReconnect(QWidget* window, std::function<bool()> pending, std::function<void()> resend);

private:
    QString m_id;
    std::vector<Wire::TransactionItem> m_items;
    // Per item: the data set whose change log a batch item carries, and where its rows went.
    std::vector<ClientDataSet*> m_dataSets;
    std::vector<std::vector<int>> m_rowMaps;
    bool m_pending = false;
};
