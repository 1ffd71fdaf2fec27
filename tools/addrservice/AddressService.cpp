/*
 * Answers refresh and get requests over TCP from an in-memory table of accounts. Each accepted
 * socket goes from acceptConnections to serve, which waits for one complete line, passes it to
 * answer, writes the result and closes. The wire parsing in answer sits on top of refresh and get,
 * which share the table and compare salted password hashes. Everything runs through signals on the
 * owning thread's event loop, so the table and the connection counter have no lock.
 */
#include "AddressService.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <openssl/crypto.h>
#include <stdexcept>

namespace {

constexpr qint64 MaxLine = 4096;

QString text(const QByteArray& encoded)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
}

// Password hashes compared in constant time (the sizes are not secret).
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), std::size_t(a.size())) == 0;
}

} // namespace

AddressService::AddressService(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    // Sized before the fill, because fillRange writes in place and counts 32-bit words: 16 bytes
    // are four of them. The salt lives as long as the object, so hashes from two instances do not
    // match.
    m_salt.resize(16);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_salt.data()), m_salt.size() / 4);
    connect(m_server, &QTcpServer::newConnection, this, &AddressService::acceptConnections);
}

AddressService::~AddressService() = default;

void AddressService::listen(const QHostAddress& host, quint16 port)
{
    if (!m_server->listen(host, port))
        throw std::runtime_error(QStringLiteral("cannot listen on %1:%2: %3")
                                     .arg(host.toString()).arg(port).arg(m_server->errorString())
                                     .toStdString());
}

QHostAddress AddressService::address() const
{
    return m_server->serverAddress();
}

quint16 AddressService::port() const
{
    return m_server->serverPort();
}

// Company "ab" with account "c" gives "2:abc", while "a" with "bc" gives "1:abc", so the two stay
// apart.
QString AddressService::accountKey(const QString& company, const QString& account)
{
    // A separator that no percent-decoded request can smuggle into a key
    // boundary: the key is length-prefixed.
    return QString::number(company.size()) + QLatin1Char(':') + company + account;
}

QByteArray AddressService::passwordHash(const QString& password) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(m_salt);
    hash.addData(password.toUtf8());
    return hash.result();
}

bool AddressService::refresh(const QString& company, const QString& account, const QString& password,
                             const QString& address)
{
    const QString key = accountKey(company, account);
    const QByteArray hash = passwordHash(password);
    auto it = m_accounts.find(key);
    if (it == m_accounts.end()) {
        m_accounts.insert(key, Account{hash, address});
        return true;
    }
    if (!sameBytes(it->passwordHash, hash))
        return false;
    it->address = address;
    return true;
}

QString AddressService::get(const QString& company, const QString& account, const QString& password) const
{
    const auto it = m_accounts.constFind(accountKey(company, account));
    // An unknown account and a wrong password give the same empty result, which answer turns into
    // "NO".
    if (it == m_accounts.constEnd() || !sameBytes(it->passwordHash, passwordHash(password)))
        return QString();
    return it->address;
}

QString AddressService::addressText(const QHostAddress& peer)
{
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : peer.toString();
}

QByteArray AddressService::answer(const QByteArray& line, const QHostAddress& peer)
{
    // Split before decoding, so an encoded space (%20) inside a text does not add a field.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 5 || parts[0] != "VQE1")
        return "ERR";
    const QString company = text(parts[2]);
    const QString account = text(parts[3]);
    const QString password = text(parts[4]);
    if (parts[1] == "REFRESH")
        return refresh(company, account, password, addressText(peer)) ? "OK" : "NO";
    if (parts[1] == "GET") {
        const QString address = get(company, account, password);
        // Encoding keeps the address one field: "::1" is sent as "%3A%3A1", while a dotted IPv4
        // address is unchanged.
        return address.isEmpty() ? QByteArray("NO") : "OK " + address.toUtf8().toPercentEncoding();
    }
    return "ERR";
}

void AddressService::acceptConnections()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // A refused socket never reaches serve, so it does not touch the counter.
        if (m_openConnections >= m_maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void AddressService::serve(QTcpSocket* socket)
{
    // Counted by the socket's lifetime, however the connection ends.
    ++m_openConnections;
    connect(socket, &QObject::destroyed, this, [this] { --m_openConnections; });
    const auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };

    // Incoming data does not restart this single-shot timer, so the bound covers the whole
    // connection. As the socket's child it goes away with it.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, drop);
    idle->start(m_idle);

    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, drop] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return; // answered already
        if (!socket->canReadLine()) {
            // A partial line stays buffered for the next readyRead: 4096 bytes still wait, 4097
            // are dropped.
            if (socket->bytesAvailable() > MaxLine)
                drop();
            return;
        }
        // The extra byte leaves room for the line end. A longer line that arrived complete is cut
        // here, lacks its '\n' and is dropped below.
        QByteArray line = socket->readLine(MaxLine + 1);
        socket->readAll(); // one request per connection
        if (!line.endsWith('\n')) {
            drop();
            return;
        }
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        socket->write(answer(line, socket->peerAddress()) + '\n');
        // Closes only after the buffered answer has been written, unlike abort, which would
        // discard it.
        socket->disconnectFromHost();
    });
}
