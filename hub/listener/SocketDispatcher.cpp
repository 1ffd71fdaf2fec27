#include "SocketDispatcher.h"

#include "ErrorLog.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTcpSocket>

#include <algorithm>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
std::atomic<quint64> g_nextConnectionId{1};

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

int registerMetaTypes()
{
    qRegisterMetaType<ConnectionInfo>();
    return 0;
}
const int g_metaTypes = registerMetaTypes();
} // namespace

// ---------------------------------------------------------------------------
// TSocketDispatcherThread

TSocketDispatcherThread::TSocketDispatcherThread(TSocketDispatcher* dispatcher, quint64 serial, Settings settings,
                                                 qintptr descriptor, quint64 connectionId)
    : m_dispatcher(dispatcher)
    , m_serial(serial)
    , m_settings(std::move(settings))
    , m_descriptor(descriptor)
    , m_connectionId(connectionId)
    , m_lastActivityMs(nowMs())
{
}

TSocketDispatcherThread::~TSocketDispatcherThread()
{
    wait();
}

QDateTime TSocketDispatcherThread::lastActivity() const
{
    return QDateTime::fromMSecsSinceEpoch(m_lastActivityMs.load());
}

void TSocketDispatcherThread::touch() { m_lastActivityMs.store(nowMs()); }

void TSocketDispatcherThread::run()
{
    qintptr descriptor = m_descriptor;
    quint64 id = m_connectionId;
    for (;;) {
        serve(descriptor, id);
        m_dispatcher->connectionEnded(this);
        if (!m_dispatcher->waitForNextConnection(this, &descriptor, &id))
            return;
    }
}

namespace {
// Unsent bytes a streaming reply may leave in the socket before it waits
// (two row blocks: the kernel's own buffer holds more; 64 slow readers hold
// this much each).
constexpr qint64 StreamedBytesLimit = 1024 * 1024;
// What the socket reads ahead of the session; a call is taken in these steps.
constexpr qint64 ReadBufferBytes = 256 * 1024;

// The peer closed its end (or the connection broke), seen without reading.
bool peerHungUp(int fd)
{
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

class PeerNotReading : public std::runtime_error {
public:
    PeerNotReading() : std::runtime_error("The client does not take its results; the connection is closed") {}
};
} // namespace

void TSocketDispatcherThread::serve(qintptr descriptor, quint64 connectionId)
{
    touch();
    QTcpSocket socket;
    if (!socket.setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        return;
    }
    // Small calls and replies must not wait for Nagle's algorithm.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setReadBufferSize(ReadBufferBytes);
    m_dispatcher->connectionStarted(this, connectionId);
    ConnectionInfo info;
    info.id = connectionId;
    info.dispatcher = m_dispatcher;
    info.localPort = socket.localPort();
    info.peerAddress = socket.peerAddress();
    info.lastActivity = lastActivity();
    TSocketDispatcher* d = m_dispatcher;
    QMetaObject::invokeMethod(d, [d, info] { emit d->connectionShown(info); }, Qt::QueuedConnection);

    const auto pollMs = int(std::max<qint64>(1, m_settings.clock.poll.count()));
    const qint64 minuteMs = m_settings.clock.minute.count();
    const qint64 connectedAt = nowMs();
    const qint64 handshakeMs = qint64(m_settings.handshakeSeconds) * 1000;
    const qint64 blockMs = qint64(m_settings.blockSeconds) * 1000;
    const qint64 sendMs = qint64(m_settings.sendSeconds) * 1000;
    const int fd = int(socket.socketDescriptor());
    qint64 nextIdleCheck = nowMs() + minuteMs;
    qint64 blockStartedAt = -1;
    qint64 unread = 0;   // of a call refused while it arrived
    bool peerLost = false;
    QString refusal;   // why a peer without the key was dropped

    // Waits until at most `keep` bytes are left unsent. The peer must take
    // something within the send deadline; false when it did not, went away,
    // or the connection is to close.
    auto drain = [&](qint64 keep) {
        qint64 progressAt = nowMs();
        qint64 left = socket.bytesToWrite();
        while (socket.bytesToWrite() > keep) {
            if (socket.state() != QAbstractSocket::ConnectedState || stopRequested())
                return false;
            if (!socket.waitForBytesWritten(pollMs) && socket.error() != QAbstractSocket::SocketTimeoutError)
                return false;
            if (socket.bytesToWrite() < left) {
                left = socket.bytesToWrite();
                progressAt = nowMs();
            } else if (nowMs() - progressAt > sendMs) {
                return false;
            }
        }
        return true;
    };

    try {
        // The session (and with it the server object and its database
        // connection) lives exactly as long as this connection.
        std::unique_ptr<ConnectionSession> session = d->newSession();
        session->setRegisteredOnly(m_settings.registeredOnly);
        // A running statement ends as soon as the peer is gone or the port closes.
        session->setStopCheck([this, fd, &peerLost] {
            if (stopRequested())
                return true;
            if (peerHungUp(fd))
                peerLost = true;
            return peerLost;
        });
        session->setAdmission([this, d] { return d->admit(this); });
        // Blocks leave as they are made; a slow reader holds the call back
        // instead of letting its unsent bytes grow, and one that reads
        // nothing ends the call (and its statement with its read snapshot).
        session->setWriter([&](const QByteArray& block) {
            if (peerLost)
                throw PeerNotReading();
            socket.write(block);
            socket.flush();
            if (!drain(StreamedBytesLimit)) {
                peerLost = true;
                throw PeerNotReading();
            }
        });
        bool close = false;
        while (!close && !peerLost && socket.state() == QAbstractSocket::ConnectedState && !d->disconnectRequested(this)) {
            const qint64 now = nowMs();
            if (!session->authenticated() && now - connectedAt > handshakeMs) {
                refusal = QStringLiteral("no handshake within %1 s").arg(m_settings.handshakeSeconds);
                break;
            }
            if (blockStartedAt >= 0 && now - blockStartedAt > blockMs)
                break;
            // Bytes may already wait in the buffer (read while a reply was being written).
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(pollMs)) {
                if (socket.error() != QAbstractSocket::SocketTimeoutError
                    || socket.state() != QAbstractSocket::ConnectedState)
                    break;
                if (m_settings.timeoutMinutes > 0 && nowMs() >= nextIdleCheck) {
                    nextIdleCheck = nowMs() + minuteMs;
                    if (nowMs() - m_lastActivityMs.load() > qint64(m_settings.timeoutMinutes) * minuteMs)
                        break;
                }
                continue;
            }
            const QByteArray in = socket.read(ReadBufferBytes);
            touch();
            const QByteArray out = session->feed(in, &close);
            touch();
            if (close)
                unread = session->unreadCallBytes();
            // The deadline of a block runs from its first byte.
            if (!session->receivingBlock())
                blockStartedAt = -1;
            else if (blockStartedAt < 0)
                blockStartedAt = nowMs();
            if (!out.isEmpty() && !peerLost) {
                socket.write(out);
                if (!drain(0))
                    break;
            }
        }
        if (const QString why = session->refusedBeforeKey(); !why.isEmpty())
            refusal = why;
        session.reset();
    } catch (...) {
        // A failure while serving a block ends this connection only.
    }
    if (!refusal.isEmpty())
        RefusedHandshakeLog::instance().record(info.peerAddress, refusal);
    // A call refused while it still arrives is answered at once. Closing with
    // its rest unread would send a reset, which a client still writing meets
    // before it reads the answer: so this side ends after the answer, and the
    // rest the call's header announced is read and dropped, within the block's
    // deadline.
    if (unread > 0 && socket.state() == QAbstractSocket::ConnectedState && !peerLost) {
        ::shutdown(fd, SHUT_WR);
        const qint64 until = (blockStartedAt >= 0 ? blockStartedAt : nowMs()) + blockMs;
        while (unread > 0 && nowMs() < until && !stopRequested()) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(pollMs)) {
                if (socket.error() != QAbstractSocket::SocketTimeoutError
                    || socket.state() != QAbstractSocket::ConnectedState)
                    break;
                continue;
            }
            const qint64 dropped = socket.skip(std::min(unread, socket.bytesAvailable()));
            if (dropped <= 0)
                break;
            unread -= dropped;
        }
    }
    // Let the last reply (an "Invalid data packet" answer, say) leave before the socket goes.
    if (socket.state() == QAbstractSocket::ConnectedState && !peerLost) {
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(pollMs);
    }
    socket.abort();
    QMetaObject::invokeMethod(d, [d, connectionId] { emit d->connectionHidden(connectionId); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// RefusedHandshakeLog

RefusedHandshakeLog& RefusedHandshakeLog::instance()
{
    static RefusedHandshakeLog log;
    return log;
}

void RefusedHandshakeLog::setIntervalSeconds(int seconds)
{
    std::lock_guard lock(m_mutex);
    m_intervalMs = qint64(std::max(1, seconds)) * 1000;
    // A new setting starts afresh (counts still pending are dropped).
    m_peers.clear();
}

void RefusedHandshakeLog::writeLine(const QString& address, Peer& p, qint64 now)
{
    ErrorLog::errorLog(QStringLiteral("FDServer"))
        .write(QStringLiteral("Handshake refused from %1: %2 time(s) since the last line (last: %3)")
                   .arg(address)
                   .arg(p.pending)
                   .arg(p.reason));
    p.pending = 0;
    p.lastLineMs = now;
}

void RefusedHandshakeLog::record(const QHostAddress& peer, const QString& reason)
{
    bool ok = false;
    const quint32 v4 = peer.toIPv4Address(&ok);
    const QString address = ok ? QHostAddress(v4).toString() : peer.toString();
    std::lock_guard lock(m_mutex);
    Peer& p = m_peers[address];
    ++p.pending;
    p.reason = reason;
    writeDue(nowMs());
}

// The lines whose interval has passed; the peers still counting get their
// summary at the end of their interval, whether or not another refusal comes.
void RefusedHandshakeLog::writeDue(qint64 now)
{
    qint64 nextDue = -1;
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        Peer& q = it->second;
        if (q.pending > 0 && now - q.lastLineMs >= m_intervalMs)
            writeLine(it->first, q, now);
        if (q.pending == 0 && now - q.lastLineMs >= m_intervalMs) {
            it = m_peers.erase(it);
            continue;
        }
        if (q.pending > 0) {
            const qint64 due = q.lastLineMs + m_intervalMs;
            nextDue = nextDue < 0 ? due : std::min(nextDue, due);
        }
        ++it;
    }
    if (nextDue >= 0 && (m_summaryAt < 0 || nextDue < m_summaryAt))
        scheduleSummary(nextDue, now);
}

// Runs on the application's thread (the connection threads have no event loop).
void RefusedHandshakeLog::scheduleSummary(qint64 due, qint64 now)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    m_summaryAt = due;
    const int delay = int(std::clamp<qint64>(due - now, 0, m_intervalMs));
    QMetaObject::invokeMethod(app, [this, delay] {
        QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), [this] {
            std::lock_guard lock(m_mutex);
            m_summaryAt = -1;
            writeDue(nowMs());
        });
    }, Qt::QueuedConnection);
}

void RefusedHandshakeLog::flush()
{
    const qint64 now = nowMs();
    std::lock_guard lock(m_mutex);
    for (auto& [address, p] : m_peers)
        if (p.pending > 0)
            writeLine(address, p, now);
}

// ---------------------------------------------------------------------------
// TSocketDispatcher

TSocketDispatcher::TSocketDispatcher(SessionFactory sessions, QObject* parent)
    : QTcpServer(parent)
    , m_sessions(std::move(sessions))
{
    (void)g_metaTypes;
}

TSocketDispatcher::~TSocketDispatcher()
{
    closeListener();
}

void TSocketDispatcher::setThreadCacheSize(int n)
{
    std::lock_guard lock(m_mutex);   // read by finishing connection threads
    m_threadCacheSize = std::max(0, n);
}

void TSocketDispatcher::open() { open(QHostAddress::Any); }

void TSocketDispatcher::open(const QHostAddress& address)
{
    if (isListening())
        return;
    if (!listen(address, m_port))
        throw ListenerError(QStringLiteral("Error opening port %1 with error: %2").arg(m_port).arg(errorString()));
    m_port = serverPort();
}

void TSocketDispatcher::closeListener()
{
    close();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (auto& t : m_threads) {
            t->m_disconnectRequested = true;
            t->m_stopFlag = true;
        }
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
        t->wait();
    // Deliver what the ended threads posted (rows to hide, threads to reap)
    // before the caller looks at the connection list.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    std::vector<std::unique_ptr<TSocketDispatcherThread>> ended;
    std::lock_guard lock(m_mutex);
    ended.swap(m_threads);
    m_idle.clear();
    m_stopping = false;
    RefusedHandshakeLog::instance().flush();
}

int TSocketDispatcher::activeConnections() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

int TSocketDispatcher::authenticatedConnections() const
{
    std::lock_guard lock(m_mutex);
    return m_authenticated;
}

int TSocketDispatcher::threadCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_threads.size());
}

int TSocketDispatcher::idleThreadCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_idle.size());
}

void TSocketDispatcher::requestDisconnect(quint64 connectionId)
{
    std::lock_guard lock(m_mutex);
    for (auto& t : m_threads)
        if (t->m_servingId == connectionId) {
            t->m_disconnectRequested = true;
            t->m_stopFlag = true;
        }
}

void TSocketDispatcher::incomingConnection(qintptr descriptor)
{
    const quint64 id = g_nextConnectionId.fetch_add(1);
    {
        std::lock_guard lock(m_mutex);
        // Until it proves the key a peer counts among the unauthenticated,
        // apart from the desks' slots. When they are all taken the one that
        // has waited longest makes room: a desk's handshake takes
        // milliseconds, so a flood of silent peers cannot keep it out.
        if (m_active - m_authenticated - m_evicted >= m_maxUnauthenticated) {
            TSocketDispatcherThread* oldest = nullptr;
            for (auto& t : m_threads)
                if (t->m_servingId != 0 && !t->m_admitted && !t->m_evicted
                    && (!oldest || t->m_servingId < oldest->m_servingId))
                    oldest = t.get();
            ++m_refused;
            if (!oldest) {
                ::close(int(descriptor));
                return;
            }
            oldest->m_evicted = true;
            oldest->m_disconnectRequested = true;
            oldest->m_stopFlag = true;
            ++m_evicted;
        }
        ++m_active;
        if (!m_idle.empty()) {
            TSocketDispatcherThread* t = m_idle.back();
            m_idle.pop_back();
            t->m_nextDescriptor = descriptor;
            t->m_nextConnectionId = id;
            // Counted as serving from now on, before the thread wakes.
            t->m_servingId = id;
            m_wake.notify_all();
            return;
        }
    }
    TSocketDispatcherThread::Settings s;
    s.interceptGuid = m_interceptGuid;
    s.timeoutMinutes = m_timeoutMinutes;
    s.handshakeSeconds = m_handshakeSeconds;
    s.blockSeconds = m_blockSeconds;
    s.sendSeconds = m_sendSeconds;
    s.registeredOnly = m_registeredOnly;
    s.xmlPackets = m_xmlPackets;
    s.clock = m_clock;
    const quint64 serial = m_nextSerial++;
    auto thread = std::make_unique<TSocketDispatcherThread>(this, serial, std::move(s), descriptor, id);
    connect(thread.get(), &QThread::finished, this, [this, serial] { reapThread(serial); });
    TSocketDispatcherThread* t = thread.get();
    {
        std::lock_guard lock(m_mutex);
        t->m_servingId = id;
        m_threads.push_back(std::move(thread));
    }
    t->start();
}

bool TSocketDispatcher::waitForNextConnection(TSocketDispatcherThread* t, qintptr* descriptor, quint64* connectionId)
{
    std::unique_lock lock(m_mutex);
    if (m_stopping || int(m_idle.size()) >= m_threadCacheSize)
        return false;
    m_idle.push_back(t);
    m_wake.wait(lock, [&] { return m_stopping || t->m_nextDescriptor != -1; });
    if (t->m_nextDescriptor != -1) {
        *descriptor = t->m_nextDescriptor;
        *connectionId = t->m_nextConnectionId;
        t->m_nextDescriptor = -1;
        return true;
    }
    m_idle.erase(std::remove(m_idle.begin(), m_idle.end(), t), m_idle.end());
    return false;
}

void TSocketDispatcher::connectionStarted(TSocketDispatcherThread* t, quint64 connectionId)
{
    std::lock_guard lock(m_mutex);
    // The flags were cleared when the connection ended; one set since the
    // hand-off (an eviction, a stop) stays.
    t->m_servingId = connectionId;
    if (m_stopping) {
        t->m_disconnectRequested = true;
        t->m_stopFlag = true;
    }
}

bool TSocketDispatcher::admit(TSocketDispatcherThread* t)
{
    std::lock_guard lock(m_mutex);
    if (t->m_admitted)
        return true;
    if (t->m_evicted || m_authenticated >= m_maxConnections) {
        ++m_refused;
        return false;
    }
    t->m_admitted = true;
    ++m_authenticated;
    return true;
}

void TSocketDispatcher::connectionEnded(TSocketDispatcherThread* t)
{
    std::lock_guard lock(m_mutex);
    t->m_servingId = 0;
    t->m_disconnectRequested = false;
    t->m_stopFlag = false;
    if (t->m_admitted)
        --m_authenticated;
    if (t->m_evicted)
        --m_evicted;
    t->m_admitted = false;
    t->m_evicted = false;
    --m_active;
}

bool TSocketDispatcher::disconnectRequested(const TSocketDispatcherThread* t) const
{
    std::lock_guard lock(m_mutex);
    return t->m_disconnectRequested || m_stopping;
}

void TSocketDispatcher::reapThread(quint64 serial)
{
    std::unique_ptr<TSocketDispatcherThread> ended;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_threads.begin(), m_threads.end(),
                               [serial](const auto& t) { return t->serial() == serial; });
        if (it == m_threads.end())
            return;
        ended = std::move(*it);
        m_threads.erase(it);
    }
    ended->wait();
}
