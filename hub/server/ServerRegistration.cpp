/*
 * Keeps the server class's registration and the connection key in the machine settings store.
 * Registering writes the class and ProgID entries, which point at each other, and the Sockets flag
 * that is later read back to decide whether socket clients are served. The key is independent of
 * this: unregistering leaves it in place.
 */
#include "ServerRegistration.h"

#include "AppInfo.h"
#include "SettingsStore.h"
#include "WireCodec.h"

namespace {
QString classKey() { return QStringLiteral("HKCR\\CLSID\\") + HubInfo::ClassId; }
QString progIdKey() { return QStringLiteral("HKCR\\") + HubInfo::ProgId; }
const QString DefaultValue = QStringLiteral("Default");
const QString& KeyValue = RegKeys::ServerKeyValue;
} // namespace

void registerServerClass(bool reg)
{
    SettingsStore store = SettingsStore::machine();
    if (reg) {
        store.writeString(classKey(), DefaultValue, QStringLiteral("FDServer Object"));
        store.writeString(classKey() + QStringLiteral("\\ProgID"), DefaultValue, HubInfo::ProgId);
        store.writeString(classKey() + QStringLiteral("\\TypeLib"), DefaultValue, QStringLiteral("RuvServer"));
        store.writeString(progIdKey() + QStringLiteral("\\Clsid"), DefaultValue, HubInfo::ClassId);
        store.writeString(classKey(), QStringLiteral("Sockets"), QStringLiteral("1"));
        store.writeString(classKey(), QStringLiteral("Web"), QStringLiteral("1"));
    } else {
        store.deleteValue(classKey(), QStringLiteral("Sockets"));
        store.deleteValue(classKey(), QStringLiteral("Web"));
        store.deleteKey(classKey());
        store.deleteKey(progIdKey());
    }
}

bool serverClassAllowsSockets()
{
    // Only the exact text "1" allows sockets; "0" or "true" does not.
    return SettingsStore::machine().readString(classKey(), QStringLiteral("Sockets")) == QLatin1String("1");
}

QByteArray ensureConnectionKey()
{
    SettingsStore store = SettingsStore::machine();
    QString key = store.readProtected(RegKeys::SocketServer, KeyValue);
    // A key is made only when none is read; otherwise the stored one is returned, so clients
    // holding it still match.
    if (key.isEmpty()) {
        // 32 random bytes become 64 hex characters, and that text, not the raw bytes, is the key.
        key = QString::fromLatin1(Wire::randomBytes(32).toHex());
        store.writeProtected(RegKeys::SocketServer, KeyValue, key);
    }
    return key.toUtf8();
}
