#pragma once
// The server's side of the connection settings key (HKLM SOFTWARE\Kelta\Net):
// the address-service account it registers under, and the headquarters
// account of the (switched-off) branch transfer.
#include <QString>

namespace NetValueNames {
inline const QString ServerFBServer = QStringLiteral("ServerFBServer");
inline const QString ServerFBPWD = QStringLiteral("ServerFBPWD");
inline const QString ServerFBCompany = QStringLiteral("ServerFBCompany");
inline const QString LSServer = QStringLiteral("LSServer");
inline const QString LSPWD = QStringLiteral("LSPWD");
inline const QString LSCompany = QStringLiteral("LSCompany");
}

// A string value of the key; empty when missing.
QString ReadNetValue(const QString& name);
// Writes a string value (the key is created when missing). Throws when the
// store cannot be written.
void WriteNetValue(const QString& name, const QString& text);

// The address-service account of this server.
struct ServerAccount {
    QString account;   // ServerFBServer
    QString password;  // ServerFBPWD, stored protected
    QString company;   // ServerFBCompany

    bool isComplete() const { return !account.isEmpty() && !password.isEmpty() && !company.isEmpty(); }
    bool operator==(const ServerAccount&) const = default;
};

// The saved account. A protected password that cannot be opened (key file of
// another machine, damaged value) reads as empty and the failure is logged,
// so the registration simply does not run.
ServerAccount readServerAccount();
// Stores the three values, the password protected. Throws when the store
// cannot be written.
void writeServerAccount(const ServerAccount& a);
// Writes "" to the server's three values and to the headquarters account
// (LSServer, LSPWD, LSCompany): all six values stay present and empty.
void clearServerAccounts();

// The address the address service gives for these three texts (blocks until
// the service answers or the call's time bound runs out).
QString LookupServerAddress(const QString& company, const QString& account, const QString& password);
