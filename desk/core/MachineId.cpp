/*
 * Derives the machine's identifying text by trying one source after another and stopping at the
 * first that yields something. The result is computed once per process and kept in a static, while
 * the environment override is read on each call. Hashed and random ids share one formatter, so
 * they look like a hardware address.
 */
#include "MachineId.h"

#include "SettingsStore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkInterface>
#include <QUuid>

namespace {

QString asAddressText(const QByteArray& sixBytes)
{
    QStringList parts;
    // quint8 keeps bytes above 127 from turning negative; each is padded to two digits, so bytes
    // 10 and 255 give "0A-FF".
    for (char c : sixBytes)
        parts << QStringLiteral("%1").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char('-'));
}

QByteArray machineIdFile()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray id = f.readAll().trimmed();
            // An empty file counts as absent and the next path is tried.
            if (!id.isEmpty())
                return id;
        }
    }
    return {};
}

QString firstHardwareAddress()
{
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (i.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString hw = i.hardwareAddress();
        if (!hw.isEmpty() && hw != QStringLiteral("00:00:00:00:00:00"))
            return hw.toUpper().replace(QLatin1Char(':'), QLatin1Char('-'));
    }
    return {};
}

QString storedRandomId()
{
    SettingsStore store = SettingsStore::machine();
    const QString name = QStringLiteral("DeskMachineId");
    QString id = store.readString(RegKeys::Kv, name);
    if (id.isEmpty()) {
        // The first six of the UUID's 16 bytes precede its version bits, so all are random. Stored
        // at once, so the next start reads the same id.
        id = asAddressText(QUuid::createUuid().toRfc4122().left(6));
        store.writeString(RegKeys::Kv, name, id);
    }
    return id;
}

} // namespace

QString getNetMac()
{
    const QString forced = qEnvironmentVariable("MEMBER_NETMAC");
    if (!forced.isEmpty())
        return forced.left(50);
    static const QString id = [] {
        const QByteArray machine = machineIdFile();
        if (!machine.isEmpty()) {
            // Hashed: the machine id itself is meant to stay on the machine.
            const QByteArray h = QCryptographicHash::hash("memberdesk-netmac:" + machine, QCryptographicHash::Sha256);
            // Six of the digest's 32 bytes give 17 characters, within the limit of 50.
            return asAddressText(h.left(6));
        }
        const QString hw = firstHardwareAddress();
        if (!hw.isEmpty())
            return hw;
        try {
            return storedRandomId();
        } catch (const std::exception&) {
            // Returned rather than thrown, so the static is set and this text stays until the
            // process ends.
            return QStringLiteral("00-00-00-00-00-00");
        }
    }();
    return id;
}
