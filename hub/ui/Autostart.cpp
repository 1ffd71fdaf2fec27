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

QString Autostart::desktopEntryText(const QString& executable, const QString& programFolder)
{
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=系统服务器\nExec=%1 --dir %2\nX-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(executable), execArgument(programFolder));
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
    QSaveFile f(entry);
    if (!f.open(QIODevice::WriteOnly) || f.write(desktopEntryText(executable, programFolder).toUtf8()) < 0 || !f.commit())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(entry, f.errorString()).toStdString());
}
