#pragma once
// The money calls of this desk whose outcome is not known yet, kept in files
// beside the program (folder "MoneyJournal", one file per call, named by its
// attempt id or a spare's): written before the call first goes, freed once an answer
// came. A call of a window that closed with the desk, or of a desk that
// crashed, stays there and goes again at the next start, under its id and
// with the very bytes it went with, so memberhub books it at most once; the
// operator is told what became of it and for which card and bill.
//
// An entry is lines "key=value" and a last line "check=" with a keyed check
// (HMAC-SHA256 under a key derived from the machine's protected-value key)
// over every line before it: an entry edited or damaged on disk is kept,
// reported with its file name, and never sent.
//
// The journal adds no wait of its own to a call: the entry is handed to the
// system (written over a spare file made, filled and flushed in advance, or,
// when none is at hand, under its name, locked first) before the call goes,
// so a crash of the desk keeps it; its flush to the disk runs on another
// thread while the call is out, and the call's outcome waits for it (Flushed)
// before it is shown. A spare's name ("spare-….call") is not an id: the
// entry in it names its own, and one holding only zeros is no call. Only a crash
// of the machine before that flush can lose an entry, and then no outcome had
// been shown for it.
//
// A live call holds its entry open under a lock (flock, no flush): another
// copy of the desk in the same folder leaves it alone; the lock of a desk
// that died is gone with it.
#include "Currency.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

class RemoteConnection;

namespace Wire {
struct TransactionResult;
}

class MoneyJournal {
public:
    // What a call books, for the operator, and how memberhub says its number
    // is taken: a refusal at one of its first `numberItems` items, or with
    // the text `numberText`.
    struct Subject {
        QString business;   // "会员充值", "消费结账", ...
        QString cardNo;
        QString billNo;
        int numberItems = 0;
        QString numberText;
        QString amount;     // what it books, with its unit: Money() or Points()
        // The refusal is for the call's number (another booking's, or this
        // call's own when it had been booked and memberhub no longer knows its id).
        bool numberTaken(const Wire::TransactionResult& r) const;
        // "会员充值  卡号：8001  单号：…  金额：77.00"
        QString describe() const;
        static QString Money(Currency c) { return QStringLiteral("金额：") + c.toString(2); }
        static QString Points(Currency c) { return QStringLiteral("积分：") + c.toString(2); }
    };

    struct Entry {
        QString id;
        Subject subject;
        QString server;     // host:port the call went to (for the operator)
        QByteArray items;   // the call's items as encoded on the wire
        // The identity of the account set the call was made for: it goes to
        // that set under whatever address reaches it, and to no other. An
        // entry without one (kept before the identities, or by a server
        // without one) is never sent: no set can be proved its own.
        QString set;
    };

    // The entry could not be kept: nothing was sent. what() is the
    // operator's text (message 2192 and the reason).
    class NotKept : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The folder of the entries: "MoneyJournal" in the program folder.
    static QString Folder();
    // Writes the entry, holds its lock and starts its flush on another
    // thread; throws NotKept when it cannot be written (the call must not go).
    static void Keep(const Entry& e);
    // Waits for the flush that Keep started for the entry; false when the
    // system reported it failed (the entry may then not survive a crash of
    // the machine).
    static bool Flushed(const QString& id);
    // The outcome is known: the entry goes, with its lock (no flush). A call
    // memberhub booked goes on another thread: sent again should the desk
    // end first, it is answered "already saved".
    static void Forget(const QString& id, bool booked = false);
    // Waits for the flushes and removals under way.
    static void Settle();
    // The call's holder is gone with its outcome still unknown: the entry
    // stays for the next start, its lock is let go.
    static void Release(const QString& id);
    // The calls held by this desk now, described (for the desk's end).
    static QStringList HeldHere();

    // Sends again, one by one, the entries no live desk holds that were made
    // for the account set `con` reaches, and tells the operator each outcome.
    // Every other entry stays and the operator is told of it too, with the
    // set or server it waits for: one of another set, one whose set is not
    // known, and, once a call fails in transport, the rest.
    static void ResendLeftOver(RemoteConnection& con);

    static QString ServerOf(const RemoteConnection& con);

    // The entry as stored (key lines and the check), and read back: nothing
    // when it is damaged, edited, or its check does not match.
    static QByteArray Encode(const Entry& e);
    static std::optional<Entry> Decode(const QByteArray& bytes);

    // Flushes (fsync) the journal has made for its calls since the program
    // started, and those made for its spare files, before any call needed them.
    static long Flushes();
    static long SpareFlushes();
    // The files of `folder` that hold an entry (by name; the spares holding
    // none left out).
    static QStringList EntryFiles(const QString& folder);
    // For the benchmark only (no setting reaches it): calls go with no
    // entry, lock or flush, to measure what the journal costs.
    static void BypassForBenchmark(bool on);
};
