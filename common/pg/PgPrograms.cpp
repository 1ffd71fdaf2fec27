/*
 * Picks the directory of the PostgreSQL server programs, taking the environment's choice unchecked
 * and otherwise searching the installed versions.
 */
#include "PgPrograms.h"

#include <QDir>
#include <QFileInfo>

namespace PgPrograms {

QString binDir()
{
    const QString env = qEnvironmentVariable("MEMBER_PG_BIN");
    if (!env.isEmpty())
        return env;
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    int best = -1;
    QString found;
    for (const QString& major : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int v = major.toInt(&ok);
        const QString dir = root.filePath(major) + QStringLiteral("/bin");
        // Majors compare as numbers, so 10 beats 9; directories without pg_dump are passed over.
        if (ok && v > best && QFileInfo::exists(dir + QStringLiteral("/pg_dump"))) {
            best = v;
            found = dir;
        }
    }
    return found;
}

} // namespace PgPrograms
