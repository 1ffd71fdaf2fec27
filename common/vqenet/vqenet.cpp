/*
 * Sends one request line to the address service over a new TCP connection and reads one answer
 * line back. One deadline covers connecting, writing and reading, and a failure on the way ends as
 * an empty result instead of an error. An address in the answer is checked before the caller gets
 * it. The calls share just the default time bound, an atomic, so threads may read and set it at
 * the same time.
 */
#include "vqenet.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>

#include <atomic>

namespace {

constexpr qint64 MaxLine = 4096;
constexpr int MaxHostLength = 255;

std::atomic<qint64> g_timeoutMs{5000};

QByteArray field(const QString& text)
{
    // A space becomes %20 and a line break %0A, so no text can split a field or end the request
    // early.
    return text.toUtf8().toPercentEncoding();
}

QByteArray request(const char* verb, const QString& company, const QString& account, const QString& password)
{
    return QByteArray("VQE1 ") + verb + ' ' + field(company) + ' ' + field(account) + ' ' + field(password) + '\n';
}

int remaining(const QDeadlineTimer& deadline)
{
    // The socket takes a wait of -1 as no time limit, so the least value passed on is 0.
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

// One request, one answer line (without its line end), or nullopt when the
// service cannot be reached or does not answer a whole line in time.
std::optional<QByteArray> exchange(const VqeService& service, const QByteArray& line)
{
    if (service.host.isEmpty() || service.port == 0)
        return std::nullopt;
    const QDeadlineTimer deadline(std::max<qint64>(1, service.timeout.count()));
    QTcpSocket socket;
    socket.connectToHost(service.host, service.port);
    if (!socket.waitForConnected(remaining(deadline)))
        return std::nullopt;
    socket.write(line);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(remaining(deadline)))
            return std::nullopt;
    // The answer may arrive in pieces, so waiting goes on until a line end is buffered. It is
    // given up when more than 4096 bytes hold none, the deadline passes or the connection closes.
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > MaxLine || !socket.waitForReadyRead(remaining(deadline)))
            return std::nullopt;
    }
    QByteArray answer = socket.readLine(MaxLine + 1);
    socket.abort();
    // A line over the limit comes back cut, without its line end, and is refused here.
    if (!answer.endsWith('\n'))
        return std::nullopt;
    answer.chop(1);
    if (answer.endsWith('\r'))
        answer.chop(1);
    return answer;
}

// The address is handed to a TCP connect as its host: only a literal address
// or something shaped like a host name gets through.
QString usableHost(const QByteArray& encoded)
{
    const QString host = QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
    if (host.isEmpty() || host.size() > MaxHostLength)
        return QString();
    // Literal addresses are let through first because the colons of IPv6 would fail the character
    // check below.
    if (!QHostAddress(host).isNull())
        return host;
    for (QChar c : host) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!ok)
            return QString();
    }
    return host;
}

} // namespace

std::optional<VqeService> vqeparseService(const QString& hostPort)
{
    const QString text = hostPort.trimmed();
    QString host;
    QString port;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        // In "[::1]:8211" the bracket closes at index 4, so the host is "::1" and the port starts
        // at index 6.
        if (close < 0 || text.mid(close + 1, 1) != QLatin1String(":"))
            return std::nullopt;
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else {
        const int colon = text.lastIndexOf(QLatin1Char(':'));
        // Without brackets a second colon is refused: in an IPv6 address the start of the port
        // would be ambiguous.
        if (colon < 0 || text.indexOf(QLatin1Char(':')) != colon)
            return std::nullopt;
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    bool ok = false;
    const uint number = port.toUInt(&ok);
    if (host.isEmpty() || !ok || number == 0 || number > 65535)
        return std::nullopt;
    // The time bound is copied now; a later vqesetTimeout does not reach this object.
    return VqeService{host, quint16(number), vqetimeout()};
}

void vqesetTimeout(std::chrono::milliseconds bound)
{
    g_timeoutMs = std::max<qint64>(1, bound.count());
}

std::chrono::milliseconds vqetimeout()
{
    return std::chrono::milliseconds(g_timeoutMs.load());
}

void vqerefreshIP(const VqeService& service, const QString& company, const QString& account, const QString& password)
{
    // The answer is dropped, but the caller still waits for it.
    exchange(service, request("REFRESH", company, account, password));
}

QString vqegetIP(const VqeService& service, const QString& company, const QString& account, const QString& password)
{
    const auto answer = exchange(service, request("GET", company, account, password));
    if (!answer || !answer->startsWith("OK "))
        return QString();
    return usableHost(answer->mid(3));
}
