#include "Autostart.h"

#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace {

const QString TormValue = QStringLiteral("TORM");

// One argument of an Exec line: quoted, with the desktop-entry escapes.
QString execArgument(const QString& arg)
{
    QString inner;
    for (QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            inner += u'\\';
        if (c == u'%')
            inner += u'%';
        if (c == u'\n' || c == u'\r')
            throw std::runtime_error("A path for the autostart entry holds a line break");
        inner += c;
    }
    QString out = u'"' + inner + u'"';
    // The string value of the entry escapes backslashes once more.
    out.replace(u'\\', QStringLiteral("\\\\"));
    return out;
}

} // namespace

QString Autostart::desktopEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/memberhub.desktop");
}

QString Autostart::desktopEntryText(const QString& executable, const QString& programFolder,
                                    const QString& registryPath)
{
    // The program must find the settings store it was configured with (its
    // connection key and ports), so the store travels on the command line
    // through env, as the service unit carries it in its environment.
    QString exec;
    if (!registryPath.isEmpty())
        exec = QStringLiteral("env ") + execArgument(QStringLiteral("MEMBER_REGISTRY=") + registryPath) + u' ';
    exec += execArgument(executable) + QStringLiteral(" --dir ") + execArgument(programFolder);
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=系统服务器\nExec=%1\nX-GNOME-Autostart-enabled=true\n")
        .arg(exec);
}

void Autostart::setEnabled(bool on, const QString& executable, const QString& programFolder)
{
    SettingsStore store = SettingsStore::machine();
    store.writeString(RegKeys::Run, TormValue, on ? QDir::toNativeSeparators(executable) : QString());
    const QString entry = desktopEntryPath();
    if (!on) {
        if (QFile::exists(entry) && !QFile::remove(entry))
            throw std::runtime_error(QStringLiteral("Cannot remove %1").arg(entry).toStdString());
        return;
    }
    QDir().mkpath(QFileInfo(entry).absolutePath());
    const QString registry = qEnvironmentVariable("MEMBER_REGISTRY");
    const QString text = desktopEntryText(executable, programFolder,
                                          registry.isEmpty() ? QString() : QFileInfo(registry).absoluteFilePath());
    QSaveFile f(entry);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(entry, f.errorString()).toStdString());
}
