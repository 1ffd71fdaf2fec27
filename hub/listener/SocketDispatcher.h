#pragma once
// The listeners of memberhub and their connection threads.
//
// TSocketDispatcher accepts on the main thread (it is a QTcpServer) and hands
// every accepted descriptor to a TSocketDispatcherThread: an idle cached one
// when there is one, else a new one. The thread serves that one connection
// with blocking I/O and its own session (the remote-call interpreter with its
// own server object and database connection), then parks in the listener's
// cache (up to ThreadCacheSize threads) or ends.
//
// The main thread learns of connections only through queued calls
// (connectionShown / connectionHidden); the threads never touch the window.
//
// No peer can hold a thread for long without the key or without taking part:
// the handshake, each call block and each stretch of sending have deadlines;
// peers without the key are counted apart from the desks; a peer that goes
// away, a paused port and a stopping server end the running statement.
#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

// What serves the bytes of one connection. In the program it is the
// remote-call interpreter (see interpreterSessionFactory); tests may plug in
// their own.
class ConnectionSession {
public:
    virtual ~ConnectionSession() = default;
    // Bytes received in, bytes to send out. *closeConnection: end the
    // connection once the reply has been sent.
    virtual QByteArray feed(const QByteArray& bytes, bool* closeConnection) = 0;
    // Where a session may send blocks while it is still working on a call
    // (a large row set leaves in parts); sessions that need no streaming
    // ignore it.
    using Writer = std::function<void(const QByteArray&)>;
    virtual void setWriter(Writer) {}
    // Registered-only ("仅注册的机器"): create the server object only while its
    // class registration enables the socket transport.
    virtual void setRegisteredOnly(bool) {}
    // The peer has proven the key (a session without a key check: at once).
    virtual bool authenticated() const { return true; }
    // A block has begun to arrive and is not complete.
    virtual bool receivingBlock() const { return false; }
    // Why the session closed the connection before the key was proven; empty when it did not.
    virtual QString refusedBeforeKey() const { return {}; }
    // Once the session closes the connection: the bytes of a refused call
    // still on their way, to be read and dropped before the socket closes.
    virtual qint64 unreadCallBytes() const { return 0; }
    // Asked a few times a second while a call runs; true stops it.
    virtual void setStopCheck(std::function<bool()>) {}
    // Asked once the key is proven; false refuses the connection (all slots taken).
    virtual void setAdmission(std::function<bool()>) {}
};
using SessionFactory = std::function<std::unique_ptr<ConnectionSession>()>;

struct ServerLimits;
// One RemoteCallInterpreter(programFolder, connectionKey, limits) per connection.
SessionFactory interpreterSessionFactory(QString programFolder, QByteArray connectionKey);
SessionFactory interpreterSessionFactory(QString programFolder, QByteArray connectionKey, const ServerLimits& limits);

// Refused handshakes (a wrong key, a call without the key, no handshake in
// time) go to errorlog.ini with the peer's address, at most one line per
// address per interval, each line with the count since the last one.
class RefusedHandshakeLog {
public:
    static RefusedHandshakeLog& instance();
    // Starts afresh: counts still pending are dropped.
    void setIntervalSeconds(int seconds);
    void record(const QHostAddress& peer, const QString& reason);
    // Writes the counts still pending (the listener closing).
    void flush();

private:
    struct Peer {
        qint64 lastLineMs = 0;
        int pending = 0;
        QString reason;
    };
    void writeLine(const QString& address, Peer& p, qint64 now);
    void writeDue(qint64 now);
    void scheduleSummary(qint64 due, qint64 now);
    std::mutex m_mutex;
    qint64 m_summaryAt = -1;  // when the next summary is due, -1: none scheduled
    qint64 m_intervalMs = 60000;
    std::map<QString, Peer> m_peers;
};

// A port that could not be opened, a settings value that is not valid, ...
class ListenerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit ListenerError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class TSocketDispatcher;

// What the main window shows of one running connection (one row of the
// connection list).
struct ConnectionInfo {
    quint64 id = 0;                                // unique per connection, never reused
    TSocketDispatcher* dispatcher = nullptr;
    quint16 localPort = 0;                         // caption of the row
    QHostAddress peerAddress;
    QDateTime lastActivity;                        // at the moment the row was added
};

// How long a "minute" of the idle check lasts. The program uses a real
// minute; tests shorten it so that a time-out of 1 takes well under a second.
struct IdleClock {
    std::chrono::milliseconds minute{60000};
    // How often a blocked connection thread wakes to look at stop requests.
    std::chrono::milliseconds poll{200};
};

class TSocketDispatcherThread : public QThread {
    Q_OBJECT
public:
    struct Settings {
        QString interceptGuid;
        int timeoutMinutes = 0;     // 0 = never
        // Hello and Authenticate must be done this long after connecting.
        int handshakeSeconds = 10;
        // A block must be complete this long after its first byte arrived.
        int blockSeconds = 60;
        // A peer that takes nothing of what is sent to it for this long is dropped.
        int sendSeconds = 60;
        bool registeredOnly = false;
        bool xmlPackets = false;    // handed on, read nowhere
        IdleClock clock;
    };

    TSocketDispatcherThread(TSocketDispatcher* dispatcher, quint64 serial, Settings settings, qintptr descriptor,
                            quint64 connectionId);
    ~TSocketDispatcherThread() override;

    quint64 serial() const { return m_serial; }
    const Settings& settings() const { return m_settings; }
    // Set at creation and at every received block.
    QDateTime lastActivity() const;

protected:
    void run() override;

private:
    friend class TSocketDispatcher;
    void serve(qintptr descriptor, quint64 connectionId);
    void touch();
    bool stopRequested() const { return m_stopFlag.load(std::memory_order_relaxed); }

    TSocketDispatcher* m_dispatcher;
    const quint64 m_serial;
    const Settings m_settings;
    qintptr m_descriptor;
    quint64 m_connectionId;
    std::atomic<qint64> m_lastActivityMs;
    // Guarded by the dispatcher's mutex.
    qintptr m_nextDescriptor = -1;
    quint64 m_nextConnectionId = 0;
    quint64 m_servingId = 0;
    bool m_disconnectRequested = false;
    bool m_admitted = false;   // counted among the authenticated connections
    bool m_evicted = false;    // closing to make room for a newer peer
    // Read by the running statement's stop check without the lock.
    std::atomic<bool> m_stopFlag{false};
};

class TSocketDispatcher : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int DefaultThreadCacheSize = 10;
    static constexpr int DefaultMaxConnections = 64;
    static constexpr int DefaultMaxUnauthenticated = 16;
    static constexpr int DefaultHandshakeSeconds = 10;
    static constexpr int DefaultBlockSeconds = 60;
    static constexpr int DefaultSendSeconds = 60;

    explicit TSocketDispatcher(SessionFactory sessions, QObject* parent = nullptr);
    // Closes the listener: ends every connection and thread.
    ~TSocketDispatcher() override;

    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    int threadCacheSize() const
    {
        std::lock_guard lock(m_mutex);
        return m_threadCacheSize;
    }
    void setThreadCacheSize(int n);
    const QString& interceptGuid() const { return m_interceptGuid; }
    void setInterceptGuid(const QString& guid) { m_interceptGuid = guid; }
    int timeoutMinutes() const { return m_timeoutMinutes; }
    void setTimeoutMinutes(int minutes) { m_timeoutMinutes = minutes; }
    // Connections that proved the key; one more is refused after its handshake.
    int maxConnections() const { return m_maxConnections; }
    void setMaxConnections(int n) { m_maxConnections = std::max(1, n); }
    // Connections still in their handshake, counted apart so that peers
    // without the key cannot take the desks' slots; over it a new peer is
    // closed at once.
    int maxUnauthenticated() const { return m_maxUnauthenticated; }
    void setMaxUnauthenticated(int n) { m_maxUnauthenticated = std::max(1, n); }
    int handshakeSeconds() const { return m_handshakeSeconds; }
    void setHandshakeSeconds(int s) { m_handshakeSeconds = std::max(1, s); }
    int blockSeconds() const { return m_blockSeconds; }
    void setBlockSeconds(int s) { m_blockSeconds = std::max(1, s); }
    int sendSeconds() const { return m_sendSeconds; }
    void setSendSeconds(int s) { m_sendSeconds = std::max(1, s); }
    // Copied into threads created afterwards. A bare listener serves any
    // object; the port list applies the setting (on by default).
    void setRegisteredOnly(bool on) { m_registeredOnly = on; }
    void setXmlPackets(bool on) { m_xmlPackets = on; }
    void setIdleClock(IdleClock clock) { m_clock = clock; }

    // Listens on every address (or the given one) at port(). Port 0 picks
    // a free port and port() becomes it. Throws ListenerError
    // "Error opening port %d with error: %s".
    void open();
    void open(const QHostAddress& address);
    bool isOpen() const { return isListening(); }
    // Stops listening, disconnects every client and ends every thread (also
    // the cached ones), freeing their sessions. Rows of the ended
    // connections are hidden before it returns.
    void closeListener();

    int activeConnections() const;
    int authenticatedConnections() const;
    int threadCount() const;
    int idleThreadCount() const;
    int refusedConnections() const { return m_refused; }

    // Asks the thread serving that connection to close its socket; it does
    // so itself within one poll interval.
    void requestDisconnect(quint64 connectionId);

signals:
    void connectionShown(const ConnectionInfo& info);
    void connectionHidden(quint64 connectionId);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class TSocketDispatcherThread;
    // Called by a thread after its connection ended: park it in the cache and
    // wait for the next descriptor. False: the thread must end.
    bool waitForNextConnection(TSocketDispatcherThread* t, qintptr* descriptor, quint64* connectionId);
    void connectionStarted(TSocketDispatcherThread* t, quint64 connectionId);
    void connectionEnded(TSocketDispatcherThread* t);
    bool disconnectRequested(const TSocketDispatcherThread* t) const;
    // The connection proved the key: false when every slot is taken.
    bool admit(TSocketDispatcherThread* t);
    std::unique_ptr<ConnectionSession> newSession() const { return m_sessions(); }
    void reapThread(quint64 serial);

    SessionFactory m_sessions;
    quint16 m_port = 211;
    int m_threadCacheSize = DefaultThreadCacheSize;
    QString m_interceptGuid;
    int m_timeoutMinutes = 0;
    int m_maxConnections = DefaultMaxConnections;
    int m_maxUnauthenticated = DefaultMaxUnauthenticated;
    int m_handshakeSeconds = DefaultHandshakeSeconds;
    int m_blockSeconds = DefaultBlockSeconds;
    int m_sendSeconds = DefaultSendSeconds;
    bool m_registeredOnly = false;
    bool m_xmlPackets = false;
    IdleClock m_clock;
    int m_refused = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    int m_active = 0;          // all running connections
    int m_authenticated = 0;   // of them, those that proved the key
    int m_evicted = 0;         // of them, those closing to make room
    std::vector<TSocketDispatcherThread*> m_idle;
    std::vector<std::unique_ptr<TSocketDispatcherThread>> m_threads;  // touched on the main thread only
    quint64 m_nextSerial = 1;
};

Q_DECLARE_METATYPE(ConnectionInfo)
