#pragma once
// TCorvane: the GSM modem as the sender drives it. ConnectDevice opens the
// serial device and checks the modem (echo off, error reports on, SIM ready,
// PDU mode); SendTextMessage queues one message; each message ends in exactly
// one OnSendMessageResult on the owner's thread (Result 0 = sent). Every
// command has a time limit, unsolicited lines are ignored, and a device that
// goes away fails the message under way and every queued one. A modem that
// leaves TimeoutsBeforeGone commands in a row unanswered counts as gone: a
// silent modem ends a run in a few command time limits, not one per message.
// lastError() says in words why the last connection failed or was lost.
#include "SmsPdu.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class QSerialPort;
class QEventLoop;

class TCorvane : public QObject {
    Q_OBJECT
public:
    // ConnectDevice answers.
    enum ConnectResult {
        Connected = 0,
        PortNotOpened = 1,   // no such device, busy, bad baud rate
        NoAnswer = 2,        // the modem does not answer AT in time
        SimNotReady = 3,     // SIM PIN/PUK required or no SIM
        ModemRefused = 4,    // a set-up command answered ERROR
    };
    // Result of a message other than 0 (a +CMS ERROR gives its own number,
    // which is at least 300).
    enum SendResult {
        Sent = 0,
        ModemError = 1,      // ERROR without a number
        TimedOut = 2,        // no answer after a body went to the modem: it may have been sent
        DeviceGone = 3,      // not connected, or lost while sending
        BadMessage = 4,      // empty text, or a number that is not digits
        TimedOutUnsent = 5,  // the modem never asked for the body in time: nothing was sent
    };

    static constexpr int TimeoutsBeforeGone = 3;

    struct Timing {
        int commandMs = 5000;    // any set-up command
        int promptMs = 5000;     // AT+CMGS until the "> " prompt
        // The PDU until +CMGS / error (network time). With the other limits it
        // bounds a silent modem: at most sendMs + 2 x commandMs/promptMs to give up.
        int sendMs = 30000;
    };

    explicit TCorvane(QObject* parent = nullptr);
    ~TCorvane() override;

    void setTiming(const Timing& t) { m_timing = t; }
    const Timing& timing() const { return m_timing; }

    // The longest one part of a message may take before the modem layer
    // reports on it by itself (the prompt, then the network's answer).
    int partLimitMs() const { return m_timing.promptMs + m_timing.sendMs; }

    // Maps "COM1".."COM13" to a device path; the default maps through
    // SMSSet.ini of the program folder. Anything holding '/' is a path already.
    void setPortResolver(std::function<QString(const QString&)> resolver) { m_resolver = std::move(resolver); }

    // 0 when connected (see ConnectResult). Waits for the modem with the
    // window's events running, never longer than the command time limits.
    int ConnectDevice(const QString& port, const QString& baud, const QString& smsc);
    bool DeviceConnected() const;
    // Closes the modem; messages still queued fail (DeviceGone). Not a loss:
    // OnDeviceLost is not raised.
    void DisconnectDevice();
    // Queues one message; the third argument is always 0.
    void SendTextMessage(const QString& phone, const QString& text, int reserved = 0);

    // Messages queued or under way.
    int pendingCount() const;
    // Why the last ConnectDevice failed, or why the device was lost.
    QString lastError() const { return m_lastError; }

signals:
    void OnSendMessageResult(QObject* ASender, const QString& PhoneNum, const QString& Mission, int Result);
    // The device went away (unplugged, port error); DeviceConnected() is false.
    void OnDeviceLost();

private:
    enum class Wait { None, Final, Prompt };
    struct Outcome {
        enum Kind { Ok, Error, CmsError, CmeError, TimedOut, Lost } kind = Ok;
        int code = 0;
        QStringList lines;   // intermediate lines with the expected prefix
    };
    using Done = std::function<void(const Outcome&)>;
    struct Message {
        QString phone;
        QString text;
        QList<SmsPdu::Part> parts;
        int nextPart = 0;
    };

    void command(const QByteArray& cmd, const QByteArray& expectPrefix, int timeoutMs, Done done, Wait wait = Wait::Final);
    void onReadyRead();
    void handleLine(const QByteArray& line);
    void finish(Outcome outcome);
    void onTimeout();
    void onPortError(int error);
    void lose(const QString& reason);
    void noAnswer();   // one more time-out in a row; gives the modem up at the limit

    void runConnect(QEventLoop& loop, int& result, const QString& smsc);
    void pump();
    void sendPart();
    void completeMessage(int result, bool afterTimeout);
    void postResult(const QString& phone, const QString& text, int result);
    void resync(std::function<void()> then);

    std::unique_ptr<QSerialPort> m_port;
    std::function<QString(const QString&)> m_resolver;
    Timing m_timing;
    QString m_smsc;
    bool m_connected = false;
    QString m_lastError;
    int m_timeoutsInRow = 0;

    QByteArray m_buffer;
    QByteArray m_command;        // the command under way (to drop its echo)
    QByteArray m_expect;
    Wait m_wait = Wait::None;
    Outcome m_outcome;
    Done m_done;
    QTimer m_timer;

    std::deque<Message> m_queue;
    bool m_busy = false;         // a message is under way
};
