#pragma once
// The folder a program works in: the folder of its executable, or the one
// given with --dir DIR. Every relative path of the system ("Data\QXData.db",
// "tmp\Temp.db", ...) is a file under it.
#include <QString>
#include <QStringList>

class ProgramFolder {
public:
    // Picks --dir DIR (or --dir=DIR) from the arguments, else the executable's folder.
    static void initFromArguments(const QStringList& args);
    static void set(const QString& folder);
    static QString path();
    // "Data\QXData.db" -> "<folder>/Data/QXData.db"; accepts '/' or '\'.
    static QString file(const QString& relative);
    // Removes a leading "--dir DIR" from the arguments so that the rest can be parsed.
    static QStringList withoutDirOption(const QStringList& args);
};

// A file name that came from data or an operator (card number, template name)
// must stay inside its folder: no separators, no "..", no control characters.
bool isSafeFileName(const QString& name);
