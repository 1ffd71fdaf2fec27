#include "SheetWorkbook.h"

#include "SheetQtXml.h"
#include "SheetStyles.h"
#include "SheetWorksheet.h"
#include "SheetZip.h"

namespace SheetReader::detail {

namespace {

// The first worksheet's part name and the workbook's calendar.
QString firstSheetPart(const Package& pkg, bool* date1904, const QString& path)
{
    const QByteArray workbook = pkg.part(QStringLiteral("xl/workbook.xml"));
    if (workbook.isEmpty())
        throw SheetError(QStringLiteral("文件不是 Excel 工作簿：%1").arg(fileLabel(path)));
    // Read to its end (it is small): a workbook cut off is damaged.
    QString relId;
    PartXml xml(workbook, path);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"workbookPr") {
            const QString v = xml.attributes().value(QLatin1StringView("date1904")).toString();
            *date1904 = v == u"1" || v.compare(u"true", Qt::CaseInsensitive) == 0;
        } else if (xml.name() == u"sheet" && relId.isEmpty()) {
            for (const QXmlStreamAttribute& a : xml.attributes())
                if (a.name() == u"id" && !a.namespaceUri().isEmpty())
                    relId = a.value().toString();
            if (relId.isEmpty())
                relId = xml.attributes().value(QLatin1StringView("r:id")).toString();
            if (relId.isEmpty())
                relId = QStringLiteral("?");
        }
    }
    xml.checkEnd();
    if (relId.isEmpty())
        throw SheetError(QStringLiteral("工作簿中没有工作表：%1").arg(fileLabel(path)));
    QString target;
    const QByteArray relations = pkg.part(QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (!relations.isEmpty()) {
        PartXml rels(relations, path);
        while (!rels.atEnd()) {
            if (rels.readNext() == QXmlStreamReader::StartElement && rels.name() == u"Relationship" &&
                rels.attributes().value(QLatin1StringView("Id")) == relId)
                target = rels.attributes().value(QLatin1StringView("Target")).toString();
        }
        rels.checkEnd();
    }
    if (target.isEmpty())
        target = QStringLiteral("worksheets/sheet1.xml");
    if (target.startsWith(u'/'))
        target = target.mid(1);
    else
        target = QStringLiteral("xl/") + target;
    if (!pkg.has(target))
        throw SheetError(QStringLiteral("工作簿中没有工作表：%1").arg(fileLabel(path)));
    return target;
}

// The shared string table through the worksheet reader; a part it does not
// take goes to QXmlStreamReader.
SharedStrings sharedStringsOf(const Package& pkg, const QString& path)
{
    const QString name = QStringLiteral("xl/sharedStrings.xml");
    if (!pkg.has(name))
        return {};
    try {
        SharedStrings out;
        WorksheetXml xml(pkg.open(name), path);
        for (;;) {
            const auto tok = xml.next();
            if (tok == WorksheetXml::Token::Done)
                return out;
            if (tok == WorksheetXml::Token::Start && xml.name() == "si") {
                const std::string item = stringItem(xml);
                out.add(QString::fromUtf8(item.data(), qsizetype(item.size())), path);
            }
        }
    } catch (const WorksheetXml::Unsupported&) {
        return sharedStrings(pkg.stream(name).get(), path);
    }
}

} // namespace

void readXlsx(const QString& path, const RowSink& sink)
{
    const Package pkg(path);
    bool date1904 = false;
    const QString sheetPart = firstSheetPart(pkg, &date1904, path);
    const SharedStrings strings = sharedStringsOf(pkg, path);
    const std::vector<bool> dates = dateStyles(pkg.stream(QStringLiteral("xl/styles.xml")).get(), path);
    {
        WorksheetXml xml(pkg.open(sheetPart), path);
        if (readWorksheetRows(xml, path, strings, dates, date1904, sink))
            return;
    }
    readRowsQt(pkg.stream(sheetPart).get(), path, strings, dates, date1904, sink);
}

} // namespace SheetReader::detail
