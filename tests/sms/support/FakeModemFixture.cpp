/*
 * Plays a GSM modem at the far end of a pseudo-terminal, so that a program can open devicePath()
 * like a serial port. A thread of its own gathers the incoming bytes in run(), and handle() takes
 * whole commands or message bodies from them and answers as the ModemScript says. What arrives is
 * recorded under m_mutex, because the test reads it from another thread, while the echo and body
 * states are used by the modem's thread alone. The destructor sets m_stop, which the loops check,
 * and then joins the thread.
 */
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
    // The descriptor passes to run(), which closes it at its end.
    const int fd = m_pty.openPeer();
    m_thread = std::thread([this, fd] { run(fd); });
}

FakeModem::~FakeModem()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

QString FakeModem::devicePath() const
{
    return m_pty.devicePath();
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
    return m_pty.running();
}

void FakeModem::writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size() && !m_stop) {
        // A write may take only part of the bytes. A full terminal is tried again after a
        // millisecond; other errors drop the rest.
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
        // The 20 ms limit lets the loop see m_stop even when nothing arrives.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char chunk[512];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // End of file or another error does not end the modem, as the device may be opened
            // later. The pause keeps the loop from spinning.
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
            // Bodies count from 0. This one is already recorded, though it gets no answer.
            if (index == m_script.unplugAtBody) {
                m_pty.unplug();
                return;
            }
            // A scripted answer is sent as it stands, and an empty one means silence. Otherwise
            // body 0 is answered with +CMGS: 1, the unsolicited text and OK.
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
        int index = 0;
        {
            std::lock_guard lock(m_mutex);
            index = int(m_commands.size());
            m_commands << cmd;
        }
        // Recorded before this check, so commands left without an answer are seen by the test too.
        if (!m_script.answers || (m_script.silentFromCommand >= 0 && index >= m_script.silentFromCommand))
            continue;
        QByteArray out;
        if (m_echo)
            out += cmd + "\r";
        const QByteArray upper = cmd.toUpper();
        if (!m_script.refuse.isEmpty() && upper == m_script.refuse.toUpper()) {
            out += "\r\nERROR\r\n";
        } else if (upper == "AT" || upper == "AT+CMEE=1" || upper == "AT+CMGF=0") {
            out += "\r\nOK\r\n";
        } else if (upper == "ATE0") {
            m_echo = false;
            out += "\r\nOK\r\n";
        } else if (upper == "AT+CPIN?") {
            out += "\r\n" + m_script.cpin + "\r\n";
            // Other texts, such as an error, are final by themselves and get no OK.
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
