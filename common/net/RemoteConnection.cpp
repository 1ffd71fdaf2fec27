#include "RemoteConnection.h"

#include "ClientDataSet.h"
#include "SettingsStore.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Wire;

RemoteConnection::RemoteConnection(QObject* parent)
    : QObject(parent)
{
}

RemoteConnection::~RemoteConnection()
{
    if (m_socket)
        m_socket->abort();
}

std::unique_ptr<RemoteConnection> RemoteConnection::sibling() const
{
    auto c = std::make_unique<RemoteConnection>();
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

bool RemoteConnection::isConnected() const
{
    return m_ready && m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void RemoteConnection::close()
{
    const bool was = m_ready;
    m_ready = false;
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_reader = BlockReader();
    m_layouts.clear();
    if (was)
        emit disconnected();
}

void RemoteConnection::fail(const QString& message, bool drop)
{
    m_lastError = message;
    if (drop)
        close();
    throw RemoteError(message);
}

void RemoteConnection::open()
{
    close();
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->connectToHost(m_host, m_port);
    if (!waitForConnected())
        fail(m_socket->errorString(), true);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    Writer hello;
    hello.u16(ProtocolVersion);
    const QByteArray helloBody = call(Action::Hello, hello.take());
    Reader hr(helloBody, 1);
    hr.u16();
    const QByteArray challenge = hr.bytes();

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
    m_ready = true;
    m_lastError.clear();
    emit connected();
}

QByteArray RemoteConnection::readBlock(Action action)
{
    Block b;
    try {
        while (!m_reader.next(&b)) {
            if (!waitForData()) {
                fail(m_socket->state() == QAbstractSocket::ConnectedState
                         ? QStringLiteral("The server did not answer in time")
                         : QStringLiteral("The connection to the server was lost"),
                     true);
            }
            m_reader.append(m_socket->readAll());
        }
        if (b.isCall || b.action != std::uint8_t(action) || b.payload.isEmpty())
            throw WireError();
    } catch (const WireError&) {
        fail(InvalidDataPacket, true);
    }
    return b.payload;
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
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0)
            fail(systemError(error), true);
    }
    if (!m_socket->setSocketDescriptor(socket.fd))
        return false;
    socket.fd = -1;
    return true;
}

bool RemoteConnection::waitForData()
{
    if (!m_cancel)
        return m_socket->waitForReadyRead(m_callTimeoutMs);
    // In slices, so that a raised flag is seen while the server still works.
    constexpr int Slice = 40;
    const QDeadlineTimer deadline(m_callTimeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                      : QDeadlineTimer(m_callTimeoutMs));
    for (;;) {
        if (m_cancel->load())
            fail(CancelledText, true);
        const int wait = deadline.isForever() ? Slice : int(std::min<qint64>(Slice, deadline.remainingTime()));
        if (m_socket->waitForReadyRead(wait))
            return true;
        if (m_socket->state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
            return false;
    }
}

QByteArray RemoteConnection::call(Action action, const QByteArray& payload)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        fail(QStringLiteral("Not connected to the server"), true);
    if (std::uint64_t(payload.size()) > MaxCallPayload)
        fail(QStringLiteral("The call is too large for one data packet"), false);
    m_socket->write(frame(true, std::uint8_t(action), payload));
    return result(action);
}

QByteArray RemoteConnection::result(Action action)
{
    QByteArray reply = readBlock(action);
    const auto status = Status(std::uint8_t(reply[0]));
    if (status == Status::Ok)
        return reply;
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
    Writer w;
    w.string(provider);
    w.string(commandText);
    writeParams(w, params);
    // A large row set comes in several blocks; each is decoded while the
    // server still encodes the next.
    QByteArray block = call(Action::Open, w.take());
    RowSet rs;
    for (bool first = true;; first = false) {
        bool complete = false;
        try {
            Reader r(block, 1);
            complete = readRowSetBlock(r, &rs, first, rows);
            r.expectEnd();
        } catch (const WireError&) {
            fail(InvalidDataPacket, true);
        }
        if (complete)
            return rs;
        block = result(Action::Open);
    }
}

const std::vector<FieldMeta>& RemoteConnection::layoutOf(const QString& provider, const QString& commandText)
{
    const auto key = std::make_pair(provider, commandText);
    if (const auto known = m_layouts.find(key); known != m_layouts.end())
        return known->second;
    RowSet rs = openProvider(provider, commandText, {});
    if (!rs.rows.empty() || rs.hasDetail)
        throw RemoteError(QStringLiteral("A layout query must select no rows: ") + commandText);
    return m_layouts.emplace(key, std::move(rs.fields)).first->second;
}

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
        if (query > 1)
            throw WireError();
        return query == 1;
    } catch (const WireError&) {
        fail(InvalidDataPacket, true);
    }
}

ApplyResult RemoteConnection::applyUpdates(const QString& provider, int maxErrors, const UpdateBatch& batch)
{
    Writer w(1024);
    w.string(provider);
    w.i32(maxErrors);
    writeBatch(w, batch);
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
        if (t.items.size() != items.size())
            throw WireError();
        return t;
    } catch (const WireError&) {
        fail(InvalidDataPacket, true);
    }
}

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

RemoteConnection::Step RemoteConnection::Step::check(const QString& provider, const QString& sql, std::vector<Value> params)
{
    Step s = statement(provider, sql, std::move(params));
    s.mustFindNothing = true;
    return s;
}

RemoteConnection::Step RemoteConnection::Step::read(const QString& provider, const QString& sql, std::vector<Value> params)
{
    Step s = statement(provider, sql, std::move(params));
    s.returnsRows = true;
    return s;
}

TransactionResult RemoteConnection::applyInTransaction(const std::vector<Step>& steps)
{
    std::vector<TransactionItem> items;
    std::vector<std::vector<int>> rowMaps(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        TransactionItem it;
        it.provider = steps[i].provider;
        if (steps[i].dataSet) {
            it.isBatch = true;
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
    if (t.committed) {
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (steps[i].dataSet)
                steps[i].dataSet->mergeApplied(rowMaps[i], t.items[i].apply);
    }
    return t;
}
