/*
 * Builds the text of a systemd unit, writes or removes the unit file, and lists the commands an
 * administrator runs afterwards. install() has unitText() assemble the whole text before it
 * touches the file, so a value that is refused there leaves an existing unit alone. Quoting
 * differs by destination: the unit's quoted arguments, its plain paths and the shell commands each
 * have their own helper.
 */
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
    // For example, /srv/a"b%c becomes "/srv/a\"b%%c" with the outer quotes included.
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        if (c == u'%')
            out += u'%';
        // A line break would end the setting and turn the rest of the path into a line of its own.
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

// A word for a shell command line.
QString shellQuoted(QString text)
{
    // Inside single quotes the shell has no escape for the quote itself, so each one closes the
    // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    text.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + text + u'\'';
}

} // namespace

QString ServiceUnit::unitFolder()
{
    // Read at each call, so writing and removing need the same environment to reach the same file.
    const QString dir = qEnvironmentVariable("MEMBER_SYSTEMD_DIR");
    return dir.isEmpty() ? QStringLiteral("/etc/systemd/system") : dir;
}

QString ServiceUnit::unitPath()
{
    return QDir(unitFolder()).filePath(ServiceName + QStringLiteral(".service"));
}

QString ServiceUnit::unitText(const QString& executable, const QString& programFolder, const QString& registryPath,
                             const QString& fileGroup)
{
    // The group name goes unquoted into the unit and into the setup commands, where a space or a
    // line break would split it.
    if (fileGroup.contains(u'\n') || fileGroup.contains(u'\r') || fileGroup.contains(u' '))
        throw std::runtime_error("The file group for the service unit is not a group name");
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
    // A dedicated user, not root: the only privilege left is binding port 211.
    t += QStringLiteral("User=") + ServiceUser + u'\n';
    if (!fileGroup.isEmpty())
        t += QStringLiteral("Group=") + plainPath(fileGroup) + u'\n';
    // Without a group, new files are closed to everyone but the owner: mode 0666 ends as 0600.
    // With a group, 0027 leaves it read access, and 0666 ends as 0640.
    t += QStringLiteral("UMask=") + (fileGroup.isEmpty() ? QStringLiteral("0077") : QStringLiteral("0027")) + u'\n';
    // An ordinary user's process starts without capabilities; the ambient set passes this one on,
    // and it still works under NoNewPrivileges.
    t += QStringLiteral("AmbientCapabilities=CAP_NET_BIND_SERVICE\n");
    t += QStringLiteral("CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n");
    t += QStringLiteral("NoNewPrivileges=yes\n");
    t += QStringLiteral("KillSignal=SIGTERM\n");
    // A clean exit is final; only a failure makes systemd start the program again.
    t += QStringLiteral("Restart=on-failure\n\n");
    t += QStringLiteral("[Install]\n");
    t += QStringLiteral("WantedBy=multi-user.target\n");
    return t;
}

QStringList ServiceUnit::setupCommands(const QString& programFolder, const QString& registryPath,
                                       const QString& fileGroup)
{
    QStringList c;
    // The order matters: the user must exist before usermod and chown name it, and systemd must
    // reload before it can enable the new unit.
    c << QStringLiteral("useradd --system --user-group --no-create-home --shell /usr/sbin/nologin %1").arg(ServiceUser);
    if (!fileGroup.isEmpty())
        c << QStringLiteral("usermod -a -G %1 %2").arg(fileGroup, ServiceUser);
    // Gives memberhub:memberhub without a file group, since --user-group creates a group of that
    // name, and memberhub:office for a group called office.
    const QString owner = ServiceUser + u':' + (fileGroup.isEmpty() ? ServiceUser : fileGroup);
    c << QStringLiteral("chown -R %1 %2").arg(owner, shellQuoted(programFolder));
    if (!registryPath.isEmpty())
        c << QStringLiteral("chown %1 %2").arg(owner, shellQuoted(registryPath));
    c << QStringLiteral("systemctl daemon-reload");
    c << QStringLiteral("systemctl enable --now %1").arg(ServiceName);
    return c;
}

void ServiceUnit::install(const QString& executable, const QString& programFolder, const QString& fileGroup)
{
    const QString registry = qEnvironmentVariable("MEMBER_REGISTRY");
    // The service runs in the program folder, not in the installer's directory, so a relative
    // settings path is made absolute here.
    const QString text = unitText(executable, programFolder,
                                  registry.isEmpty() ? QString() : QFileInfo(registry).absoluteFilePath(), fileGroup);
    QSaveFile f(unitPath());
    // QSaveFile replaces the target only at commit(), so a failed write leaves the earlier unit
    // file complete.
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(unitPath(), f.errorString()).toStdString());
}

void ServiceUnit::uninstall()
{
    QFile f(unitPath());
    if (f.exists() && !f.remove())
        throw std::runtime_error(QStringLiteral("Cannot remove %1: %2").arg(unitPath(), f.errorString()).toStdString());
}
