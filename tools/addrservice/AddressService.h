#pragma once
// The address service: a server whose address changes registers it with a
// refresh under (company, account, password); a get with the same three texts
// answers the address the refresh came from (the caller's address as this
// service sees it, so the public one behind a router). State is in memory.
//
// The first refresh of an account fixes its password: a later refresh with
// another password is refused and the registration stays as it was. Texts
// compare exactly (case-sensitive). Passwords are kept only as salted SHA-256.
//
// Wire: one request line per connection, answered and closed; see vqenet.h
// for the lines. A connection that sends more than 4096 bytes without a line
// end, or stays silent past the idle bound, is dropped.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>

class QTcpServer;
class QTcpSocket;

class AddressService : public QObject {
    Q_OBJECT
public:
    explicit AddressService(QObject* parent = nullptr);
    ~AddressService() override;

    // Starts listening; port 0 takes a free port (see port()). Throws
    // std::runtime_error naming the address when it cannot be bound.
    void listen(const QHostAddress& host, quint16 port);
    QHostAddress address() const;
    quint16 port() const;

    void setIdleTimeout(std::chrono::milliseconds bound) { m_idle = bound; }
    void setMaxConnections(int count) { m_maxConnections = count; }

    // The service's rules, apart from the wire.
    // False when the account exists with another password (nothing changes).
    bool refresh(const QString& company, const QString& account, const QString& password, const QString& address);
    // "" for an unknown account or a wrong password.
    QString get(const QString& company, const QString& account, const QString& password) const;
    int accountCount() const { return int(m_accounts.size()); }

    // One request line (without its line end) from `peer` → the answer line
    // (without its line end).
    QByteArray answer(const QByteArray& line, const QHostAddress& peer);

    // "1.2.3.4" for an IPv4 peer also when it reached an IPv6 socket.
    static QString addressText(const QHostAddress& peer);

private:
    struct Account {
        QByteArray passwordHash;
        QString address;
    };
    void acceptConnections();
    void serve(QTcpSocket* socket);
    QByteArray passwordHash(const QString& password) const;
    static QString accountKey(const QString& company, const QString& account);

    QTcpServer* m_server;
    QByteArray m_salt;
    QHash<QString, Account> m_accounts;
    std::chrono::milliseconds m_idle{10000};
    int m_maxConnections = 256;
    int m_openConnections = 0;
};
