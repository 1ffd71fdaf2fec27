#include "ServiceUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace {

// One argument of ExecStart / one Environment assignment, double-quoted with
// systemd's escapes; '%' is doubled so no specifier expands.
QString quoted(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        if (c == u'%')
            out += u'%';
        if (c == u'\n' || c == u'\r')
            throw std::runtime_error("A path for the service unit holds a line break");
        out += c;
    }
    out += u'"';
    return out;
}

// A path setting (WorkingDirectory=) takes the text as it stands, without
// quotes; only specifiers are escaped.
QString plainPath(const QString& text)
{
    if (text.contains(u'\n') || text.contains(u'\r'))
        throw std::runtime_error("A path for the service unit holds a line break");
    QString out = text;
    out.replace(u'%', QStringLiteral("%%"));
    return out;
}

} // namespace

QString ServiceUnit::unitFolder()
{
    const QString dir = qEnvironmentVariable("MEMBER_SYSTEMD_DIR");
    return dir.isEmpty() ? QStringLiteral("/etc/systemd/system") : dir;
}

QString ServiceUnit::unitPath()
{
    return QDir(unitFolder()).filePath(ServiceName + QStringLiteral(".service"));
}

QString ServiceUnit::unitText(const QString& executable, const QString& programFolder, const QString& registryPath)
{
    QString t;
    t += QStringLiteral("[Unit]\n");
    t += QStringLiteral("Description=") + DisplayName + u'\n';
    t += QStringLiteral("After=network.target\n\n");
    t += QStringLiteral("[Service]\n");
    t += QStringLiteral("Type=simple\n");
    t += QStringLiteral("ExecStart=") + quoted(executable) + u' ' + ServiceSwitch + QStringLiteral(" --dir ")
        + quoted(programFolder) + u'\n';
    t += QStringLiteral("WorkingDirectory=") + plainPath(programFolder) + u'\n';
    if (!registryPath.isEmpty())
        t += QStringLiteral("Environment=") + quoted(QStringLiteral("MEMBER_REGISTRY=") + registryPath) + u'\n';
    t += QStringLiteral("KillSignal=SIGTERM\n");
    t += QStringLiteral("Restart=on-failure\n\n");
    t += QStringLiteral("[Install]\n");
    t += QStringLiteral("WantedBy=multi-user.target\n");
    return t;
}

void ServiceUnit::install(const QString& executable, const QString& programFolder)
{
    const QString registry = qEnvironmentVariable("MEMBER_REGISTRY");
    const QString text = unitText(executable, programFolder,
                                  registry.isEmpty() ? QString() : QFileInfo(registry).absoluteFilePath());
    QSaveFile f(unitPath());
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(unitPath(), f.errorString()).toStdString());
}

void ServiceUnit::uninstall()
{
    QFile f(unitPath());
    if (f.exists() && !f.remove())
        throw std::runtime_error(QStringLiteral("Cannot remove %1: %2").arg(unitPath(), f.errorString()).toStdString());
}
