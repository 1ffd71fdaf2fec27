/*
 * Holds an exclusive flock on a file for as long as the object lives. The open descriptor carries
 * the lock, so closing it in the destructor gives the lock up.
 */
#include "InstanceLock.h"

#include "ProgramFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::InstanceLock(QString lockFilePath)
    : m_path(std::move(lockFilePath))
{
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);  // releases the lock
}

QString InstanceLock::defaultPath()
{
    return ProgramFolder::file(QStringLiteral("MEMBERHUBSOCKSRV.lock"));
}

bool InstanceLock::tryLock()
{
    if (m_locked)
        return true;
    // The descriptor stays open after a refused try, so a later call goes straight to the lock.
    if (m_fd < 0) {
        // Close-on-exec: the companion program started later must not inherit the lock.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            throw std::runtime_error(std::string("Cannot open the lock file ") + m_path.toStdString() + ": "
                                     + std::strerror(errno));
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_locked = true;
        return true;
    }
    // LOCK_NB reports a lock held elsewhere as EWOULDBLOCK; other errors say nothing about a
    // second copy and are thrown.
    if (errno == EWOULDBLOCK)
        return false;
    throw std::runtime_error(std::string("Cannot lock ") + m_path.toStdString() + ": " + std::strerror(errno));
}
