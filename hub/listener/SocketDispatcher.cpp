#include "SocketDispatcher.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <algorithm>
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
// Unsent bytes a streaming reply may leave in the socket before it waits.
constexpr qint64 StreamedBytesLimit = 4 * 1024 * 1024;
}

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
    qint64 nextIdleCheck = nowMs() + minuteMs;
    try {
        // The session (and with it the server object and its database
        // connection) lives exactly as long as this connection.
        std::unique_ptr<ConnectionSession> session = d->newSession();
        session->setRegisteredOnly(m_settings.registeredOnly);
        // Blocks leave as they are made; a slow reader holds the call back
        // instead of letting its unsent bytes grow.
        session->setWriter([&socket, d, this, pollMs](const QByteArray& block) {
            socket.write(block);
            socket.flush();
            while (socket.bytesToWrite() > StreamedBytesLimit && socket.state() == QAbstractSocket::ConnectedState
                   && !d->disconnectRequested(this)) {
                if (!socket.waitForBytesWritten(pollMs) && socket.error() != QAbstractSocket::SocketTimeoutError)
                    break;
            }
        });
        bool close = false;
        while (!close && socket.state() == QAbstractSocket::ConnectedState && !d->disconnectRequested(this)) {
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
            const QByteArray in = socket.readAll();
            touch();
            const QByteArray out = session->feed(in, &close);
            touch();
            if (!out.isEmpty()) {
                socket.write(out);
                while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState
                       && !d->disconnectRequested(this)) {
                    if (!socket.waitForBytesWritten(pollMs) && socket.error() != QAbstractSocket::SocketTimeoutError)
                        break;
                }
            }
        }
        session.reset();
    } catch (...) {
        // A failure while serving a block ends this connection only.
    }
    // Let the last reply (an "Invalid data packet" answer, say) leave before the socket goes.
    if (socket.state() == QAbstractSocket::ConnectedState) {
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(pollMs);
    }
    socket.abort();
    QMetaObject::invokeMethod(d, [d, connectionId] { emit d->connectionHidden(connectionId); }, Qt::QueuedConnection);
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
        for (auto& t : m_threads)
            t->m_disconnectRequested = true;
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
}

int TSocketDispatcher::activeConnections() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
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
        if (t->m_servingId == connectionId)
            t->m_disconnectRequested = true;
}

void TSocketDispatcher::incomingConnection(qintptr descriptor)
{
    const quint64 id = g_nextConnectionId.fetch_add(1);
    {
        std::lock_guard lock(m_mutex);
        if (m_active >= m_maxConnections) {
            // A flood of peers must not exhaust threads and database connections.
            ++m_refused;
            ::close(int(descriptor));
            return;
        }
        ++m_active;
        if (!m_idle.empty()) {
            TSocketDispatcherThread* t = m_idle.back();
            m_idle.pop_back();
            t->m_nextDescriptor = descriptor;
            t->m_nextConnectionId = id;
            m_wake.notify_all();
            return;
        }
    }
    TSocketDispatcherThread::Settings s;
    s.interceptGuid = m_interceptGuid;
    s.timeoutMinutes = m_timeoutMinutes;
    s.registeredOnly = m_registeredOnly;
    s.xmlPackets = m_xmlPackets;
    s.clock = m_clock;
    const quint64 serial = m_nextSerial++;
    auto thread = std::make_unique<TSocketDispatcherThread>(this, serial, std::move(s), descriptor, id);
    connect(thread.get(), &QThread::finished, this, [this, serial] { reapThread(serial); });
    TSocketDispatcherThread* t = thread.get();
    {
        std::lock_guard lock(m_mutex);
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
    t->m_servingId = connectionId;
    t->m_disconnectRequested = m_stopping;
}

void TSocketDispatcher::connectionEnded(TSocketDispatcherThread* t)
{
    std::lock_guard lock(m_mutex);
    t->m_servingId = 0;
    t->m_disconnectRequested = false;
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
