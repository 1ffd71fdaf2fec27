#pragma once
// The service "SocketServer" as a systemd unit: INSTALL writes
// "<unit folder>/SocketServer.service", UNINSTALL removes it. The unit folder
// is /etc/systemd/system unless MEMBER_SYSTEMD_DIR names another.
#include <QString>
#include <QStringList>

namespace ServiceUnit {

inline const QString ServiceName = QStringLiteral("SocketServer");
inline const QString DisplayName = QStringLiteral("Stelcor Socket Server");
// The switch the unit starts the program with.
inline const QString ServiceSwitch = QStringLiteral("-service");

QString unitFolder();
QString unitPath();

// The unit's text: the service runs `executable -service --dir folder`, with
// the settings store of the installing run (MEMBER_REGISTRY) when one is set.
QString unitText(const QString& executable, const QString& programFolder, const QString& registryPath);

// Throws std::runtime_error with the reason when the file cannot be written
// or removed. Removing a unit that is not there is not an error.
void install(const QString& executable, const QString& programFolder);
void uninstall();

} // namespace ServiceUnit
