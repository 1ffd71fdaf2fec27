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
// The dedicated user the service runs as; it needs only the capability to
// bind ports below 1024 (211).
inline const QString ServiceUser = QStringLiteral("memberhub");

QString unitFolder();
QString unitPath();

// The unit's text: the service runs `executable -service --dir folder` as
// ServiceUser (with fileGroup as its group when one is set), keeping only the
// capability to bind port 211, with files readable by the owner (and the
// group) only, and with the settings store of the installing run
// (MEMBER_REGISTRY) when one is set.
QString unitText(const QString& executable, const QString& programFolder, const QString& registryPath,
                 const QString& fileGroup = QString());

// What an administrator runs once so that ServiceUser exists and owns the
// program folder and the settings store (printed by INSTALL).
QStringList setupCommands(const QString& programFolder, const QString& registryPath, const QString& fileGroup);

// Throws std::runtime_error with the reason when the file cannot be written
// or removed. Removing a unit that is not there is not an error.
void install(const QString& executable, const QString& programFolder, const QString& fileGroup = QString());
void uninstall();

} // namespace ServiceUnit
