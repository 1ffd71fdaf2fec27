#pragma once
// The limits that keep one client (careless or hostile) from holding the
// server: how long a statement may run, how large one value may grow, how much
// memory the calls being received may take together, how large a failure log
// may grow. Read once at start from the settings store, key
// "HKLM\SOFTWARE\Stelcor\memberhub"; every name below is a value there.
#include <QString>

#include <cstdint>

class SettingsStore;

struct ServerLimits {
    // StatementSeconds: a statement (or a whole batch or transaction call) that
    // runs longer is stopped with an error; the write turn is never held longer.
    int statementSeconds = 60;
    // MaxValueBytes: the longest text or binary value a statement may make.
    int maxValueBytes = 16 * 1024 * 1024;
    // CallMemoryBytes: the bytes of the calls being received on all
    // connections together; a call that would pass it is refused.
    std::int64_t callMemoryBytes = 256LL * 1024 * 1024;
    // MemoryBytes: the one sum of memory for the whole process: large calls
    // being received and decoded, rows being encoded past their first block,
    // SQLite's large allocations. What does not fit is refused to the call that asked.
    std::int64_t memoryBytes = 384LL * 1024 * 1024;
    // ConnectionCacheBytes: what one connection keeps between calls (its
    // command texts' translations, prepared statements with their fields,
    // table column lists); past it the entries used longest ago are dropped.
    std::int64_t connectionCacheBytes = 2LL * 1024 * 1024;
    // ErrorLogBytes: errorlog.ini and UpdateErrorlog.ini are rotated (one
    // predecessor, "<name>.1") before they pass this size.
    std::int64_t errorLogBytes = 1024 * 1024;
    // RefusedLogSeconds: refused handshakes are logged at most once per this
    // many seconds per peer address, with a count.
    int refusedLogSeconds = 60;
    // FileGroup: empty = the files memberhub creates are readable by its user
    // only; a group name = also by that group (the service runs with it).
    QString fileGroup;

    static ServerLimits read(const SettingsStore& store);
    // The values as the key holds them, for the documentation and the port page.
    static const QString& key();
};
