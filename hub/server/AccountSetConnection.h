#pragma once
// How every connection of memberhub to the account set (Data/QXData.db) is set
// up, in one place: the server objects of the client connections and the main
// window's own connection must agree on the journal mode and on how long a
// writer waits for another.
#include <QString>

#include <functional>
#include <memory>

class SqliteDb;

// Write-ahead log (readers and the one writer no longer block each other; the
// mode is kept in the file), synchronous=FULL (a committed top-up survives a
// power cut), and a busy handler that retries often for a short while, so
// writers queued behind a short transaction go on within milliseconds instead
// of sleeping up to 100 ms per try. A file that cannot switch (read-only, a
// file system without shared memory) keeps its journal mode.
void configureAccountSetConnection(SqliteDb& db);

// Longest wait for another connection's lock before a statement fails "database is locked".
inline constexpr int AccountSetBusyTimeoutMs = 15000;

// The write transactions of the server objects of one account set take turns
// in the order they asked: with 32 desks topping up at once, each waits for
// the ones before it instead of polling the file lock against all the others
// (which lets an unlucky one wait far longer than the rest). Connections of
// other processes still meet at the file lock and the busy handler.
class WriteTurn {
public:
    // Waits for this account set's turn; throws SqliteError ("database is
    // locked", SQLITE_BUSY) after waitMs. `stopped`, when given, is asked a few
    // times a second while waiting: true gives up at once (SQLITE_INTERRUPT).
    explicit WriteTurn(const QString& databasePath, int waitMs = AccountSetBusyTimeoutMs,
                       const std::function<bool()>& stopped = {});
    ~WriteTurn();
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

    struct Queue;

private:
    std::shared_ptr<Queue> m_queue;
};
