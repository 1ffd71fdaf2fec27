/*
 * Keeps one folder for the whole process, guarded by a mutex, and builds paths under it. Until
 * initFromArguments() or set() has run, path() gives the current directory.
 */
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace {
QMutex g_mutex;
QString g_folder;
}

// The first --dir that has a value wins; a "--dir" at the very end is ignored.
void ProgramFolder::initFromArguments(const QStringList& args)
{
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dir") && i + 1 < args.size()) {
            set(args[i + 1]);
            return;
        }
        if (args[i].startsWith(QLatin1String("--dir="))) {
            set(args[i].mid(6));
            return;
        }
    }
    // applicationDirPath() needs an application object; before one exists, the folder is taken
    // from the first argument.
    if (QCoreApplication::instance())
        set(QCoreApplication::applicationDirPath());
    else if (!args.isEmpty())
        set(QFileInfo(args.first()).absolutePath());
}

void ProgramFolder::set(const QString& folder)
{
    QMutexLocker lock(&g_mutex);
    QString f = QDir(folder).absolutePath();
    while (f.size() > 1 && f.endsWith(u'/'))
        f.chop(1);
    g_folder = f;
}

QString ProgramFolder::path()
{
    QMutexLocker lock(&g_mutex);
    if (g_folder.isEmpty())
        return QDir::currentPath();
    return g_folder;
}

QString ProgramFolder::file(const QString& relative)
{
    QString rel = relative;
    rel.replace(u'\\', u'/');
    while (rel.startsWith(u'/'))
        rel.remove(0, 1);
    return path() + u'/' + rel;
}

// Drops the option wherever it stands, each time together with its value.
QStringList ProgramFolder::withoutDirOption(const QStringList& args)
{
    QStringList out;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dir")) {
            ++i;
            continue;
        }
        if (args[i].startsWith(QLatin1String("--dir=")))
            continue;
        out << args[i];
    }
    return out;
}

// Also refuses ".." inside a name, such as "a..b", and the ':' of a drive letter.
bool isSafeFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar ch : name) {
        if (ch == u'/' || ch == u'\\' || ch == u':' || ch.unicode() < 0x20)
            return false;
    }
    return !name.contains(QLatin1String(".."));
}
