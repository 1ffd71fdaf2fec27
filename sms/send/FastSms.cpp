/*
 * Keeps the message templates in an INI file as numbered sections and converts their texts to and
 * from a one-line form. Save escapes each content and Load unescapes it, so the two conversions
 * must stay each other's counterpart.
 */
#include "FastSms.h"

#include "IniFile.h"
#include "ProgramFolder.h"

namespace FastSms {

QString path()
{
    return ProgramFolder::file(FileName);
}

QString EscapeText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            out += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\r')) {
            // A CR LF pair counts as one line break. A lone CR or LF is stored the same way, so
            // each kind comes back as LF.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString UnescapeText(const QString& stored)
{
    QString out;
    out.reserve(stored.size());
    for (int i = 0; i < stored.size(); ++i) {
        const QChar c = stored.at(i);
        if (c == QLatin1Char('\\') && i + 1 < stored.size()) {
            const QChar n = stored.at(i + 1);
            if (n == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
            // Taking both backslashes at once keeps a literal backslash before an n apart from a
            // line break: C:\new is stored as C:\\new and read back as C:\new. Other sequences and
            // a lone backslash at the end stay as they are.
            if (n == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::vector<SmsTemplate> Load(const QString& file)
{
    const IniFile ini(file);
    std::vector<SmsTemplate> out;
    // The first missing number ends the list: with sections 0, 1 and 3, only 0 and 1 are loaded.
    for (int i = 0; ini.sectionExists(QString::number(i)); ++i) {
        const QString s = QString::number(i);
        out.push_back({ini.readString(s, QStringLiteral("TType")), UnescapeText(ini.readString(s, QStringLiteral("TContent")))});
    }
    return out;
}

void Save(const QString& file, const std::vector<SmsTemplate>& templates)
{
    IniFile ini(file);
    ini.update([&](IniFile::Document& doc) {
        // Starting from an empty document drops the sections of deleted templates. Otherwise
        // saving three over five would leave 3 and 4 to be loaded again.
        doc = IniFile::Document{};
        for (size_t i = 0; i < templates.size(); ++i) {
            IniFile::Section& s = doc.ensure(QString::number(i));
            s.set(QStringLiteral("TType"), templates[i].type);
            s.set(QStringLiteral("TContent"), EscapeText(templates[i].content));
        }
        return true;
    });
}

} // namespace FastSms
