#pragma once
// Client of the address service: a server whose address changes registers it
// under (company, account, password); clients ask for the address registered
// under the same three texts.
//
// Every call blocks its caller until the service answers or the time bound
// (5 s by default, for connect, send and answer together) runs out; it may be
// called from any thread (its socket lives and dies inside the call, no event
// loop needed). Nothing here throws and nothing reports failure: an
// unreachable, slow or refusing service makes vqerefreshIP do nothing and
// vqegetIP return "", and the caller's following connection attempt fails as
// any failed connection does. Only a host *name* as the service address may
// wait longer than the bound, for the system's name lookup.
//
// Where the service is: the settings store, key RegKeys::Net
// ("HKLM\SOFTWARE\Kelta\Net"), value "AddrService" = "host:port" (an IPv6
// host in brackets, "[::1]:8211"); missing or empty means 127.0.0.1:8211,
// where the tools/addrservice program listens by default. A value that cannot
// be parsed means no service.
//
// Wire (one request per connection, texts UTF-8 and percent-encoded so that
// a field holds no space or line break; lines end with "\n", at most 4096
// bytes):
//   -> VQE1 REFRESH <company> <account> <password>
//   <- OK                      registered (the caller's address as the
//                              service sees it)
//   -> VQE1 GET <company> <account> <password>
//   <- OK <address>            the address registered for those three texts
//   <- NO                      unknown account, wrong password, or a refresh
//                              for an account registered with another password
//   <- ERR                     malformed request
// The service closes the connection after its answer.
#include <QString>

#include <chrono>
#include <optional>

struct VqeService {
    QString host;
    quint16 port = 0;
    std::chrono::milliseconds timeout{5000};
};

inline constexpr quint16 VqeDefaultPort = 8211;
inline constexpr auto VqeDefaultAddress = "127.0.0.1:8211";
inline constexpr auto VqeServiceValue = "AddrService";

// "host:port" / "[v6]:port" → service with the current default time bound;
// nullopt for anything else (no port, port 0, junk).
std::optional<VqeService> vqeparseService(const QString& hostPort);
// The service the settings store names (see above); nullopt when its value
// cannot be parsed or the store cannot be read.
std::optional<VqeService> vqeconfiguredService();

// Time bound of the calls without an explicit service (default 5 s).
void vqesetTimeout(std::chrono::milliseconds bound);
std::chrono::milliseconds vqetimeout();

// The calls of the programs: service from the settings store.
void vqerefreshIP(const QString& company, const QString& account, const QString& password);
QString vqegetIP(const QString& company, const QString& account, const QString& password);

// The same against an explicit service (tests, tools).
void vqerefreshIP(const VqeService& service, const QString& company, const QString& account, const QString& password);
QString vqegetIP(const VqeService& service, const QString& company, const QString& account, const QString& password);
