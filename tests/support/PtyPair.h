#pragma once
// Two linked pseudo-terminals made by socat, standing for a serial device:
// the program under test opens devicePath(), the test reads and writes the
// other end (peerPath()). socat is a child of this process, ended by its own
// id with the object (or earlier by unplug(), which is a device pulled out).
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>

class PtyPair {
public:
    PtyPair();  // throws std::runtime_error when socat cannot make the pair
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    QString devicePath() const;
    QString peerPath() const;
    // The test's end, opened non-blocking (closed by the caller).
    int openPeer() const;
    // Everything the program wrote that arrives within the time given.
    static QByteArray readAvailable(int fd, int waitMs);
    // Ends socat at once, as a device pulled out (any thread).
    void unplug();
    bool running() const;

private:
    QTemporaryDir m_dir;
    void end(int signal);
    std::atomic<qint64> m_pid{0};
};
