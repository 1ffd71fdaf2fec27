/*
 * Turns the argument list into independent flags. Unknown arguments are ignored, and contradictory
 * switches are all recorded, so the caller's order of tests decides which one counts.
 */
#include "HubCommandLine.h"

#include "ProgramFolder.h"

namespace {

// "/Install", "-INSTALL", "--install" -> "INSTALL"; anything else -> "".
QString switchName(const QString& arg)
{
    QString s = arg;
    // The double dash must be tested first; otherwise "--install" would lose one dash and become
    // "-INSTALL", which matches nothing.
    if (s.startsWith(QLatin1String("--")))
        s.remove(0, 2);
    else if (s.startsWith(u'-') || s.startsWith(u'/'))
        s.remove(0, 1);
    else
        return QString();
    return s.toUpper();
}

} // namespace

HubCommandLine HubCommandLine::parse(const QStringList& arguments)
{
    HubCommandLine c;
    // The folder option goes first because its value may look like a switch: a folder "/install"
    // would read as INSTALL.
    for (const QString& arg : ProgramFolder::withoutDirOption(arguments)) {
        const QString name = switchName(arg);
        // SILENT is also accepted without a switch character, as it often follows INSTALL bare.
        if (name == QLatin1String("SILENT") || arg.compare(QLatin1String("SILENT"), Qt::CaseInsensitive) == 0)
            c.silent = true;
        else if (name == QLatin1String("INSTALL"))
            c.install = true;
        else if (name == QLatin1String("UNINSTALL"))
            c.uninstall = true;
        else if (name == QLatin1String("REGSERVER"))
            c.regServer = true;
        else if (name == QLatin1String("UNREGSERVER"))
            c.unregServer = true;
        else if (name == QLatin1String("SERVICE"))
            c.service = true;
        else if (name == QLatin1String("SHOWKEY"))
            c.showKey = true;
    }
    return c;
}
