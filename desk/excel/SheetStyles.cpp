#include "SheetStyles.h"

#include "SheetQtXml.h"

#include <QHash>

namespace SheetReader::detail {

namespace {

bool isDateFormatCode(const QString& code)
{
    // Letters of a date or time outside quoted text, escapes and [colour]/[locale] parts.
    bool quoted = false;
    int bracket = 0;
    for (int i = 0; i < code.size(); ++i) {
        const QChar ch = code[i];
        if (ch == u'"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (ch == u'\\' || ch == u'_' || ch == u'*') {
            ++i;
            continue;
        }
        if (ch == u'[') {
            // Elapsed times ([h], [mm], [ss]) are times too.
            const int close = code.indexOf(u']', i);
            const QString inside = close > i ? code.mid(i + 1, close - i - 1).toLower() : QString();
            if (!inside.isEmpty() && (inside[0] == u'h' || inside[0] == u'm' || inside[0] == u's'))
                return true;
            ++bracket;
            continue;
        }
        if (ch == u']') {
            --bracket;
            continue;
        }
        if (bracket > 0)
            continue;
        const QChar l = ch.toLower();
        if (l == u'y' || l == u'd' || l == u'h' || l == u's' || l == u'm')
            return true;
    }
    return false;
}

bool isBuiltinDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

} // namespace

std::vector<bool> dateStyles(QIODevice* part, const QString& path)
{
    QHash<int, QString> custom;
    std::vector<bool> out;
    if (!part)
        return out;
    PartXml xml(part, path);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto tok = xml.readNext();
        if (tok == QXmlStreamReader::StartElement) {
            if (xml.name() == u"numFmt" && custom.size() >= 65536)
                damaged(path);
            if (xml.name() == u"numFmt")
                custom.insert(xml.attributes().value(QLatin1StringView("numFmtId")).toInt(),
                              xml.attributes().value(QLatin1StringView("formatCode")).toString());
            else if (xml.name() == u"cellXfs")
                inCellXfs = true;
            else if (inCellXfs && xml.name() == u"xf") {
                if (out.size() >= 65536)   // a workbook holds at most 64,000 styles
                    damaged(path);
                const int id = xml.attributes().value(QLatin1StringView("numFmtId")).toInt();
                out.push_back(custom.contains(id) ? isDateFormatCode(custom.value(id)) : isBuiltinDateFormat(id));
                xml.skipCurrentElement();
            }
        } else if (tok == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") {
            inCellXfs = false;
        }
    }
    xml.checkEnd();
    return out;
}

} // namespace SheetReader::detail
