#pragma once
// How every connection of memberhub to the account set (Data/QXData.db) is set
// up, in one place: the server objects of the client connections and the main
// window's own connection must agree on the journal mode and on how long a
// writer waits for another.
#include <QString>

#include <functional>
#include <memory>

class SqliteDb;
struct sqlite3;

// Write-ahead log (readers and the one writer no longer block each other; the
// mode is kept in the file), synchronous=FULL (a committed top-up survives a
// power cut), and a busy handler that retries often for a short while, so
// writers queued behind a short transaction go on within milliseconds instead
// of sleeping up to 100 ms per try. A file that cannot switch (read-only, a
// file system without shared memory) keeps its journal mode.
void configureAccountSetConnection(SqliteDb& db);

// For the server objects of the client connections: commits write the log
// without waiting for the disk (synchronous=NORMAL), and the call flushes the
// log itself with CommitLog::flush() before it answers. The commits that complete
// while one flush runs share the next one, so desks saving at the same moment
// wait for a few flushes instead of one each; a change is still on disk before
// its desk hears it was saved. False (and synchronous=FULL kept) when the file
// does not use the write-ahead log.
bool useGroupCommit(SqliteDb& db);

// The write-ahead log of one account set, as the server objects of its
// connections share it. Held for the life of a connection, so a call does
// not look the shared state up again.
class CommitLog {
public:
    explicit CommitLog(const QString& databasePath);
    // Returns once every commit this thread completed on the account set is
    // on disk, flushing through `db`, the caller's own connection to the set.
    // Throws SqliteError (SQLITE_IOERR) when the log cannot be flushed.
    // `attemptId` names the money call whose commit this is: when its flush
    // fails, confirm() refuses the id for as long as memberhub runs.
    void flush(sqlite3* db, const QString& attemptId = {}) const;
    // Throws the disk error of the flush that failed for the commit of the
    // call recorded under attemptId, if one did. Called after a flush of the
    // caller's own, which waits for the flush of every commit it can see.
    void confirm(const QString& attemptId) const;

    struct State;

private:
    friend class CheckpointClaim;
    std::shared_ptr<State> m_state;
    QString m_file;
};

// Writes the database file's pages still in memory to disk, through the
// connection's own handle of it; false when it cannot.
bool syncDatabaseFile(sqlite3* db);

// One connection at a time copies the log of an account set into its file (a
// checkpoint), once `pagesDue` pages were written to the log since the last
// copy; the others go on. False when none is due or another holds the claim.
class CheckpointClaim {
public:
    CheckpointClaim(const CommitLog& log, int logPages, int pagesDue);
    ~CheckpointClaim();
    CheckpointClaim(const CheckpointClaim&) = delete;
    CheckpointClaim& operator=(const CheckpointClaim&) = delete;
    explicit operator bool() const { return m_held; }
    // The log's pages now in the file.
    void copied(int pages) const;

private:
    std::shared_ptr<CommitLog::State> m_state;
    bool m_held = false;
};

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
    struct Queue;
    // The same, in the queue a connection keeps for the life of its server
    // object (queueOf), so a write does not look the shared state up again.
    WriteTurn(std::shared_ptr<Queue> queue, int waitMs, const std::function<bool()>& stopped);
    static std::shared_ptr<Queue> queueOf(const QString& databasePath);
    ~WriteTurn();
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

    // Runs `work` in its place in the queue, without handing the turn from
    // thread to thread for each writer (a sleeping thread takes longer to
    // wake than a short write holds the turn): a writer that finds the turn
    // held leaves `work` queued and sleeps; whoever then holds it runs, after
    // its own work, the works queued behind it in order (up to a few, so that
    // its own desk is not held long), on its own thread, and wakes each owner
    // once its work has run. A plain WriteTurn waiting in the queue gets the
    // turn itself as before. `work` must not use anything of the owner's
    // thread; what it throws is thrown here. Waiting ends as the constructor's
    // does (SQLITE_BUSY, SQLITE_INTERRUPT) while `work` has not started; once
    // started, this returns when it is done.
    static void run(const std::shared_ptr<Queue>& queue, int waitMs, const std::function<bool()>& stopped,
                    const std::function<void()>& work);

private:
    static void runAndPassOn(Queue& q, const std::function<void()>& work);
    std::shared_ptr<Queue> m_queue;
};
