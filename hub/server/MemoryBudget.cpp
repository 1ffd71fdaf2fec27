#include "MemoryBudget.h"

#include "ServerLimits.h"

#if __has_include("JetSql.h")
#include "JetSql.h"
#define MEMBER_HAVE_JETSQL 1
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <atomic>
#include <mutex>
#include <utility>
#include <sqlite3.h>

namespace {

std::mutex g_mutex;
std::atomic<std::int64_t> g_limit{ServerLimits{}.memoryBytes};
std::atomic<std::int64_t> g_shares{0};
// SQLite's large allocations (the values and rows statements build, sort
// buffers): a page or a statement's own structures are small, and every
// connection's cache of them is bounded, so only these count and only these
// are refused: an ordinary desk's statement never is.
std::atomic<std::int64_t> g_sqliteLarge{0};
std::atomic<bool> g_enforced{false};
constexpr std::int64_t LargeAllocation = 64 * 1024;
thread_local MemoryShare* t_current = nullptr;
// What this thread holds for the value a SQL function is building.
thread_local std::int64_t t_valueHeld = 0;

bool fits(std::int64_t more)
{
    return !g_enforced || g_sqliteLarge.load() + g_shares.load() + more <= g_limit.load();
}

// SQLite's allocator: the C heap with the size kept in front of each block.
constexpr std::size_t Head = 8;

std::int64_t blockSize(void* p)
{
    std::int64_t n;
    std::memcpy(&n, static_cast<char*>(p) - Head, sizeof n);
    return n;
}

void* place(void* raw, std::int64_t n)
{
    if (!raw)
        return nullptr;
    std::memcpy(raw, &n, sizeof n);
    if (n > LargeAllocation)
        g_sqliteLarge += n;
    return static_cast<char*>(raw) + Head;
}

void* sqliteMalloc(int n)
{
    if (n > LargeAllocation && !fits(n))
        return nullptr;
    return place(std::malloc(std::size_t(n) + Head), n);
}

void sqliteFree(void* p)
{
    if (!p)
        return;
    const std::int64_t n = blockSize(p);
    if (n > LargeAllocation)
        g_sqliteLarge -= n;
    std::free(static_cast<char*>(p) - Head);
}

void* sqliteRealloc(void* p, int n)
{
    const std::int64_t old = blockSize(p);
    const std::int64_t oldLarge = old > LargeAllocation ? old : 0;
    if (n > LargeAllocation && !fits(n - oldLarge))
        return nullptr;
    void* raw = std::realloc(static_cast<char*>(p) - Head, std::size_t(n) + Head);
    if (!raw)
        return nullptr;
    g_sqliteLarge -= oldLarge;
    return place(raw, n);
}

int sqliteSize(void* p) { return p ? int(blockSize(p)) : 0; }
int sqliteRoundup(int n) { return (n + 7) & ~7; }
int sqliteInit(void*) { return SQLITE_OK; }
void sqliteShutdown(void*) {}

// Installed before SQLite starts (it refuses a new allocator afterwards):
// every program with the server in it counts SQLite's large allocations.
const bool g_sqliteCounted = [] {
    // Blocks of a megabyte or more (a large call, a value, a one-block
    // result) go back to the system when freed: left to the C heap's own
    // rule they would stay in the heap of whichever of the 64 serving
    // threads freed them, and the process would keep far more than its sum.
    // (Fixing that threshold fixes the heap's trim threshold too: kept high,
    // so that the heap is not given back and taken again call after call.)
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    static const sqlite3_mem_methods methods = {sqliteMalloc, sqliteFree,    sqliteRealloc,  sqliteSize,
                                                sqliteRoundup, sqliteInit,  sqliteShutdown, nullptr};
    // SQLite's own count of its memory (unused here: large blocks are counted
    // above) takes one process-wide lock at every allocation, which the
    // serving threads would queue on.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}();

// A SQL function's large value is built as UTF-16 text and copied to UTF-8
// before SQLite copies it (which the allocator above counts): its share is
// taken before the text exists and given back once SQLite has the value.
bool valueGuard(double bytes)
{
    MemoryBudget::releaseValues();
    if (bytes < double(LargeAllocation))
        return true;
    const auto need = std::int64_t(bytes * 3);
    if (!MemoryBudget::tryTake(need))
        return false;
    t_valueHeld = need;
    return true;
}

} // namespace

namespace MemoryBudget {

const QString ResultRefused =
    QStringLiteral("The server has no memory left for this result now; try again later or narrow the query");
const QString StatementRefused =
    QStringLiteral("The server has no memory left for this statement now; try again later or narrow the query");

void setLimit(std::int64_t bytes)
{
    g_limit = bytes;
    g_enforced = g_sqliteCounted;
#ifdef MEMBER_HAVE_JETSQL
    JetSql::setValueGuard(&valueGuard);
#endif
}

void releaseValues() { give(std::exchange(t_valueHeld, 0)); }

// The many small blocks a large statement's parse and run make (below the
// size that goes to the system by itself) stay in the heap of the thread
// that freed them; trimming hands their pages back.
void giveBackFreedMemory() { malloc_trim(0); }

std::int64_t limit() { return g_limit.load(); }

std::int64_t sharesInUse() { return g_shares.load(); }

std::int64_t inUse() { return g_shares.load() + g_sqliteLarge.load(); }

bool tryTake(std::int64_t bytes)
{
    if (bytes <= 0)
        return true;
    std::lock_guard lock(g_mutex);
    if (g_sqliteLarge.load() + g_shares.load() + bytes > g_limit.load())
        return false;
    g_shares += bytes;
    return true;
}

void give(std::int64_t bytes)
{
    if (bytes > 0)
        g_shares -= bytes;
}

} // namespace MemoryBudget

bool MemoryShare::growTo(std::int64_t bytes)
{
    if (bytes <= m_held)
        return true;
    if (!MemoryBudget::tryTake(bytes - m_held))
        return false;
    m_held = bytes;
    return true;
}

void MemoryShare::shrinkTo(std::int64_t bytes)
{
    if (bytes < m_held) {
        MemoryBudget::give(m_held - std::max<std::int64_t>(bytes, 0));
        m_held = std::max<std::int64_t>(bytes, 0);
    }
}

void MemoryShare::release()
{
    MemoryBudget::give(std::exchange(m_held, 0));
}

MemoryShare* MemoryShare::current() { return t_current; }

MemoryShare::Scope::Scope(MemoryShare* share)
    : m_previous(std::exchange(t_current, share))
{
}

MemoryShare::Scope::~Scope() { t_current = m_previous; }

MemoryShare::ServingFor::ServingFor(MemoryShare* share)
    : m_scope(share)
    , m_valueHeld(std::exchange(t_valueHeld, 0))
{
}

// The values are given back while the call's share is still current.
MemoryShare::ServingFor::~ServingFor()
{
    MemoryBudget::releaseValues();
    t_valueHeld = m_valueHeld;
}
