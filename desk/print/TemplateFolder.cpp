/*
 * Maps a print number to its template folder and template names to files in it, and keeps no state
 * between calls. pathFor runs isValidName itself, so callers need not check a name first.
 */
#include "TemplateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TemplateFolder {

QString folderFor(const QString& appDir, const QString& printId)
{
    return appDir + QStringLiteral("/rep/") + printId + QLatin1Char('/');
}

bool ensure(const QString& folder)
{
    QDir dir(folder);
    if (dir.exists())
        return true;
    // The trailing slash has to go, or fileName() would be empty: "/app/rep/12/" becomes
    // "/app/rep/12", whose last part is "12".
    const QString clean = QDir::cleanPath(folder);
    const QFileInfo info(clean);
    QDir parent = info.dir();
    if (!parent.exists())
        return false;
    return parent.mkdir(info.fileName());
}

QStringList list(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    QStringList names;
    const auto entries =
        dir.entryList({QLatin1Char('*') + Extension}, QDir::Files | QDir::Readable, QDir::Unsorted);
    for (const QString& file : entries)
        names << file.left(file.size() - Extension.size());
    return names;
}

bool isValidName(const QString& name)
{
    if (name.trimmed().isEmpty() || name.contains(QLatin1String("..")))
        return false;
    // A dot name is saved but hidden from the list; a broken surrogate has no
    // file name; a file name holds at most 255 bytes with its extension.
    if (name.startsWith(QLatin1Char('.')) || !name.isValidUtf16())
        return false;
    // Counted in bytes, not characters: the extension takes 4, leaving 251, so in UTF-8 at most 83
    // Chinese characters of 3 bytes fit.
    if (QFile::encodeName(name + Extension).size() > 255)
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString pathFor(const QString& folder, const QString& name)
{
    if (!isValidName(name))
        throw BadName("template name: " + name.toStdString());
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(cleanFolder + QLatin1Char('/') + name + Extension);
    // Checks the finished path as well as the name: the file's parent must be this very folder.
    if (QFileInfo(path).dir().absolutePath() != QDir(cleanFolder).absolutePath())
        throw BadName("template name: " + name.toStdString());
    return path;
}

} // namespace TemplateFolder
