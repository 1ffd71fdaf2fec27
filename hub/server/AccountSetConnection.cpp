#include "AccountSetConnection.h"

#include "SqliteDb.h"

#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <thread>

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

// A ticket queue: tickets are served in order; one whose holder gave up
// waiting is skipped. Only the holder of the next ticket is woken.
struct WriteTurn::Queue {
    std::mutex mutex;
    std::uint64_t nextTicket = 0;
    std::uint64_t serving = 0;
    std::set<std::uint64_t> abandoned;
    std::map<std::uint64_t, std::condition_variable*> waiting;

    void advance()
    {
        ++serving;
        while (abandoned.erase(serving) > 0)
            ++serving;
        const auto it = waiting.find(serving);
        if (it != waiting.end())
            it->second->notify_one();
    }
};

namespace {
std::shared_ptr<WriteTurn::Queue> queueOf(const QString& databasePath)
{
    static std::mutex mutex;
    static std::map<QString, std::weak_ptr<WriteTurn::Queue>> queues;
    const QString key = QFileInfo(databasePath).absoluteFilePath();
    std::lock_guard lock(mutex);
    std::shared_ptr<WriteTurn::Queue> q = queues[key].lock();
    if (!q) {
        q = std::make_shared<WriteTurn::Queue>();
        queues[key] = q;
    }
    return q;
}
} // namespace

WriteTurn::WriteTurn(const QString& databasePath, int waitMs, const std::function<bool()>& stopped)
    : m_queue(queueOf(databasePath))
{
    Queue& q = *m_queue;
    std::unique_lock lock(q.mutex);
    const std::uint64_t ticket = q.nextTicket++;
    if (q.serving == ticket)
        return;
    std::condition_variable mine;
    q.waiting[ticket] = &mine;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    bool served = false;
    bool interrupted = false;
    // Waits in short slices so that a closing connection stops waiting at once.
    while (!(served = q.serving == ticket)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        mine.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(100)));
        if (q.serving != ticket && stopped) {
            lock.unlock();
            interrupted = stopped();
            lock.lock();
            if (interrupted && q.serving != ticket)
                break;
        }
    }
    served = q.serving == ticket;
    q.waiting.erase(ticket);
    if (!served) {
        q.abandoned.insert(ticket);
        if (interrupted)
            throw SqliteError(QStringLiteral("interrupted"), SQLITE_INTERRUPT);
        throw SqliteError(QStringLiteral("database is locked"), SQLITE_BUSY);
    }
}

WriteTurn::~WriteTurn()
{
    std::lock_guard lock(m_queue->mutex);
    m_queue->advance();
}
