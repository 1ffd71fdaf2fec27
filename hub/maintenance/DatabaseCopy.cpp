/*
 * Both entry points open the source read-only and then take one of two routes. An existing target
 * that opens as a database is overwritten through its own connection in batches of pages;
 * otherwise a new file is written by backupTo, after leftover journals are cleared. Errors reach
 * the caller as exceptions.
 */
#include "DatabaseCopy.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <sqlite3.h>

#include <optional>

namespace {

// How long a lock on the target may hold up a replace before it fails.
constexpr int LockWaitMs = 15000;
// Progress is reported after each batch: a database of 1000 pages takes four steps and reports
// 256, 512, 768 and 1000.
constexpr int PagesPerStep = 256;

SqliteDb openReadOnly(const QString& path)
{
    SqliteDb::Options o;
    o.readOnly = true;
    return SqliteDb(path, o);
}

void copyPagesInto(SqliteDb& source, SqliteDb& target, const ProgressFn& progress)
{
    sqlite3_backup* b = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
    // SQLite leaves the reason for a failed init in the target connection, not in the source.
    if (!b)
        throw SqliteError(target.errorMessage(), sqlite3_errcode(target.handle()));
    QDeadlineTimer lockDeadline(LockWaitMs);
    int rc;
    do {
        rc = sqlite3_backup_step(b, PagesPerStep);
        if (rc == SQLITE_OK || rc == SQLITE_DONE) {
            // Each step that succeeds restarts the wait, so the limit applies to one standstill
            // and not to the whole copy.
            lockDeadline.setRemainingTime(LockWaitMs);
            if (progress) {
                const int total = sqlite3_backup_pagecount(b);
                progress(total - sqlite3_backup_remaining(b), total);
            }
        } else if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (lockDeadline.hasExpired())
                break;
            QThread::msleep(20);
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Finish must run on failure too, before the throw: it frees the backup object and rolls back
    // a copy that did not reach the end.
    const int fin = sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE || fin != SQLITE_OK) {
        const int code = rc != SQLITE_DONE ? rc : fin;
        // The low byte is the primary result code: an extended code such as 517 gives 5,
        // SQLITE_BUSY.
        const QString why = (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED
            ? QStringLiteral("数据库正被其他连接使用")
            : QString::fromUtf8(sqlite3_errstr(code));
        throw SqliteError(why, code);
    }
}

// A journal or write-ahead log left beside a file being replaced belongs to
// the old file: opened with the new one, it would be played into it.
void removeJournals(const QString& file)
{
    for (const char* suffix : { "-journal", "-wal", "-shm" })
        QFile::remove(file + QLatin1String(suffix));
}

void copyToNewFile(const SqliteDb& source, const QString& dest, const ProgressFn& progress)
{
    QDir().mkpath(QFileInfo(dest).absolutePath());
    removeJournals(dest);
    source.backupTo(dest, [&progress](int done, int total) {
        if (progress)
            progress(done, total);
        return true;
    });
}

} // namespace

namespace DatabaseCopy {

void copy(const QString& source, const QString& dest, const ProgressFn& progress)
{
    copyToNewFile(openReadOnly(source), dest, progress);
}

void replace(const QString& source, const QString& target, const ProgressFn& progress)
{
    SqliteDb src = openReadOnly(source);
    if (QFileInfo::exists(target)) {
        std::optional<SqliteDb> dst;
        // The try covers the opening alone. An error from copyPagesInto goes to the caller and
        // does not lead to a new file being written over the target.
        try {
            dst.emplace(target);
        } catch (const SqliteError&) {
            // Not a database any more: written anew below.
        }
        if (dst) {
            copyPagesInto(src, *dst, progress);
            return;
        }
    }
    copyToNewFile(src, target, progress);
}

} // namespace DatabaseCopy
