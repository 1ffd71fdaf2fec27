/*
 * Builds the server's limits from the settings store. The struct's own defaults serve as
 * fallbacks, and each number read is then raised to a floor; no upper bound is applied.
 */
#include "ServerLimits.h"

#include "SettingsStore.h"

#include <algorithm>

const QString& ServerLimits::key()
{
    static const QString k = QStringLiteral("HKLM\\SOFTWARE\\Stelcor\\memberhub");
    return k;
}

ServerLimits ServerLimits::read(const SettingsStore& store)
{
    ServerLimits l;
    const QString& k = key();
    // Reads a 64-bit limit stored as text. Text that is not wholly a decimal number, such as
    // "256MB", gives the default rather than 0.
    auto readInt64 = [&](const QString& name, std::int64_t def) {
        bool ok = false;
        const std::int64_t v = store.readString(k, name, QString::number(def)).trimmed().toLongLong(&ok);
        return ok ? v : def;
    };
    l.statementSeconds = std::max(1, store.readInt(k, QStringLiteral("StatementSeconds"), l.statementSeconds));
    l.maxValueBytes = std::max(1024, store.readInt(k, QStringLiteral("MaxValueBytes"), l.maxValueBytes));
    // Too small a number is raised, not rejected: a stored 1000 becomes 65536.
    l.callMemoryBytes = std::max<std::int64_t>(64 * 1024, readInt64(QStringLiteral("CallMemoryBytes"), l.callMemoryBytes));
    l.memoryBytes = std::max<std::int64_t>(64LL * 1024 * 1024, readInt64(QStringLiteral("MemoryBytes"), l.memoryBytes));
    // Zero is accepted here; a negative number becomes 0.
    l.connectionCacheBytes =
        std::max<std::int64_t>(0, readInt64(QStringLiteral("ConnectionCacheBytes"), l.connectionCacheBytes));
    l.errorLogBytes = std::max<std::int64_t>(4096, readInt64(QStringLiteral("ErrorLogBytes"), l.errorLogBytes));
    l.refusedLogSeconds = std::max(1, store.readInt(k, QStringLiteral("RefusedLogSeconds"), l.refusedLogSeconds));
    l.fileGroup = store.readString(k, QStringLiteral("FileGroup")).trimmed();
    return l;
}
