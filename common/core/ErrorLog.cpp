#include "ErrorLog.h"

#include "DateText.h"
#include "IniFile.h"
#include "ProgramFolder.h"

#include <QRegularExpression>

#include <cstdio>
#include <exception>

namespace {

// One entry is one line: line breaks become " | ", blank lines are dropped.
QString oneLine(const QString& message)
{
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n"));
    QStringList lines = message.split(breaks);
    lines.removeIf([](const QString& l) { return l.trimmed().isEmpty(); });
    return lines.join(QStringLiteral(" | "));
}

void reportUnwritten(const QString& path, const QString& message, const char* why)
{
    std::fprintf(stderr, "Cannot write the log %s (%s): %s\n", qPrintable(path), why, qPrintable(message));
}

} // namespace

ErrorLog::ErrorLog(QString iniPath, QString section)
    : m_path(std::move(iniPath))
    , m_section(std::move(section))
{
}

ErrorLog ErrorLog::errorLog(const QString& section)
{
    return ErrorLog(ProgramFolder::file(QStringLiteral("errorlog.ini")), section);
}

ErrorLog ErrorLog::updateErrorLog(const QString& section)
{
    return ErrorLog(ProgramFolder::file(QStringLiteral("UpdateErrorlog.ini")), section);
}

QString ErrorLog::write(const QString& message, const QDateTime& when) const
{
    const QString text = oneLine(message);
    try {
        const QString stamp = DateText::logStamp(when.isValid() ? when : QDateTime::currentDateTime());
        QString key;
        IniFile(m_path).update([&](IniFile::Document& doc) {
            IniFile::Section& s = doc.ensure(m_section);
            key = stamp;
            for (int n = 2; s.find(key); ++n)
                key = stamp + QStringLiteral(" #") + QString::number(n);
            s.entries.append(IniFile::Entry{key, text});
            return true;
        });
        return key;
    } catch (const std::exception& e) {
        reportUnwritten(m_path, text, e.what());
    } catch (...) {
        reportUnwritten(m_path, text, "unknown failure");
    }
    return {};
}
