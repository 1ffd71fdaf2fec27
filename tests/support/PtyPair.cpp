/*
 * Starts socat as a child process that joins two pseudo-terminals, and waits until both links
 * exist before the object is usable. The child's id is held in an atomic, which the destructor and
 * unplug() both empty through end(), so whichever comes first ends the process.
 */
#include "PtyPair.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

PtyPair::PtyPair()
{
    // raw and echo=0 keep the terminal layer from altering bytes or sending them back; link= puts
    // a symbolic link at the given path.
    const QByteArray a1 = (QStringLiteral("pty,raw,echo=0,link=") + devicePath()).toLocal8Bit();
    const QByteArray a2 = (QStringLiteral("pty,raw,echo=0,link=") + peerPath()).toLocal8Bit();
    char* argv[] = {const_cast<char*>("socat"), const_cast<char*>(a1.constData()), const_cast<char*>(a2.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // socat's output is discarded so that it does not mix with the test's.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "socat", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("socat cannot be started");
    m_pid = pid;
    // Up to 400 waits of 10 ms give socat about 4 seconds to create both links.
    for (int i = 0; i < 400 && !(QFileInfo::exists(devicePath()) && QFileInfo::exists(peerPath())); ++i)
        QThread::msleep(10);
    if (!QFileInfo::exists(peerPath()))
        throw std::runtime_error("socat made no pseudo-terminals");
}

PtyPair::~PtyPair()
{
    // socat removes its links as it ends.
    end(SIGTERM);
}

QString PtyPair::devicePath() const { return m_dir.filePath(QStringLiteral("device")); }
QString PtyPair::peerPath() const { return m_dir.filePath(QStringLiteral("peer")); }

int PtyPair::openPeer() const
{
    // O_NOCTTY keeps this terminal from becoming the controlling terminal of the process.
    const int fd = ::open(QFile::encodeName(peerPath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw std::runtime_error("the peer end cannot be opened");
    return fd;
}

QByteArray PtyPair::readAvailable(int fd, int waitMs)
{
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Uses the whole waitMs even when data arrives early. With 120 and a silent line, the polls
    // last about 50, 50 and 20 ms; a wait of 0 returns empty without reading.
    for (;;) {
        const int left = int(waitMs - t.elapsed());
        if (left <= 0)
            break;
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, std::min(left, 50)) <= 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            out.append(buf, n);
    }
    return out;
}

void PtyPair::unplug()
{
    end(SIGKILL);
}

void PtyPair::end(int signal)
{
    // The exchange lets one caller take the id, so a destructor after unplug() finds 0 and does
    // nothing. The test for a positive id matters, as kill with 0 would signal the whole process
    // group.
    const qint64 pid = m_pid.exchange(0);
    if (pid > 0) {
        ::kill(pid_t(pid), signal);
        ::waitpid(pid_t(pid), nullptr, 0);
    }
}

bool PtyPair::running() const
{
    const qint64 pid = m_pid.load();
    return pid > 0 && ::waitpid(pid_t(pid), nullptr, WNOHANG) == 0;
}
