// Kept apart from the client so that a program using only explicit services
// does not pull in the settings store.
#include "vqenet.h"

#include "SettingsStore.h"

#include <exception>

std::optional<VqeService> vqeconfiguredService()
{
    try {
        const QString value = SettingsStore::machine().readString(RegKeys::Net, QString::fromLatin1(VqeServiceValue));
        return vqeparseService(value.trimmed().isEmpty() ? QString::fromLatin1(VqeDefaultAddress) : value);
    } catch (const std::exception&) {
        // An unreadable store is treated like an unreachable service: the
        // caller's connection attempt fails and is reported there.
        return std::nullopt;
    }
}

void vqerefreshIP(const QString& company, const QString& account, const QString& password)
{
    if (const auto service = vqeconfiguredService())
        vqerefreshIP(*service, company, account, password);
}

QString vqegetIP(const QString& company, const QString& account, const QString& password)
{
    const auto service = vqeconfiguredService();
    return service ? vqegetIP(*service, company, account, password) : QString();
}
