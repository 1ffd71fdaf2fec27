#include "AccountSetConnection.h"

#include "SqliteDb.h"

#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <pthread.h>
#include <set>
#include <sqlite3.h>
#include <thread>
#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <vector>


namespace {

// Sleep before retry number `count` (0-based): short at first, since the
// transactions that hold the write lock last a millisecond or two.
int retryDelayMicros(int count)
{
    if (count < 20)
        return 200;
    if (count < 60)
        return 1000;
    return 5000;
}

int waitedMicros(int count)
{
    int total = 0;
    for (int i = 0; i < count && i < 60; ++i)
        total += retryDelayMicros(i);
    if (count > 60)
        total += (count - 60) * retryDelayMicros(60);
    return total;
}

// Stateless: the time waited so far follows from the retry count.
int busyHandler(void*, int count)
{
    if (waitedMicros(count) >= AccountSetBusyTimeoutMs * 1000)
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(retryDelayMicros(count)));
    return 1;
}

} // namespace

// SQLite's locks as the serving threads meet them: the connections of one
// account set share the locks of its file and of its log's index, held for a
// few hundred instructions each time. Plain locks put a thread that finds one
// held to sleep and wake it later (two context switches, on a busy machine
// longer than many turns); these spin briefly first.
struct sqlite3_mutex {
    pthread_mutex_t lock;
    bool dynamic = false;
};

namespace {

// SQLITE_MUTEX_STATIC_MAIN .. SQLITE_MUTEX_STATIC_VFS3.
constexpr int LastStaticMutex = SQLITE_MUTEX_STATIC_VFS3;
sqlite3_mutex g_staticMutexes[LastStaticMutex + 1];

void initMutex(sqlite3_mutex* m, bool recursive)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m->lock, &attr);
    pthread_mutexattr_destroy(&attr);
}

int mutexInit()
{
    for (sqlite3_mutex& m : g_staticMutexes)
        initMutex(&m, false);
    return SQLITE_OK;
}

int mutexEnd() { return SQLITE_OK; }

sqlite3_mutex* mutexAlloc(int type)
{
    if (type == SQLITE_MUTEX_FAST || type == SQLITE_MUTEX_RECURSIVE) {
        auto* m = new (std::nothrow) sqlite3_mutex;
        if (!m)
            return nullptr;
        initMutex(m, type == SQLITE_MUTEX_RECURSIVE);
        m->dynamic = true;
        return m;
    }
    return type >= SQLITE_MUTEX_STATIC_MAIN && type <= LastStaticMutex ? &g_staticMutexes[type] : nullptr;
}

void mutexFree(sqlite3_mutex* m)
{
    if (!m || !m->dynamic)
        return;
    pthread_mutex_destroy(&m->lock);
    delete m;
}

void mutexEnter(sqlite3_mutex* m) { pthread_mutex_lock(&m->lock); }
int mutexTry(sqlite3_mutex* m) { return pthread_mutex_trylock(&m->lock) == 0 ? SQLITE_OK : SQLITE_BUSY; }
void mutexLeave(sqlite3_mutex* m) { pthread_mutex_unlock(&m->lock); }
// Asked only by SQLite's debugging checks.
int mutexHeld(sqlite3_mutex*) { return 1; }
int mutexNotheld(sqlite3_mutex*) { return 1; }

// Installed before SQLite starts (it refuses other locks afterwards).
const bool g_spinningMutexes = [] {
    static const sqlite3_mutex_methods methods = {mutexInit,  mutexEnd,   mutexAlloc, mutexFree, mutexEnter,
                                                  mutexTry,   mutexLeave, mutexHeld,  mutexNotheld};
    return sqlite3_config(SQLITE_CONFIG_MUTEX, &methods) == SQLITE_OK;
}();

} // namespace

void configureAccountSetConnection(SqliteDb& db)
{
    sqlite3* h = db.handle();
    if (!h)
        return;
    sqlite3_busy_handler(h, &busyHandler, nullptr);
    // journal_mode answers the mode in force; a file that cannot use WAL stays as it was.
    sqlite3_exec(h, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    db.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    // A large sort (a grouped report over a year of sales lines) may use
    // helper threads; results are the same, the wait about a third shorter.
    sqlite3_exec(h, "PRAGMA threads=4", nullptr, nullptr, nullptr);
}

bool useGroupCommit(SqliteDb& db)
{
    sqlite3* h = db.handle();
    if (!h)
        return false;
    SqliteStatement mode = db.prepare(QStringLiteral("PRAGMA journal_mode"));
    if (!mode.step() || mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return false;
    db.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return true;
}

namespace {

// The state the connections of one account set share, one per file for as
// long as somebody holds it.
template<class T>
std::shared_ptr<T> sharedPerFile(const QString& databasePath)
{
    static std::mutex mutex;
    static std::map<QString, std::weak_ptr<T>> states;
    const QString key = QFileInfo(databasePath).absoluteFilePath();
    std::lock_guard lock(mutex);
    std::shared_ptr<T> s = states[key].lock();
    if (!s) {
        s = std::make_shared<T>();
        states[key] = s;
    }
    return s;
}

// The one place memberhub flushes an account set's files. It goes through
// SQLite's own handle of the file: closing any other descriptor of it would
// drop every POSIX lock this process holds on it, and another process opening
// the set would then take it as unused and delete the log under the server.
// Never open and close a descriptor of a database file or its journals while
// SQLite has them open in this process. fdatasync of the connection's handle
// writes what every connection of the process appended to the file.
QString syncThroughSqlite(sqlite3* db, int fileOp)
{
    sqlite3_file* file = nullptr;
    if (!db || sqlite3_file_control(db, "main", fileOp, &file) != SQLITE_OK || !file || !file->pMethods)
        return QStringLiteral("the file is not open");
    const int rc = file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
    return rc == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errstr(rc));
}

} // namespace

// Commits are counted as they ask to be flushed; one caller at a time flushes
// the log for everybody who asked before it started (leader and followers).
// The followers wait on the count of flushes done, without a mutex: when a
// flush ends they all go on at once instead of taking a lock in turn, and only
// those who asked during it wait on; one of them leads the next.
struct CommitLog::State {
    std::atomic<std::uint64_t> asked{0};
    std::atomic<std::uint64_t> flushed{0};
    std::atomic<bool> running{false};
    // Bumped when a flush ends; what the followers sleep on.
    std::atomic<int> flushesDone{0};
    // The commits of flushes that failed: they must not hear "saved".
    std::mutex failureMutex;
    struct Failed {
        std::uint64_t from, to;
        QString error;
    };
    std::vector<Failed> failed;
    std::atomic<bool> anyFailed{false};
    // The money calls whose commits are being flushed, by their count (under failureMutex).
    QHash<QString, std::uint64_t> attempts;

    std::mutex mutex;   // the checkpoint's claim
    bool checkpointing = false;
    int copiedPages = 0;  // of the log, by the last checkpoint
    int logPages = 0;     // in the log at the last commit

    void recordFailure(std::uint64_t from, std::uint64_t to, const QString& error)
    {
        const std::lock_guard lock(failureMutex);
        if (!failed.empty() && failed.back().to + 1 == from && failed.back().error == error)
            failed.back().to = to;
        else
            failed.push_back({from, to, error});
        anyFailed.store(true, std::memory_order_release);
    }
    QString failureOf(std::uint64_t commit)
    {
        const std::lock_guard lock(failureMutex);
        for (const Failed& f : failed)
            if (commit >= f.from && commit <= f.to)
                return f.error;
        return {};
    }
};

CommitLog::CommitLog(const QString& databasePath)
    : m_state(sharedPerFile<State>(databasePath))
    , m_file(QFileInfo(databasePath).absoluteFilePath())
{
}

bool syncDatabaseFile(sqlite3* db) { return syncThroughSqlite(db, SQLITE_FCNTL_FILE_POINTER).isEmpty(); }

namespace {

// Sleeps until `word` no longer holds `seen`. Straight to the kernel: the
// library's wait first yields the processor over and over, which on a busy
// machine hands it to other threads many times per flush.
void waitForChange(std::atomic<int>& word, int seen)
{
#ifdef __linux__
    static_assert(sizeof(std::atomic<int>) == sizeof(int));
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
#else
    word.wait(seen, std::memory_order_acquire);
#endif
}

void wakeAll(std::atomic<int>& word)
{
#ifdef __linux__
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#else
    word.notify_all();
#endif
}

} // namespace

namespace {

// The money calls whose commits a flush failed for, by account set: kept
// while memberhub runs, beyond the connections that share the log.
struct UnconfirmedAttempts {
    std::mutex mutex;
    QHash<QString, QHash<QString, QString>> byFile;   // file -> id -> error
};

UnconfirmedAttempts& unconfirmedAttempts()
{
    static UnconfirmedAttempts u;
    return u;
}

[[noreturn]] void throwNotWritten(const QString& error)
{
    throw SqliteError(QStringLiteral("The change could not be written to disk: %1").arg(error), SQLITE_IOERR);
}

} // namespace

void CommitLog::flush(sqlite3* db, const QString& attemptId) const
{
    State& f = *m_state;
    std::uint64_t mine = 0;
    if (attemptId.isEmpty()) {
        mine = f.asked.fetch_add(1, std::memory_order_acq_rel) + 1;
    } else {
        // Counted and named at once: whoever counts after it finds the name.
        const std::lock_guard lock(f.failureMutex);
        mine = f.asked.fetch_add(1, std::memory_order_acq_rel) + 1;
        f.attempts.insert(attemptId, mine);
    }
    for (;;) {
        const int round = f.flushesDone.load(std::memory_order_acquire);
        if (f.flushed.load(std::memory_order_acquire) >= mine)
            break;
        bool idle = false;
        if (!f.running.load(std::memory_order_relaxed)
            && f.running.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) {
            // Everything counted up to now was written before it was counted.
            const std::uint64_t from = f.flushed.load(std::memory_order_relaxed) + 1;
            const std::uint64_t upTo = f.asked.load(std::memory_order_acquire);
            const QString error = from <= upTo ? syncThroughSqlite(db, SQLITE_FCNTL_JOURNAL_POINTER) : QString();
            if (!error.isEmpty())
                f.recordFailure(from, upTo, error);
            f.flushed.store(upTo, std::memory_order_release);
            f.running.store(false, std::memory_order_release);
            f.flushesDone.fetch_add(1, std::memory_order_release);
            wakeAll(f.flushesDone);
            continue;
        }
        // A flush is running: wait for it to end (the count moved meanwhile: look again).
        waitForChange(f.flushesDone, round);
    }
    QString error;
    if (f.anyFailed.load(std::memory_order_acquire))
        error = f.failureOf(mine);
    if (!attemptId.isEmpty()) {
        if (!error.isEmpty()) {
            UnconfirmedAttempts& u = unconfirmedAttempts();
            const std::lock_guard lock(u.mutex);
            u.byFile[m_file].insert(attemptId, error);
        }
        const std::lock_guard lock(f.failureMutex);
        if (f.attempts.value(attemptId) == mine)
            f.attempts.remove(attemptId);
    }
    if (!error.isEmpty())
        throwNotWritten(error);
}

void CommitLog::confirm(const QString& attemptId) const
{
    State& f = *m_state;
    std::uint64_t commit = 0;
    {
        const std::lock_guard lock(f.failureMutex);
        commit = f.attempts.value(attemptId);
    }
    QString error = commit ? f.failureOf(commit) : QString();
    if (error.isEmpty()) {
        UnconfirmedAttempts& u = unconfirmedAttempts();
        const std::lock_guard lock(u.mutex);
        error = u.byFile.value(m_file).value(attemptId);
    }
    if (!error.isEmpty())
        throwNotWritten(error);
}

CheckpointClaim::CheckpointClaim(const CommitLog& log, int logPages, int pagesDue)
    : m_state(log.m_state)
{
    std::lock_guard lock(m_state->mutex);
    // A log shorter than last seen has started over from its beginning.
    if (logPages < m_state->logPages)
        m_state->copiedPages = 0;
    m_state->logPages = logPages;
    if (logPages - m_state->copiedPages < pagesDue || m_state->checkpointing)
        return;
    m_state->checkpointing = true;
    m_held = true;
}

CheckpointClaim::~CheckpointClaim()
{
    if (!m_held)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->checkpointing = false;
}

void CheckpointClaim::copied(int pages) const
{
    std::lock_guard lock(m_state->mutex);
    m_state->copiedPages = pages;
}

// A ticket queue: tickets are served in order; one whose holder gave up
// waiting is skipped. Only the holder of the next ticket is woken, and after
// the queue's mutex is let go: woken while the mutex is held, it would at
// once meet the mutex and sleep again, and the one giving the turn back would
// be stopped by it at the same moment.
struct WriteTurn::Queue {
    struct Waiter {
        std::condition_variable woken;
        // Left by WriteTurn::run: the holder of the turn may run it.
        const std::function<void()>* work = nullptr;
        // Checking: the owner is asking whether it was stopped, so its work
        // is not run meanwhile (the check and the work share its server object).
        enum class State { Queued, Checking, Running, Done } state = State::Queued;
        std::exception_ptr error;
    };
    using WaiterPtr = std::shared_ptr<Waiter>;
    std::mutex mutex;
    std::uint64_t nextTicket = 0;
    std::uint64_t serving = 0;
    std::set<std::uint64_t> abandoned;
    std::map<std::uint64_t, WaiterPtr> waiting;

    // Under the mutex; the waiter it returns is woken once the mutex is free.
    WaiterPtr advance()
    {
        ++serving;
        while (abandoned.erase(serving) > 0)
            ++serving;
        const auto it = waiting.find(serving);
        return it != waiting.end() ? it->second : nullptr;
    }
};

std::shared_ptr<WriteTurn::Queue> WriteTurn::queueOf(const QString& databasePath)
{
    return sharedPerFile<Queue>(databasePath);
}

namespace {

// Under `lock`, until the ticket is served (true: the turn is this thread's)
// or the waiter's work has been run by a holder (false). Out of time or
// stopped before either, the ticket leaves the queue and this throws.
bool waitInQueue(WriteTurn::Queue& q, std::unique_lock<std::mutex>& lock, std::uint64_t ticket,
                 const std::shared_ptr<WriteTurn::Queue::Waiter>& mine, int waitMs,
                 const std::function<bool()>& stopped)
{
    using State = WriteTurn::Queue::Waiter::State;
    q.waiting[ticket] = mine;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (mine->state == State::Done) {
            q.waiting.erase(ticket);
            return false;
        }
        if (mine->state == State::Running) {
            // Its work has started on the holder's thread: it is waited for.
            mine->woken.wait(lock);
            continue;
        }
        if (q.serving == ticket) {
            // Handed the turn itself.
            q.waiting.erase(ticket);
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        bool interrupted = false;
        if (now < deadline) {
            // Short slices, so that a closing connection stops waiting at once.
            mine->woken.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(100)));
            if (mine->state != State::Queued || q.serving == ticket || !stopped)
                continue;
            mine->state = State::Checking;
            lock.unlock();
            interrupted = stopped();
            lock.lock();
            mine->state = State::Queued;
            if (!interrupted || q.serving == ticket)
                continue;
        }
        // Out of time or stopped, its work not started: it leaves the queue.
        q.waiting.erase(ticket);
        q.abandoned.insert(ticket);
        if (interrupted)
            throw SqliteError(QStringLiteral("interrupted"), SQLITE_INTERRUPT);
        throw SqliteError(QStringLiteral("database is locked"), SQLITE_BUSY);
    }
}

} // namespace

WriteTurn::WriteTurn(const QString& databasePath, int waitMs, const std::function<bool()>& stopped)
    : WriteTurn(queueOf(databasePath), waitMs, stopped)
{
}

WriteTurn::WriteTurn(std::shared_ptr<Queue> queue, int waitMs, const std::function<bool()>& stopped)
    : m_queue(std::move(queue))
{
    Queue& q = *m_queue;
    std::unique_lock lock(q.mutex);
    const std::uint64_t ticket = q.nextTicket++;
    if (q.serving == ticket)
        return;
    // Without a work of its own it is never run for: it waits to be served.
    waitInQueue(q, lock, ticket, std::make_shared<Queue::Waiter>(), waitMs, stopped);
}

WriteTurn::~WriteTurn()
{
    Queue::WaiterPtr next;
    {
        const std::lock_guard lock(m_queue->mutex);
        next = m_queue->advance();
    }
    if (next)
        next->woken.notify_one();
}

namespace {
// How many queued works the holder runs after its own, and for how long at
// most, before it hands the turn on: its own desk waits meanwhile.
constexpr int CombinedWorks = 16;
constexpr auto CombiningTime = std::chrono::microseconds(1000);
} // namespace

// Runs `work` under the turn this thread holds, then the works queued behind
// it, then hands the turn to the next waiter (if any).
void WriteTurn::runAndPassOn(Queue& q, const std::function<void()>& work)
{
    const auto started = std::chrono::steady_clock::now();
    std::exception_ptr own;
    try {
        work();
    } catch (...) {
        own = std::current_exception();
    }
    std::unique_lock lock(q.mutex);
    Queue::WaiterPtr ran;
    for (int n = 0;; ++n) {
        Queue::WaiterPtr next = q.advance();
        const bool combine = next && next->work && next->state == Queue::Waiter::State::Queued && n < CombinedWorks
                             && std::chrono::steady_clock::now() - started < CombiningTime;
        if (combine)
            next->state = Queue::Waiter::State::Running;
        lock.unlock();
        if (ran)
            ran->woken.notify_one();
        if (!combine) {
            // The next waiter holds the turn now and runs its own work.
            if (next)
                next->woken.notify_one();
            break;
        }
        try {
            (*next->work)();
        } catch (...) {
            next->error = std::current_exception();
        }
        lock.lock();
        next->state = Queue::Waiter::State::Done;
        ran = std::move(next);
    }
    if (own)
        std::rethrow_exception(own);
}

void WriteTurn::run(const std::shared_ptr<Queue>& queue, int waitMs, const std::function<bool()>& stopped,
                    const std::function<void()>& work)
{
    Queue& q = *queue;
    std::unique_lock lock(q.mutex);
    const std::uint64_t ticket = q.nextTicket++;
    if (q.serving != ticket) {
        const auto mine = std::make_shared<Queue::Waiter>();
        mine->work = &work;
        if (!waitInQueue(q, lock, ticket, mine, waitMs, stopped)) {
            lock.unlock();
            if (mine->error)
                std::rethrow_exception(mine->error);
            return;
        }
    }
    lock.unlock();
    runAndPassOn(q, work);
}

