#include "FakeModemFixture.h"

#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

FakeModem::FakeModem(ModemScript script)
    : m_script(std::move(script))
{
    const QString modem = m_dir.filePath(QStringLiteral("modem"));
    const QString fake = m_dir.filePath(QStringLiteral("fake"));
    // socat is a child of this process, so it can be waited for by its id.
    const QByteArray a1 = (QStringLiteral("pty,raw,echo=0,link=") + modem).toLocal8Bit();
    const QByteArray a2 = (QStringLiteral("pty,raw,echo=0,link=") + fake).toLocal8Bit();
    char* argv[] = {const_cast<char*>("socat"), const_cast<char*>(a1.constData()), const_cast<char*>(a2.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "socat", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("socat cannot be started");
    m_socatPid = pid;
    for (int i = 0; i < 400 && !(QFileInfo::exists(modem) && QFileInfo::exists(fake)); ++i)
        QThread::msleep(10);
    if (!QFileInfo::exists(fake))
        throw std::runtime_error("socat made no pseudo-terminals");
    const int fd = ::open(QFile::encodeName(fake).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw std::runtime_error("fake modem end cannot be opened");
    m_thread = std::thread([this, fd] { run(fd); });
}

FakeModem::~FakeModem()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_socatPid > 0) {
        ::kill(pid_t(m_socatPid), SIGTERM);
        // socat removes its links as it ends; the folder goes after that.
        ::waitpid(pid_t(m_socatPid), nullptr, 0);
    }
}

QString FakeModem::devicePath() const
{
    return m_dir.filePath(QStringLiteral("modem"));
}

QList<QByteArray> FakeModem::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

QList<QByteArray> FakeModem::bodies() const
{
    std::lock_guard lock(m_mutex);
    return m_bodies;
}

bool FakeModem::socatRunning() const
{
    return m_socatPid > 0 && ::waitpid(pid_t(m_socatPid), nullptr, WNOHANG) == 0;
}

void FakeModem::writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size() && !m_stop) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else
            QThread::msleep(1);
    }
}

void FakeModem::run(int fd)
{
    QByteArray buffer;
    while (!m_stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char chunk[512];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            QThread::msleep(5);
            continue;
        }
        buffer.append(chunk, n);
        handle(fd, buffer);
    }
    ::close(fd);
}

void FakeModem::handle(int fd, QByteArray& buffer)
{
    for (;;) {
        if (m_inBody) {
            const int ctrlZ = int(buffer.indexOf('\x1A'));
            const int esc = int(buffer.indexOf('\x1B'));
            if (esc >= 0 && (ctrlZ < 0 || esc < ctrlZ)) {
                buffer.remove(0, esc + 1);   // abandoned body
                m_inBody = false;
                continue;
            }
            if (ctrlZ < 0)
                return;
            const QByteArray body = buffer.left(ctrlZ);
            buffer.remove(0, ctrlZ + 1);
            m_inBody = false;
            const int index = m_bodyCount++;
            {
                std::lock_guard lock(m_mutex);
                m_bodies << body;
            }
            if (index == m_script.unplugAtBody) {
                ::kill(pid_t(m_socatPid), SIGKILL);
                return;
            }
            QByteArray answer = m_script.onBody ? m_script.onBody(index, body)
                                                : QByteArray("\r\n+CMGS: ") + QByteArray::number(index + 1) + "\r\n";
            if (!answer.isEmpty()) {
                if (!m_script.onBody)
                    answer += m_script.unsolicited + "\r\nOK\r\n";
                writeAll(fd, answer);
            }
            continue;
        }
        // A stray ESC outside a body is dropped, as modems do.
        while (buffer.startsWith('\x1B') || buffer.startsWith('\n'))
            buffer.remove(0, 1);
        const int cr = int(buffer.indexOf('\r'));
        if (cr < 0)
            return;
        const QByteArray cmd = buffer.left(cr).trimmed();
        buffer.remove(0, cr + 1);
        if (cmd.isEmpty())
            continue;
        {
            std::lock_guard lock(m_mutex);
            m_commands << cmd;
        }
        if (!m_script.answers)
            continue;
        QByteArray out;
        if (m_echo)
            out += cmd + "\r";
        const QByteArray upper = cmd.toUpper();
        if (upper == "AT" || upper == "AT+CMEE=1" || upper == "AT+CMGF=0") {
            out += "\r\nOK\r\n";
        } else if (upper == "ATE0") {
            m_echo = false;
            out += "\r\nOK\r\n";
        } else if (upper == "AT+CPIN?") {
            out += "\r\n" + m_script.cpin + "\r\n";
            if (m_script.cpin.startsWith("+CPIN:"))
                out += "\r\nOK\r\n";
        } else if (upper.startsWith("AT+CMGS=")) {
            out += m_script.unsolicited + "\r\n> ";
            m_inBody = true;
        } else {
            out += "\r\nERROR\r\n";
        }
        writeAll(fd, out);
    }
}
