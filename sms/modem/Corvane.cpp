/*
 * Drives the modem with one AT command at a time, fed by the serial port and a single-shot timer.
 * command() arms a wait with a callback; an answer, the time limit or a lost port ends it through
 * finish(), which runs the callback. Set-up chains such callbacks while ConnectDevice() waits in a
 * local event loop. Sending goes from the queue through pump(), sendPart() and completeMessage(),
 * which sets off the next round. m_wait guards the command under way, m_busy the message or resync
 * under way.
 */
#include "Corvane.h"

#include "SmsSettings.h"

#include <QEventLoop>
#include <QSerialPort>

TCorvane::TCorvane(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TCorvane::onTimeout);
    m_resolver = [](const QString& port) { return SmsSettings::DevicePath(port); };
}

TCorvane::~TCorvane()
{
    // Dropped first, so nothing the closing port raises can run a callback on an object being
    // destroyed.
    m_done = nullptr;
    if (m_port)
        m_port->close();
}

bool TCorvane::DeviceConnected() const
{
    return m_connected && m_port && m_port->isOpen();
}

int TCorvane::pendingCount() const
{
    return int(m_queue.size());
}

void TCorvane::DisconnectDevice()
{
    if (!m_port)
        return;
    m_timer.stop();
    m_wait = Wait::None;
    m_done = nullptr;
    m_port->close();
    m_port.reset();
    m_buffer.clear();
    // Must be false before completeMessage(), which then fails the whole queue instead of
    // scheduling the next message.
    m_connected = false;
    completeMessage(DeviceGone, false);
}

int TCorvane::ConnectDevice(const QString& port, const QString& baud, const QString& smsc)
{
    // A new connection replaces the old one; messages still queued fail.
    DisconnectDevice();
    m_lastError.clear();
    m_timeoutsInRow = 0;
    bool ok = false;
    const int rate = baud.trimmed().toInt(&ok);
    if (!ok || rate <= 0) {
        m_lastError = QStringLiteral("波特率无效：") + baud;
        return PortNotOpened;
    }
    const QString name = port.trimmed();
    const QString path = name.contains(QLatin1Char('/')) ? name : (m_resolver ? m_resolver(name) : QString());
    if (path.isEmpty()) {
        m_lastError = QStringLiteral("端口无效：") + port;
        return PortNotOpened;
    }

    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(path);
    if (!serial->open(QIODevice::ReadWrite)) {
        m_lastError = QStringLiteral("端口%1（%2）无法打开：%3").arg(name, path, serial->errorString());
        return PortNotOpened;
    }
    serial->setBaudRate(rate);
    serial->setDataBits(QSerialPort::Data8);
    serial->setParity(QSerialPort::NoParity);
    serial->setStopBits(QSerialPort::OneStop);
    serial->setFlowControl(QSerialPort::NoFlowControl);
    m_port = std::move(serial);
    m_buffer.clear();
    connect(m_port.get(), &QSerialPort::readyRead, this, &TCorvane::onReadyRead);
    connect(m_port.get(), &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onPortError(int(e)); });

    QEventLoop loop;
    // -1 is no ConnectResult and marks a chain still running. It is tested before exec() because a
    // quit() given before the loop runs has no effect, and the wait would not end.
    int result = -1;
    runConnect(loop, result, smsc);
    if (result < 0)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (result != Connected) {
        m_timer.stop();
        m_wait = Wait::None;
        m_done = nullptr;
        if (m_port) {
            m_port->close();
            m_port.reset();
        }
        return result;
    }
    m_smsc = smsc;
    // Set only after the whole chain has passed: a message handed in while the loop waits ends as
    // DeviceGone instead of mixing with the set-up commands.
    m_connected = true;
    return Connected;
}

// The callback of step i starts step i + 1 on success; the first failure ends the chain. The
// callbacks refer to the caller's loop and result, so ConnectDevice() must not return while one is
// pending.
void TCorvane::runConnect(QEventLoop& loop, int& result, const QString& smsc)
{
    struct Step {
        QByteArray cmd;
        QByteArray prefix;
        int onError;
    };
    // The order counts: error reports are switched on before the SIM is asked, so a SIM fault
    // comes as a numbered +CME ERROR instead of a bare ERROR, and PDU mode must be on before the
    // first AT+CMGS.
    static const std::vector<Step> steps = {
        {"AT", {}, ModemRefused},
        {"ATE0", {}, ModemRefused},
        {"AT+CMEE=1", {}, ModemRefused},
        {"AT+CPIN?", "+CPIN:", SimNotReady},
        {"AT+CMGF=0", {}, ModemRefused},
    };
    auto finishWith = [this, &loop, &result](int code, const QString& why = {}) {
        if (code != Connected)
            m_lastError = why;
        result = code;
        loop.quit();
    };
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [this, next, finishWith](size_t i) {
        if (i == steps.size()) {
            finishWith(Connected);
            return;
        }
        const Step& s = steps[i];
        // OK alone does not pass a step with a prefix: "+CPIN: SIM PIN" followed by OK leaves the
        // line "SIM PIN", which lacks READY and gives SimNotReady.
        command(s.cmd, s.prefix, m_timing.commandMs, [next, finishWith, i](const Outcome& o) {
            const Step& step = steps[i];
            const QString cmd = QString::fromLatin1(step.cmd);
            if (o.kind == Outcome::TimedOut) {
                finishWith(NoAnswer, QStringLiteral("设备无应答（%1）").arg(cmd));
            } else if (o.kind == Outcome::Lost) {
                finishWith(NoAnswer, QStringLiteral("设备已断开（%1）").arg(cmd));
            } else if (o.kind != Outcome::Ok) {
                const QString answer = o.kind == Outcome::Error ? QStringLiteral("ERROR")
                    : QStringLiteral("%1 ERROR: %2").arg(o.kind == Outcome::CmeError ? QStringLiteral("+CME") : QStringLiteral("+CMS")).arg(o.code);
                finishWith(step.onError, step.onError == SimNotReady
                                             ? QStringLiteral("SIM卡未就绪（%1 回答 %2）").arg(cmd, answer)
                                             : QStringLiteral("设备拒绝命令 %1（%2）").arg(cmd, answer));
            } else if (!step.prefix.isEmpty()
                       && (o.lines.isEmpty() || !o.lines.first().toUpper().contains(QLatin1String("READY")))) {
                finishWith(step.onError, QStringLiteral("SIM卡未就绪（%1 回答 %2）")
                                             .arg(cmd, o.lines.isEmpty() ? QStringLiteral("无") : QString::fromLatin1(step.prefix) + u' ' + o.lines.first()));
            } else {
                (*next)(i + 1);
            }
        });
    };
    Q_UNUSED(smsc);
    (*next)(0);
    // The chain may reach its end before the loop runs only through a lost
    // port; result is then set already.
}

// Returns at once as a rule; done runs later from finish(), or before the return when there is no
// port. There is room for one command, so a second call would overwrite the first one's callback.
// An empty cmd only arms the wait, for a caller that writes the data itself.
void TCorvane::command(const QByteArray& cmd, const QByteArray& expectPrefix, int timeoutMs, Done done, Wait wait)
{
    m_command = cmd;
    m_expect = expectPrefix;
    m_wait = wait;
    m_outcome = Outcome{};
    m_done = std::move(done);
    m_timer.start(timeoutMs);
    if (!cmd.isEmpty() && m_port)
        m_port->write(cmd + '\r');
    if (!m_port)
        finish(Outcome{Outcome::Lost, 0, {}});
}

// Bytes come in arbitrary pieces: "+CMGS: 1" stays in m_buffer until "2" and a line end complete
// it to "+CMGS: 12". A callback reached from here may start a command or clear the buffer, so each
// round looks at m_buffer afresh.
void TCorvane::onReadyRead()
{
    if (!m_port)
        return;
    m_buffer += m_port->readAll();
    for (;;) {
        int start = 0;
        while (start < m_buffer.size() && (m_buffer.at(start) == '\r' || m_buffer.at(start) == '\n'))
            ++start;
        m_buffer.remove(0, start);
        if (m_buffer.isEmpty())
            return;
        if (m_wait == Wait::Prompt && m_buffer.startsWith('>')) {
            // The prompt has no line end: "> ".
            m_buffer.remove(0, m_buffer.startsWith("> ") ? 2 : 1);
            finish(Outcome{});
            continue;
        }
        int end = -1;
        for (int i = 0; i < m_buffer.size(); ++i) {
            if (m_buffer.at(i) == '\r' || m_buffer.at(i) == '\n') {
                end = i;
                break;
            }
        }
        if (end < 0) {
            // A line without end that keeps growing is junk.
            if (m_buffer.size() > 4096)
                m_buffer.clear();
            return;
        }
        const QByteArray line = m_buffer.left(end).trimmed();
        m_buffer.remove(0, end + 1);
        if (!line.isEmpty())
            handleLine(line);
    }
}

// A final answer ends the wait and a line with the expected prefix is collected: "+CPIN: READY"
// leaves "READY" in m_outcome, and the OK after it hands that to the callback.
void TCorvane::handleLine(const QByteArray& line)
{
    if (m_wait == Wait::None)
        return;   // unsolicited
    if (!m_command.isEmpty() && line == m_command)
        return;   // echo
    // Gives 500 for "+CMS ERROR: 500" and 0 when no number follows; sendPart() turns that 0 into
    // ModemError, since 0 as a result means sent.
    auto codeAfterColon = [&line] {
        bool ok = false;
        const int n = line.mid(line.indexOf(':') + 1).trimmed().toInt(&ok);
        return ok ? n : 0;
    };
    if (line == "OK") {
        // A late OK of an abandoned command is no answer to AT+CMGS.
        if (m_wait == Wait::Final)
            finish(std::move(m_outcome));
        return;
    }
    if (line == "ERROR") {
        finish(Outcome{Outcome::Error, 0, {}});
        return;
    }
    if (line.startsWith("+CMS ERROR")) {
        finish(Outcome{Outcome::CmsError, codeAfterColon(), {}});
        return;
    }
    if (line.startsWith("+CME ERROR")) {
        finish(Outcome{Outcome::CmeError, codeAfterColon(), {}});
        return;
    }
    if (!m_expect.isEmpty() && line.startsWith(m_expect))
        m_outcome.lines << QString::fromLatin1(line.mid(m_expect.size()).trimmed());
    // Anything else (RING, +CMTI, ^RSSI, ...) is unsolicited.
}

// State is cleared and the callback moved out before the call, because the callback often starts
// the next command. Clearing afterwards would wipe the wait that command has just armed.
void TCorvane::finish(Outcome outcome)
{
    m_timer.stop();
    m_wait = Wait::None;
    m_command.clear();
    m_expect.clear();
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(outcome);
}

void TCorvane::onTimeout()
{
    if (m_wait != Wait::None)
        finish(Outcome{Outcome::TimedOut, 0, {}});
}

void TCorvane::onPortError(int error)
{
    switch (QSerialPort::SerialPortError(error)) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
        return;
    default:
        lose(QStringLiteral("设备已断开：") + (m_port ? m_port->errorString() : QString()));
    }
}

// A modem falling silent in a message body counts 1 for that body, 2 for the AT of resync() and 3
// for the next AT+CMGS, where lose() ends the run: 30 + 5 + 5 = 40 seconds with the default
// limits.
void TCorvane::noAnswer()
{
    if (++m_timeoutsInRow >= TimeoutsBeforeGone)
        lose(QStringLiteral("设备连续%1次无应答，视为已断开").arg(m_timeoutsInRow));
}

void TCorvane::lose(const QString& reason)
{
    if (!m_port)
        return;
    m_lastError = reason;
    const bool wasConnected = m_connected;
    m_connected = false;
    // The port object is inside its own signal: let it go afterwards.
    QSerialPort* port = m_port.release();
    // Cut off before close(), so closing cannot lead back here through errorOccurred.
    port->disconnect(this);
    port->close();
    port->deleteLater();
    m_buffer.clear();
    // A pending command passes the loss to its callback. With none pending, an idle queue is
    // failed here; if m_busy is set, the callback of resync() is running and its pump() fails the
    // queue.
    if (m_wait != Wait::None)
        finish(Outcome{Outcome::Lost, 0, {}});
    else if (!m_queue.empty() && !m_busy)
        completeMessage(DeviceGone, false);
    // Emitted at once while message results are posted, so a directly connected listener hears of
    // the loss before those results. During set-up, ConnectDevice() reports it by its return value
    // instead.
    if (wasConnected)
        emit OnDeviceLost();
}

// Encoding comes before the connection test, so a bad number gives BadMessage even when
// disconnected. Results are posted, so none arrives before this call returns.
void TCorvane::SendTextMessage(const QString& phone, const QString& text, int reserved)
{
    Q_UNUSED(reserved);
    Message m{phone, text, {}, 0};
    try {
        // Only a message of several parts uses the reference. It goes on
        // counting from run to run: a phone still holding a part of an
        // earlier message must not join it to this one.
        const quint8 reference = SmsPdu::partCount(text) > 1 ? SmsSettings::NextConcatReference() : 0;
        m.parts = SmsPdu::encodeSubmit(m_smsc, phone, text, reference);
    } catch (const std::exception&) {
        postResult(phone, text, BadMessage);
        return;
    }
    if (!DeviceConnected()) {
        postResult(phone, text, DeviceGone);
        return;
    }
    m_queue.push_back(std::move(m));
    QMetaObject::invokeMethod(this, &TCorvane::pump, Qt::QueuedConnection);
}

void TCorvane::pump()
{
    // Each accepted message posts a call, so surplus calls are normal and end here.
    if (m_busy || m_queue.empty() || m_wait != Wait::None)
        return;
    if (!DeviceConnected()) {
        completeMessage(DeviceGone, false);
        return;
    }
    m_busy = true;
    sendPart();
}

// Sends one part in two steps: AT+CMGS with the length, then, on the prompt, the PDU in hex closed
// by Ctrl-Z. The message stays at the front of the queue until completeMessage(), so the callbacks
// can reach it there.
void TCorvane::sendPart()
{
    const SmsPdu::Part part = m_queue.front().parts.at(m_queue.front().nextPart);
    // `bodyWritten`: some of the message may be on its way (a body went to
    // the modem, this part's or an earlier one's).
    auto failed = [this](const Outcome& o, bool bodyWritten) {
        int result = ModemError;
        switch (o.kind) {
        case Outcome::CmsError: result = o.code > 0 ? o.code : ModemError; break;
        case Outcome::TimedOut: result = bodyWritten ? TimedOut : TimedOutUnsent; break;
        case Outcome::Lost: result = DeviceGone; break;
        default: break;
        }
        if (o.kind != Outcome::TimedOut && o.kind != Outcome::Lost)
            m_timeoutsInRow = 0;   // it answered
        completeMessage(result, o.kind == Outcome::TimedOut);
    };
    command("AT+CMGS=" + QByteArray::number(part.tpduLength), {}, m_timing.promptMs,
            [this, part, failed](const Outcome& o) {
                // No prompt for the second part (nextPart 1) gives TimedOut, not TimedOutUnsent,
                // because the first part has already gone out.
                if (o.kind != Outcome::Ok) {
                    failed(o, m_queue.front().nextPart > 0);
                    return;
                }
                // The body is no command: nothing echoes it back as a line to drop.
                command({}, "+CMGS:", m_timing.sendMs, [this, failed](const Outcome& r) {
                    if (r.kind != Outcome::Ok) {
                        failed(r, true);
                        return;
                    }
                    m_timeoutsInRow = 0;
                    Message& m = m_queue.front();
                    if (++m.nextPart < m.parts.size())
                        sendPart();
                    else
                        completeMessage(Sent, false);
                });
                if (m_port)
                    m_port->write(part.hex().toLatin1() + '\x1A');
            },
            Wait::Prompt);
}

// Posts the finished message's result, then fails the rest, resyncs after a time-out or goes on.
// The front is taken only when a message was under way or the device is gone; otherwise a waiting
// message would get a result that is not its own.
void TCorvane::completeMessage(int result, bool afterTimeout)
{
    if (!m_queue.empty() && (m_busy || result == DeviceGone)) {
        const Message m = std::move(m_queue.front());
        m_queue.pop_front();
        postResult(m.phone, m.text, result);
    }
    m_busy = false;
    if (!DeviceConnected()) {
        // Nothing more can go: every queued message fails, one result each.
        while (!m_queue.empty()) {
            const Message m = std::move(m_queue.front());
            m_queue.pop_front();
            postResult(m.phone, m.text, DeviceGone);
        }
        return;
    }
    if (afterTimeout) {
        // May reach lose(), which gives up the port, so the connection is tested again before
        // resync().
        noAnswer();
        if (!DeviceConnected()) {
            completeMessage(DeviceGone, false);
            return;
        }
        // Keeps pump() out until the AT of resync() has ended.
        m_busy = true;
        resync([this] {
            m_busy = false;
            pump();
        });
        return;
    }
    // Posted behind the result, so the listener gets that before the next message starts, and the
    // call stack does not grow with the queue.
    QMetaObject::invokeMethod(this, &TCorvane::pump, Qt::QueuedConnection);
}

void TCorvane::resync(std::function<void()> then)
{
    // ESC abandons a pending message body; AT then waits for the modem to
    // take commands again. Whatever it answers, the queue goes on.
    if (m_port)
        m_port->write("\x1B");
    // Leftovers of the abandoned command must not pass for the answer to AT.
    m_buffer.clear();
    command("AT", {}, m_timing.commandMs, [this, then](const Outcome& o) {
        if (o.kind == Outcome::TimedOut)
            noAnswer();
        then();
    });
}

void TCorvane::postResult(const QString& phone, const QString& text, int result)
{
    QMetaObject::invokeMethod(
        this, [this, phone, text, result] { emit OnSendMessageResult(this, phone, text, result); }, Qt::QueuedConnection);
}
