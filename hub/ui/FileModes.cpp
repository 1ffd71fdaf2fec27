/*
 * Applies one access policy twice: through the process mask for files made later, and through
 * chown and chmod for files already on disk. Both use the same mask, so old and new files end up
 * alike.
 */
#include "FileModes.h"

#include "ErrorLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileModes {

unsigned creationMask(const QString& fileGroup) { return fileGroup.isEmpty() ? 077u : 027u; }

namespace {

void narrow(const QString& path, unsigned mask, gid_t gid)
{
    // lstat does not follow links, so a symbolic link is skipped and its target left alone. A
    // missing file, such as a journal that is not in use, is passed over silently.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if (gid != gid_t(-1) && st.st_gid != gid && ::chown(native.constData(), uid_t(-1), gid) != 0)
        ErrorLog::errorLog(QStringLiteral("FDServer")).write(QStringLiteral("Cannot give %1 to its group").arg(path));
    // Bits are only removed: with mask 027, 0666 becomes 0640, while 0600 stays as it is and is
    // not opened to the group.
    const mode_t mode = st.st_mode & 07777;
    const mode_t wanted = mode & ~mode_t(mask);
    if (wanted != mode && ::chmod(native.constData(), wanted) != 0)
        ErrorLog::errorLog(QStringLiteral("FDServer")).write(QStringLiteral("Cannot narrow the access to %1").arg(path));
}

} // namespace

void apply(const QString& programFolder, const QString& fileGroup)
{
    const unsigned mask = creationMask(fileGroup);
    ::umask(mode_t(mask));
    // The value -1 means "leave the group alone", and it stays when the group is unknown.
    gid_t gid = gid_t(-1);
    if (!fileGroup.isEmpty()) {
        if (const group* g = ::getgrnam(fileGroup.toLocal8Bit().constData()))
            gid = g->gr_gid;
        else
            ErrorLog::errorLog(QStringLiteral("FDServer")).write(QStringLiteral("No such group: %1").arg(fileGroup));
    }
    const QDir dir(programFolder);
    for (const char* name : {"Data/QXData.db", "Data/QXData.db-wal", "Data/QXData.db-shm", "errorlog.ini",
                             "errorlog.ini.1", "UpdateErrorlog.ini", "UpdateErrorlog.ini.1"})
        narrow(dir.filePath(QString::fromLatin1(name)), mask, gid);
    const QDir backups(dir.filePath(QStringLiteral("DataBackup")));
    for (const QFileInfo& f : backups.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        narrow(f.absoluteFilePath(), mask, gid);
}

} // namespace FileModes
