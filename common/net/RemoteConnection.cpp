/*
 * Speaks a framed request and answer protocol with the server over one TCP socket: each call is
 * sent as a single frame, and its answer is read back as a header followed by a payload whose
 * first byte is a status. Calls pass through send(), which first reads off the blocks still due
 * from an earlier row set, so that answers stay in step with requests. A large row set can be left
 * in m_rows after its first block; the event loop then takes the rest through pumpRows(), or the
 * next call does. Errors go through fail(), which records the text, closes the connection when the
 * stream can't go on, and throws RemoteError. The transaction code at the end turns data sets and
 * statements into items and merges the results back once the server has committed.
 */
#include "RemoteConnection.h"

#include "ClientDataSet.h"
#include "SettingsStore.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString LostText = QStringLiteral("The connection to the server was lost");
// A receive buffer larger than this is given back once its block is read.
constexpr qsizetype KeptBuffer = 1024 * 1024;

// The second connections this process holds now.
std::atomic<int> g_siblings{0};

} // namespace

using namespace Wire;

RemoteConnection::RemoteConnection(QObject* parent)
    : QObject(parent)
{
}

// Unlike close(), this emits no disconnected() and does not call the end handler of a row set
// still under way.
RemoteConnection::~RemoteConnection()
{
    if (m_socket)
        m_socket->abort();
    if (m_holdsSiblingSlot)
        --g_siblings;
}

// Returns an unopened connection with the same host, key and timeouts, or null when MaxSiblings of
// them are held. The cancel flag is not passed on.
std::unique_ptr<RemoteConnection> RemoteConnection::sibling() const
{
    // The count is claimed by compare-and-swap, since several threads may ask at once: a failed
    // exchange reloads `held`, so the limit is tested again against the current count. A plain
    // test followed by an increment could let two callers take the last slot.
    int held = g_siblings.load();
    do {
        if (held >= MaxSiblings)
            return nullptr;
    } while (!g_siblings.compare_exchange_weak(held, held + 1));
    auto c = std::make_unique<RemoteConnection>();
    // Makes the destructor give the slot back.
    c->m_holdsSiblingSlot = true;
    c->m_host = m_host;
    c->m_port = m_port;
    c->m_key = m_key;
    c->m_connectTimeoutMs = m_connectTimeoutMs;
    c->m_callTimeoutMs = m_callTimeoutMs;
    return c;
}

QByteArray RemoteConnection::keyFromSettings()
{
    const SettingsStore store = SettingsStore::machine();
    const QString own = store.readProtected(RegKeys::Net, RegKeys::DeskKeyValue);
    if (!own.isEmpty())
        return own.toUtf8();
    // A desk on the server's own machine shares its settings store and so
    // knows the key without having it typed in.
    return store.readProtected(RegKeys::SocketServer, RegKeys::ServerKeyValue).toUtf8();
}

// m_ready is set at the end of the handshake in open(), so a socket that is connected but still
// authenticating counts as not connected.
bool RemoteConnection::isConnected() const
{
    return m_ready && m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void RemoteConnection::close()
{
    const bool was = m_ready;
    m_ready = false;
    // Moved out before anything else is torn down, so a handler that calls back into this object
    // finds no row set under way.
    const std::unique_ptr<PendingRows> rows = std::move(m_rows);
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    // The descriptor belongs to the socket object, so it is forgotten here and not closed a second
    // time.
    m_fd = -1;
    m_in = Incoming();
    // Layouts and the set identity hold for one connection, as the next open() may reach a
    // different database. m_lastSetId is kept.
    m_layouts.clear();
    m_setId.reset();
    // A row set cut off midway is told the reason; after dropRows() its end is empty and nobody is
    // told.
    if (rows && rows->end) {
        const QString why = m_lastError.isEmpty() ? LostText : m_lastError;
        rows->end(rows->rs, &why);
    }
    if (was)
        emit disconnected();
}

// Never returns: it throws RemoteError in every case, which is why callers have no return after
// it. With `drop` false the connection stays usable, for errors that leave the stream in step.
void RemoteConnection::fail(const QString& message, bool drop)
{
    // Set before close(), which hands this text to the end handler of a pending row set.
    m_lastError = message;
    if (drop)
        close();
    throw RemoteError(message);
}

// Connects, then makes three calls in a fixed order: Hello, Authenticate, CreateObject. They work
// before m_ready is set because send() tests the socket and not isConnected(). A connection
// already open is closed first, along with what it cached.
void RemoteConnection::open()
{
    close();
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->connectToHost(m_host, m_port);
    if (!waitForConnected())
        fail(m_socket->errorString(), true);
    // Sends small frames at once instead of holding them back to be joined with later ones.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Blocks are read from the descriptor into their own buffer. The socket
    // object only tells when bytes wait (it takes at most one in, which the
    // next read takes first) and when the server hangs up while idle.
    m_fd = int(m_socket->socketDescriptor());
    m_socket->setReadBufferSize(1);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, [this] { pumpRows(); });

    Writer hello;
    hello.u16(ProtocolVersion);
    const QByteArray helloBody = call(Action::Hello, hello.take());
    // Decoding starts at offset 1, here and in the other calls, because byte 0 is the status that
    // checkStatus() has already examined.
    Reader hr(helloBody, 1);
    hr.u16();
    const QByteArray challenge = hr.bytes();

    // Each side proves that it holds the key without sending it: both proofs cover the server's
    // challenge and this fresh nonce, so an answer recorded from an earlier session does not
    // match.
    const QByteArray nonce = randomBytes(ChallengeSize);
    Writer auth;
    auth.bytes(nonce);
    auth.bytes(clientProof(m_key, challenge, nonce));
    const QByteArray authBody = call(Action::Authenticate, auth.take());
    Reader ar(authBody, 1);
    if (!constantTimeEquals(ar.bytes(), serverProof(m_key, challenge, nonce)))
        fail(QStringLiteral("The server does not hold the connection key"), true);

    Writer create;
    create.string(QStringLiteral("RuvServer.FDServer"));
    create.string(QStringLiteral("{6E3A1C52-58F4-4C1B-9B0F-6D2B7A4E1F11}"));
    call(Action::CreateObject, create.take());
    // Set last, so a handshake that fails partway closes without emitting disconnected().
    m_ready = true;
    m_lastError.clear();
    emit connected();
}

// Asks once per connection and keeps the answer, an empty one included. Opens the connection when
// needed.
QString RemoteConnection::accountSetId()
{
    if (m_setId)
        return *m_setId;
    if (!isConnected())
        open();
    QString id;
    try {
        const Wire::RowSet rs = openProvider(QStringLiteral("DPSQL"), QStringLiteral("select SetID from S_SetID"), {});
        // Exactly one row with a non-null first value counts as an identity; no row, or two rows,
        // give an empty id.
        if (rs.rows.size() == 1 && !rs.rows[0].empty() && !rs.rows[0][0].isNull())
            id = rs.rows[0][0].toString();
    } catch (const RemoteError&) {
        // The server answered (a set without the table): it has no identity.
        if (!isConnected())
            throw;
    }
    m_setId = id;
    m_lastSetId = id;
    return id;
}

// Collects one block into m_in and can be resumed: what has arrived stays there between calls.
// Returns true once the block is whole, and false only when `wait` is false and no more bytes are
// there yet. A whole block stays until readBlock() takes it, so another call before that returns
// true without reading.
bool RemoteConnection::receive(bool wait)
{
    // The socket object closes its descriptor when it sees the server hang up.
    if (!m_socket || m_fd < 0 || m_socket->socketDescriptor() != m_fd)
        fail(LostText, true);
    for (;;) {
        // A negative length means that the header is still being collected.
        const bool inHeader = m_in.length < 0;
        char* to = inHeader ? m_in.header + m_in.headerGot : m_in.payload.data() + m_in.payloadGot;
        const qsizetype want = inHeader ? HeaderSize - m_in.headerGot : m_in.length - m_in.payloadGot;
        if (want > 0) {
            qsizetype got = 0;
            // The byte the socket object may have taken in came before those still in the kernel,
            // so it has to be read first or the stream would be out of order.
            if (m_socket->bytesAvailable() > 0) {
                got = m_socket->read(to, want);
            } else {
                const ssize_t k = ::recv(m_fd, to, std::size_t(want), MSG_DONTWAIT);
                // Zero bytes from recv means the server has closed its side.
                if (k == 0)
                    fail(LostText, true);
                if (k < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno != EAGAIN && errno != EWOULDBLOCK)
                        fail(LostText, true);
                    if (!wait)
                        return false;
                    if (!waitForData())
                        fail(QStringLiteral("The server did not answer in time"), true);
                    continue;
                }
                got = k;
            }
            if (got <= 0)
                fail(LostText, true);
            if (inHeader)
                m_in.headerGot += int(got);
            else
                m_in.payloadGot += got;
        }
        if (inHeader && m_in.headerGot == HeaderSize) {
            const auto* h = reinterpret_cast<const unsigned char*>(m_in.header);
            // Both numbers are little-endian. The signature's low byte carries the action, so it
            // is masked out here and compared in readBlock(). For the length, bytes 0, 1, 0, 0
            // give 256.
            const std::uint32_t sig = std::uint32_t(h[0]) | std::uint32_t(h[1]) << 8 | std::uint32_t(h[2]) << 16 | std::uint32_t(h[3]) << 24;
            const std::uint32_t len = std::uint32_t(h[4]) | std::uint32_t(h[5]) << 8 | std::uint32_t(h[6]) << 16 | std::uint32_t(h[7]) << 24;
            // The length is tested before the buffer is sized by it. Zero is refused because every
            // payload needs at least its status byte, which checkStatus() reads without a test of
            // its own.
            if ((sig & 0xFFFFFF00u) != ResultSignature || len > MaxPayload || len == 0)
                fail(InvalidDataPacket, true);
            m_in.length = qsizetype(len);
            m_in.payload.resize(m_in.length);
            m_in.payloadGot = 0;
            continue;
        }
        if (!inHeader && m_in.payloadGot == m_in.length)
            return true;
    }
}

// Waits for a whole block and returns a reference to m_in.payload, which holds until the next
// block is received or the connection is closed.
QByteArray& RemoteConnection::readBlock(Action action)
{
    if (!m_socket || m_fd < 0)
        fail(QStringLiteral("Not connected to the server"), true);
    receive(true);
    const auto got = std::uint8_t(m_in.header[0]);
    // Makes receive() start on a new header next time; the payload bytes stay in place for the
    // caller.
    m_in.length = -1;
    m_in.headerGot = 0;
    m_in.payloadGot = 0;
    // An answer to a different action means requests and answers are out of step, which can't be
    // mended, so the connection is dropped.
    if (got != std::uint8_t(action))
        fail(InvalidDataPacket, true);
    return m_in.payload;
}

bool RemoteConnection::waitForConnected()
{
    if (!m_cancel)
        return m_socket->waitForConnected(m_connectTimeoutMs);
    // QTcpSocket's wait drops a pending connection when it times out, so it
    // cannot be waited for in slices: the connection is made on a socket of
    // our own, watched in slices so that a raised flag is seen while a server
    // that does not answer keeps it pending, and then handed over.
    m_socket->abort();
    // A literal address needs no lookup. For a name, the first address found is the one tried.
    QHostAddress address(m_host);
    if (address.isNull()) {
        const QHostInfo info = QHostInfo::fromName(m_host);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            fail(info.errorString(), true);
        address = info.addresses().constFirst();
    }
    sockaddr_storage sa{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&sa);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(m_port);
        // Qt gives an IPv6 address as bytes in network order, ready to copy, but an IPv4 address
        // as a number in host order, hence htonl in the other branch.
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&a6->sin6_addr, &bytes, sizeof bytes);
        length = sizeof(sockaddr_in6);
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&sa);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(m_port);
        a4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    // Closes the descriptor on every way out, the exceptions thrown by fail() included, until the
    // socket object has taken it over.
    struct Descriptor {
        int fd;
        ~Descriptor()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } socket{::socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    const auto systemError = [](int code) { return QString::fromLocal8Bit(std::strerror(code)); };
    if (socket.fd < 0)
        fail(systemError(errno), true);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&sa), length) != 0) {
        // On a non-blocking socket EINPROGRESS is the usual answer, and after EINTR the attempt
        // likewise goes on in the background, so both are waited for below.
        if (errno != EINPROGRESS && errno != EINTR)
            fail(systemError(errno), true);
        constexpr int Slice = 40;
        const QDeadlineTimer deadline(m_connectTimeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                             : QDeadlineTimer(m_connectTimeoutMs));
        for (;;) {
            if (m_cancel->load())
                fail(CancelledText, true);
            const int wait = deadline.isForever() ? Slice : int(std::min<qint64>(Slice, deadline.remainingTime()));
            pollfd p{socket.fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, wait);
            if (ready > 0)
                break;
            if (ready < 0 && errno != EINTR)
                fail(systemError(errno), true);
            if (deadline.hasExpired())
                fail(QStringLiteral("Socket operation timed out"), true);
        }
        // A writable socket means the attempt has ended, not that it succeeded; SO_ERROR tells
        // which.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0)
            fail(systemError(error), true);
    }
    // From here the socket object owns the descriptor, and the guard is disarmed so that it isn't
    // closed twice. On failure the guard still closes it, and open() reports the socket's error
    // text.
    if (!m_socket->setSocketDescriptor(socket.fd))
        return false;
    socket.fd = -1;
    return true;
}

// Returns false when the call timeout runs out. The deadline starts anew with each call, so it
// limits the silence between arriving bytes and not the time for a whole answer.
bool RemoteConnection::waitForData()
{
    // In slices when a cancel flag is set, so that a raised flag is seen
    // while the server still works.
    constexpr int Slice = 40;
    const QDeadlineTimer deadline(m_callTimeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                      : QDeadlineTimer(m_callTimeoutMs));
    for (;;) {
        if (m_cancel && m_cancel->load())
            fail(CancelledText, true);
        // -1 lets poll wait without limit. With a cancel flag and 100 ms left the waits are 40, 40
        // and about 20 ms; without a flag it is a single wait of 100 ms.
        int wait = m_cancel ? Slice : -1;
        if (!deadline.isForever()) {
            const int left = int(std::max<qint64>(0, deadline.remainingTime()));
            wait = wait < 0 ? left : std::min(wait, left);
        }
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, wait);
        // Ready, hung up or failed: the read that follows tells which.
        if (r > 0 || (r < 0 && errno != EINTR))
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

// Unlike waitForData(), one deadline covers the whole frame. Giving up midway drops the
// connection, since the server would take the next frame for the rest of this one.
void RemoteConnection::sendAll(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    // A server that takes no more bytes is waited for as for its answer.
    const QDeadlineTimer deadline(m_callTimeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                      : QDeadlineTimer(m_callTimeoutMs));
    while (left > 0) {
        // MSG_NOSIGNAL makes a closed connection come back as an error; otherwise SIGPIPE could
        // end the process.
        const ssize_t k = ::send(m_fd, p, std::size_t(left), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                fail(LostText, true);
            if (m_cancel && m_cancel->load())
                fail(CancelledText, true);
            if (deadline.hasExpired())
                fail(QStringLiteral("The server did not answer in time"), true);
            pollfd w{m_fd, POLLOUT, 0};
            ::poll(&w, 1, 40);
            continue;
        }
        // The kernel may take part of the bytes: of 100 with 60 taken, the next round sends the
        // last 40.
        p += k;
        left -= k;
    }
}

void RemoteConnection::send(Action action, const QByteArray& payload)
{
    // A client reads every block of a call before it sends its next one.
    finishRows();
    // Tested after finishRows(), which may itself have run end handlers that closed the
    // connection.
    if (!m_socket || m_fd < 0 || m_socket->state() != QAbstractSocket::ConnectedState)
        fail(QStringLiteral("Not connected to the server"), true);
    // Nothing has been sent yet, so the connection is kept.
    if (std::uint64_t(payload.size()) > MaxCallPayload)
        fail(QStringLiteral("The call is too large for one data packet"), false);
    sendAll(frame(true, std::uint8_t(action), payload));
}

QByteArray RemoteConnection::call(Action action, const QByteArray& payload)
{
    send(action, payload);
    return result(action);
}

// Returns for Ok and throws otherwise. Error keeps the connection; Refused drops it, as does a
// message equal to InvalidDataPacket or a reply that can't be decoded. The message is copied out
// first because `reply` may be m_in.payload, which close() clears.
void RemoteConnection::checkStatus(const QByteArray& reply)
{
    const auto status = Status(std::uint8_t(reply[0]));
    if (status == Status::Ok)
        return;
    QString message;
    try {
        Reader r(reply, 1);
        message = r.string();
        r.expectEnd();
        if (status != Status::Error && status != Status::Refused)
            throw WireError();
    } catch (const WireError&) {
        fail(InvalidDataPacket, true);
    }
    fail(message, status == Status::Refused || message == InvalidDataPacket);
}

// Spares a copy for replies decoded at once; the reference ends with the next block.
const QByteArray& RemoteConnection::resultInPlace(Action action)
{
    const QByteArray& reply = readBlock(action);
    checkStatus(reply);
    return reply;
}

QByteArray RemoteConnection::result(Action action)
{
    resultInPlace(action);
    // Handed over whole; the next block gets a buffer of its own size.
    return std::exchange(m_in.payload, QByteArray());
}

QStringList RemoteConnection::providerNames()
{
    const QByteArray body = call(Action::ProviderNames, {});
    try {
        Reader r(body, 1);
        const std::uint32_t n = r.count(MaxCount, 4);
        QStringList names;
        for (std::uint32_t i = 0; i < n; ++i)
            names << r.string();
        r.expectEnd();
        return names;
    } catch (const WireError&) {
        fail(InvalidDataPacket, true);
    }
}

RowSet RemoteConnection::openProvider(const QString& provider, const QString& commandText, const std::vector<Value>& params)
{
    return openProvider(provider, commandText, params, {});
}

RowSet RemoteConnection::openProvider(const QString& provider, const QString& commandText, const std::vector<Value>& params,
                                      const RowsReader& rows)
{
    return openProvider(provider, commandText, params, rows, {}, nullptr);
}

// Without both `end` and `more`, every block is read before returning. With both, it returns after
// the first block if others follow, sets *more, and `end` is called once the rest is in or has
// failed. When the first block is the whole set, *more stays false and `end` is never called.
RowSet RemoteConnection::openProvider(const QString& provider, const QString& commandText, const std::vector<Value>& params,
                                      const RowsReader& rows, RowsEnd end, bool* more)
{
    if (more)
        *more = false;
    Writer w;
    w.string(provider);
    w.string(commandText);
    writeParams(w, params);
    send(Action::Open, w.take());
    // A large row set comes in several blocks, each read into the same
    // buffer and decoded while the server still encodes the next.
    RowSet rs;
    for (bool first = true;; first = false) {
        bool complete = false;
        try {
            Reader r(resultInPlace(Action::Open), 1);
            complete = readRowSetBlock(r, &rs, first, rows);
            r.expectEnd();
        } catch (const WireError&) {
            fail(InvalidDataPacket, true);
        }
        if (complete) {
            // A buffer grown to 3 MiB is freed, while one of 200 KiB is kept for the next answer.
            if (m_in.payload.capacity() > KeptBuffer)
                m_in.payload = QByteArray();
            return rs;
        }
        if (end && more) {
            // The set itself goes to m_rows, where later blocks add to it; the caller gets a head
            // with the columns and the streamed count.
            m_rows = std::make_unique<PendingRows>();
            m_rows->rs = std::move(rs);
            m_rows->rows = rows;
            m_rows->end = std::move(end);
            *more = true;
            // The next block may be here already with no further readyRead to announce it, so the
            // first pump is queued by hand.
            queuePump();
            RowSet head;
            head.fields = m_rows->rs.fields;
            head.streamedRows = m_rows->rs.streamedRows;
            return head;
        }
    }
}

// Takes the next block of the row set in m_rows, which must be set, waiting for it if it has not
// arrived. When the set completes or fails, m_rows is emptied.
void RemoteConnection::takeRowBlock()
{
    const QByteArray& block = readBlock(Action::Open);
    if (Status(std::uint8_t(block[0])) == Status::Error) {
        // The statement failed on a later row: the row set is void, the
        // connection goes on.
        QString message;
        try {
            checkStatus(block);
        } catch (const RemoteError& e) {
            message = e.text();
        }
        // m_rows may be empty by now: if the error block could not be decoded, checkStatus()
        // closed the connection and close() has told the end handler.
        if (const std::unique_ptr<PendingRows> rows = std::move(m_rows); rows && rows->end)
            rows->end(rows->rs, &message);
        return;
    }
    checkStatus(block);
    // Stands in for a reader that is absent or was cleared by dropRows(). Each row still has to be
    // decoded to find where the next one starts, or expectEnd() would fail and cost the
    // connection.
    static const RowsReader letGo = [](const std::vector<FieldMeta>& fields, Reader& r, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i)
            readRow(r, fields.size());
    };
    bool complete = false;
    try {
        Reader r(block, 1);
        complete = readRowSetBlock(r, &m_rows->rs, false, m_rows->rows ? m_rows->rows : letGo);
        r.expectEnd();
    } catch (const WireError&) {
        fail(InvalidDataPacket, true);
    } catch (const std::exception& e) {
        // The rows cannot be held (a column too large): the rest of the
        // row set cannot be skipped safely, so the connection goes.
        fail(QString::fromUtf8(e.what()), true);
    }
    if (!complete)
        return;
    if (m_in.payload.capacity() > KeptBuffer)
        m_in.payload = QByteArray();
    // m_rows is emptied before the handler runs, so the handler may start another call without
    // finishRows() waiting for a set that is already complete.
    if (const std::unique_ptr<PendingRows> rows = std::move(m_rows); rows->end)
        rows->end(rows->rs, nullptr);
}

// Blocks until the set under way has ended; its handlers run from inside this loop, and a lost
// connection throws out of it.
void RemoteConnection::finishRows()
{
    while (m_rows)
        takeRowBlock();
}

// Nothing is sent to the server: the remaining blocks still come and are skipped as they are read.
// The end handler is not called.
void RemoteConnection::dropRows()
{
    if (!m_rows)
        return;
    m_rows->rows = {};
    m_rows->end = {};
}

// Runs on readyRead and from the queue. A block that is only partly here stays in m_in, and the
// next readyRead goes on with it.
void RemoteConnection::pumpRows()
{
    // Cleared first, so that this turn can queue the next one.
    m_pumpQueued = false;
    if (!m_rows)
        return;
    try {
        // One block per turn of the event loop, so the window paints and
        // takes input between blocks.
        if (!receive(false))
            return;
        // receive() has the whole block already, so this does not wait.
        takeRowBlock();
    } catch (const std::exception&) {
        // The connection was dropped; the row set's end heard why.
        return;
    }
    if (m_rows)
        queuePump();
}

// Keeps at most one pump in the queue however often it is asked. With this object as the context,
// Qt discards the queued call if the connection is destroyed first.
void RemoteConnection::queuePump()
{
    if (m_pumpQueued)
        return;
    m_pumpQueued = true;
    QMetaObject::invokeMethod(this, [this] { pumpRows(); }, Qt::QueuedConnection);
}

// Asks the server once per provider and text, then answers from m_layouts. The reference ends with
// close(), which clears them.
const std::vector<FieldMeta>& RemoteConnection::layoutOf(const QString& provider, const QString& commandText)
{
    const auto key = std::make_pair(provider, commandText);
    if (const auto known = m_layouts.find(key); known != m_layouts.end())
        return known->second;
    RowSet rs = openProvider(provider, commandText, {});
    // Thrown before anything is kept, so a text that does select rows is sent again on the next
    // request.
    if (!rs.rows.empty() || rs.hasDetail)
        throw RemoteError(QStringLiteral("A layout query must select no rows: ") + commandText);
    return m_layouts.emplace(key, std::move(rs.fields)).first->second;
}

// A statement the server rejects throws from call(), outside the try; the catch below is for
// replies that can't be decoded and drops the connection.
std::int64_t RemoteConnection::execute(const QString& provider, const QString& commandText, const std::vector<Value>& params)
{
    Writer w;
    w.string(provider);
    w.string(commandText);
    writeParams(w, params);
    const QByteArray body = call(Action::Execute, w.take());
    try {
        Reader r(body, 1);
        const std::int64_t n = r.i64();
        r.expectEnd();
        return n;
    } catch (const WireError&) {
        fail(InvalidDataPacket, true);
    }
}

bool RemoteConnection::isQuery(const QString& provider, const QString& commandText)
{
    Writer w;
    w.string(provider);
    w.string(commandText);
    const QByteArray body = call(Action::IsQuery, w.take());
    try {
        Reader r(body, 1);
        const std::uint8_t query = r.u8();
        r.expectEnd();
        // The reply is a strict 0 or 1; another value is treated as a broken packet rather than as
        // true.
        if (query > 1)
            throw WireError();
        return query == 1;
    } catch (const WireError&) {
        fail(InvalidDataPacket, true);
    }
}

ApplyResult RemoteConnection::applyUpdates(const QString& provider, int maxErrors, const UpdateBatch& batch)
{
    return applyUpdates(provider, maxErrors, [&batch](Writer& w) { writeBatch(w, batch); });
}

// Lets the caller write the batch straight into the call, with no UpdateBatch built first. The
// callback has to produce the same layout as writeBatch(), since its bytes follow the provider and
// maxErrors directly.
ApplyResult RemoteConnection::applyUpdates(const QString& provider, int maxErrors, const std::function<void(Writer&)>& batch)
{
    Writer w(1024);
    w.string(provider);
    w.i32(maxErrors);
    batch(w);
    const QByteArray body = call(Action::ApplyUpdates, w.take());
    try {
        Reader r(body, 1);
        ApplyResult a = readApplyResult(r);
        r.expectEnd();
        return a;
    } catch (const WireError&) {
        fail(InvalidDataPacket, true);
    }
}

TransactionResult RemoteConnection::applyInTransaction(const std::vector<TransactionItem>& items,
                                                       const QString& attemptId)
{
    Writer w(1024);
    writeTransactionItems(w, items);
    writeAttemptId(w, attemptId);
    const QByteArray body = call(Action::ApplyInTransaction, w.take());
    try {
        Reader r(body, 1);
        TransactionResult t = readTransactionResult(r);
        r.expectEnd();
        // Callers match results to items by position, as the Step overload does with t.items[i],
        // so a differing count is refused here.
        if (t.items.size() != items.size())
            throw WireError();
        return t;
    } catch (const WireError&) {
        fail(InvalidDataPacket, true);
    }
}

// Keeps a pointer to the data set, which must outlive the step. Its changes are gathered when the
// transaction is sent, so edits made in between are included.
RemoteConnection::Step RemoteConnection::Step::batch(ClientDataSet& ds)
{
    Step s;
    s.dataSet = &ds;
    s.provider = ds.provider();
    return s;
}

RemoteConnection::Step RemoteConnection::Step::statement(const QString& provider, const QString& sql, std::vector<Value> params)
{
    Step s;
    s.provider = provider;
    s.commandText = sql;
    s.params = std::move(params);
    return s;
}

// A statement flagged so that the server is told it must find nothing.
RemoteConnection::Step RemoteConnection::Step::check(const QString& provider, const QString& sql, std::vector<Value> params)
{
    Step s = statement(provider, sql, std::move(params));
    s.mustFindNothing = true;
    return s;
}

// A statement flagged to bring its rows back in the transaction's result.
RemoteConnection::Step RemoteConnection::Step::read(const QString& provider, const QString& sql, std::vector<Value> params)
{
    Step s = statement(provider, sql, std::move(params));
    s.returnsRows = true;
    return s;
}

// Builds one item per step in the same order, so index i means the same step in steps, rowMaps and
// t.items. For a batch followed by a statement, rowMaps[0] is filled and rowMaps[1] stays empty.
TransactionResult RemoteConnection::applyInTransaction(const std::vector<Step>& steps)
{
    std::vector<TransactionItem> items;
    std::vector<std::vector<int>> rowMaps(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        TransactionItem it;
        it.provider = steps[i].provider;
        if (steps[i].dataSet) {
            it.isBatch = true;
            // Notes which stored row is behind each record, which mergeApplied() needs to find the
            // rows again.
            it.batch = steps[i].dataSet->changeBatch(&rowMaps[i]);
        } else {
            it.isBatch = false;
            it.commandText = steps[i].commandText;
            it.params = steps[i].params;
            it.mustFindNothing = steps[i].mustFindNothing;
            it.returnsRows = steps[i].returnsRows;
        }
        items.push_back(std::move(it));
    }
    TransactionResult t = applyInTransaction(items);
    // Without a commit the data sets keep their change logs untouched, so the same edits can be
    // sent again.
    if (t.committed) {
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (steps[i].dataSet)
                steps[i].dataSet->mergeApplied(rowMaps[i], t.items[i].apply);
    }
    return t;
}
