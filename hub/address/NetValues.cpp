/*
 * Moves the address-service account between the store and callers. Each call opens
 * SettingsStore::machine() anew, so nothing is cached here and a read reflects what the store
 * holds at that moment. The password takes the protected read and write path, the other texts the
 * plain one.
 */
#include "NetValues.h"

#include "ErrorLog.h"
#include "SettingsStore.h"
#include "vqenet.h"

#include <exception>

QString ReadNetValue(const QString& name)
{
    return SettingsStore::machine().readString(RegKeys::Net, name);
}

void WriteNetValue(const QString& name, const QString& text)
{
    SettingsStore::machine().writeString(RegKeys::Net, name, text);
}

ServerAccount readServerAccount()
{
    const SettingsStore store = SettingsStore::machine();
    ServerAccount a;
    a.account = store.readString(RegKeys::Net, NetValueNames::ServerFBServer);
    a.company = store.readString(RegKeys::Net, NetValueNames::ServerFBCompany);
    try {
        // Only this read is inside the try, after account and company are already filled. When it
        // throws, those two are still returned and the empty password makes isComplete() false,
        // which VQEApp::start refuses.
        a.password = store.readProtected(RegKeys::Net, NetValueNames::ServerFBPWD);
    } catch (const std::exception& e) {
        ErrorLog::errorLog(QStringLiteral("FDServer"))
            .write(QStringLiteral("ServerFBPWD: ") + QString::fromUtf8(e.what()));
    }
    return a;
}

void writeServerAccount(const ServerAccount& a)
{
    SettingsStore store = SettingsStore::machine();
    store.writeString(RegKeys::Net, NetValueNames::ServerFBServer, a.account);
    store.writeProtected(RegKeys::Net, NetValueNames::ServerFBPWD, a.password);
    store.writeString(RegKeys::Net, NetValueNames::ServerFBCompany, a.company);
}

void clearServerAccounts()
{
    SettingsStore store = SettingsStore::machine();
    for (const QString& name : {NetValueNames::ServerFBServer, NetValueNames::ServerFBPWD, NetValueNames::ServerFBCompany,
                                NetValueNames::LSServer, NetValueNames::LSPWD, NetValueNames::LSCompany})
        store.writeString(RegKeys::Net, name, QString());
}

QString LookupServerAddress(const QString& company, const QString& account, const QString& password)
{
    return vqegetIP(company, account, password);
}
