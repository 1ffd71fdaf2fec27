#pragma once
// "随系统启动": the value TORM under RegKeys::Run holds the program's path
// while it is ticked and is emptied when it is unticked; the desktop session
// starts the program through an XDG autostart entry
// (<config>/autostart/memberhub.desktop), removed when unticked.
#include <QString>

namespace Autostart {

QString desktopEntryPath();
// registryPath: the settings store the program runs with (MEMBER_REGISTRY),
// empty for the default store.
QString desktopEntryText(const QString& executable, const QString& programFolder, const QString& registryPath);
// Throws std::runtime_error when a file cannot be written.
void setEnabled(bool on, const QString& executable, const QString& programFolder);

} // namespace Autostart
