#pragma once
// The failure logs: errorlog.ini and UpdateErrorlog.ini beside a program, one
// section per program (FDServer, PSetALog), key = the time
// "YYYY-MM-DD HH:MM:SS", value = the message.
// A second failure within the same second does not replace the first: it is
// stored under the same time followed by " #2", " #3", ... so no failure is lost.
#include <QDateTime>
#include <QString>

class ErrorLog {
public:
    ErrorLog(QString iniPath, QString section);

    // "<program folder>/errorlog.ini" and "<program folder>/UpdateErrorlog.ini".
    static ErrorLog errorLog(const QString& section);
    static ErrorLog updateErrorLog(const QString& section);

    // Never throws: a log that cannot be written is reported on standard error.
    // Returns the key used.
    QString write(const QString& message, const QDateTime& when = QDateTime::currentDateTime()) const;

    const QString& path() const { return m_path; }
    const QString& section() const { return m_section; }

private:
    QString m_path;
    QString m_section;
};
