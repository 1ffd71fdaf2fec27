#pragma once
// A GSM modem on a pseudo-terminal pair: the program under test opens one end
// (devicePath()), a thread of this object answers on the other from a script.
#include <QByteArray>
#include <QList>
#include <QString>
#include "PtyPair.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

struct ModemScript {
    bool answers = true;                                    // false: never a byte back
    QByteArray cpin = "+CPIN: READY";                       // answer line of AT+CPIN?
    // Answer to message body n (0-based) with its PDU in hex; the default
    // reports a message reference and OK. An empty answer is silence.
    std::function<QByteArray(int, const QByteArray&)> onBody;
    // Written between the prompt request and the prompt, and between +CMGS and OK.
    QByteArray unsolicited;
    int unplugAtBody = -1;                                  // body n ends socat instead of answering
    QByteArray refuse;                                      // this command is answered ERROR
    int silentFromCommand = -1;                             // from command n (0-based) on, never a byte back
};

class FakeModem {
public:
    explicit FakeModem(ModemScript script = {});
    ~FakeModem();

    QString devicePath() const;
    // Commands seen (without line ends) and message bodies (hex) in order.
    QList<QByteArray> commands() const;
    QList<QByteArray> bodies() const;
    bool socatRunning() const;

private:
    void run(int fd);
    void handle(int fd, QByteArray& buffer);
    void writeAll(int fd, const QByteArray& bytes);

    PtyPair m_pty;
    ModemScript m_script;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_commands;
    QList<QByteArray> m_bodies;
    bool m_echo = true;
    bool m_inBody = false;
    int m_bodyCount = 0;
};
