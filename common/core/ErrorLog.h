#pragma once
// The failure logs: errorlog.ini and UpdateErrorlog.ini beside a program, one
// section per program (FDServer, PSetALog), key = the time
// "YYYY-MM-DD HH:MM:SS", value = the message.
// A second failure within the same second does not replace the first: it is
// stored under the same time followed by " #2", " #3", ... so no failure is lost.
// Entries are appended (the file is not rewritten per failure); a message is
// kept to MaxMessageChars, and before the file passes maxBytes() it becomes
// "<name>.1" (one predecessor kept) and a new file starts.
#include <QDateTime>
#include <QString>
#include <QStringList>

class ErrorLog {
public:
    static constexpr qsizetype MaxMessageChars = 1000;
    static constexpr qint64 DefaultMaxBytes = 1024 * 1024;

    ErrorLog(QString iniPath, QString section);

    // "<program folder>/errorlog.ini" and "<program folder>/UpdateErrorlog.ini".
    static ErrorLog errorLog(const QString& section);
    static ErrorLog updateErrorLog(const QString& section);

    // Size cap of every log file of this process (the server reads it from its settings).
    static void setMaxBytes(qint64 bytes);
    static qint64 maxBytes();
    // The file a log is rotated to.
    static QString predecessorPath(const QString& iniPath) { return iniPath + QStringLiteral(".1"); }

    // Never throws: a log that cannot be written is reported on standard error.
    // Returns the key used.
    QString write(const QString& message, const QDateTime& when = QDateTime::currentDateTime()) const;
    // Several failures of one moment in one append; returns their keys.
    QStringList write(const QStringList& messages, const QDateTime& when = QDateTime::currentDateTime()) const;

    const QString& path() const { return m_path; }
    const QString& section() const { return m_section; }

private:
    QString m_path;
    QString m_section;
};
