/*
 * Works out which cell styles show a number as a date, in one pass over the styles part. Each
 * custom number format is reduced to a yes or no under its id, and each cell style then looks its
 * id up there, or among the built-in ids. The result is in the order of the cell styles, so the
 * style number on a worksheet cell indexes it directly. A look-up sees the formats that stand
 * before the style in the part.
 */
#include "SheetStyles.h"

#include "SheetXml.h"

#include <QByteArray>
#include <QHash>

namespace SheetReader::detail {

namespace {

bool isBuiltinDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

int numberOf(const std::string& text)
{
    // Wraps the bytes without copying them; a missing or unreadable number gives 0, which is not a
    // built-in date id.
    return QByteArray::fromRawData(text.data(), qsizetype(text.size())).trimmed().toInt();
}

} // namespace

bool isDateFormatCode(QStringView code)
{
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar ch = code[i];
        if (ch == u'"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (ch == u'\\' || ch == u'_' || ch == u'*') {
            // The character after one of these is literal, a width or a fill, so the d in "\d"
            // does not count as a day.
            ++i;
            continue;
        }
        if (ch == u'[') {
            // [Red], [$-409], [>100] are passed over whole; a bracket left
            // open holds the rest of the code.
            const qsizetype close = code.indexOf(u']', i + 1);
            if (close < 0)
                return false;
            if (close > i + 1) {
                const QChar first = code[i + 1].toLower();
                if (first == u'h' || first == u'm' || first == u's')
                    return true;
            }
            // Go on behind the bracket, so that the d in [Red] is not taken for a day.
            i = close;
            continue;
        }
        const QChar l = ch.toLower();
        if (l == u'y' || l == u'd' || l == u'h' || l == u's' || l == u'm')
            return true;
    }
    return false;
}

std::vector<bool> dateStyles(const Package& pkg, const QString& path)
{
    const QString name = QStringLiteral("xl/styles.xml");
    std::vector<bool> out;
    if (!pkg.has(name))
        return out;
    QHash<int, bool> custom;   // format id -> shows a date
    PartXml xml(pkg.open(name), path);
    // Other lists in the part may hold xf elements too; counting those would shift every index of
    // the result.
    bool inCellXfs = false;
    for (;;) {
        const auto tok = xml.next();
        if (tok == PartXml::Token::Done)
            break;
        if (tok == PartXml::Token::Start) {
            if (xml.name() == "numFmt") {
                if (custom.size() >= MaxFormats)
                    damaged(path);
                const std::string code = xml.attributeText("formatCode");
                // Four bytes at most a character: a longer code need not be decoded to be refused.
                const QString text = code.size() > std::size_t(4 * MaxFormatCode)
                                         ? QString(MaxFormatCode + 1, u' ')
                                         : QString::fromUtf8(code.data(), qsizetype(code.size()));
                // A code over 4,000 bytes arrives here as 1,001 spaces, one more than allowed, so
                // this one check refuses both cases.
                if (text.size() > MaxFormatCode)
                    throw SheetError(QStringLiteral("文件中的数字格式超过 %1 个字符，无法读取：%2")
                                         .arg(QString::number(MaxFormatCode), fileLabel(path)));
                custom.insert(numberOf(xml.attributeText("numFmtId")), isDateFormatCode(text));
            } else if (xml.name() == "cellXfs") {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == "xf") {
                if (out.size() >= std::size_t(MaxCellStyles))
                    damaged(path);
                const int id = numberOf(xml.attributeText("numFmtId"));
                const auto c = custom.constFind(id);
                // The file's own code for an id wins over the built-in meaning. Without one, id 14
                // is a date and id 0 is not.
                out.push_back(c != custom.cend() ? *c : isBuiltinDateFormat(id));
                xml.skipElement();
            }
        } else if (tok == PartXml::Token::End && xml.name() == "cellXfs") {
            inCellXfs = false;
        }
    }
    return out;
}

} // namespace SheetReader::detail
