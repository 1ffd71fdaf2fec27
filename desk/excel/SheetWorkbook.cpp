/*
 * Reads an .xlsx in the order its parts depend on each other. The workbook gives the calendar and
 * the first sheet's relation id, and the relations turn that id into a part name. Shared strings
 * and styles are loaded whole next, because worksheet cells refer to both by index. Only then is
 * the worksheet opened and its rows streamed to the sink.
 */
#include "SheetWorkbook.h"

#include "SheetStyles.h"
#include "SheetWorksheet.h"
#include "SheetXml.h"
#include "SheetZip.h"

namespace SheetReader::detail {

namespace {

// The first worksheet's part name and the workbook's calendar.
QString firstSheetPart(const Package& pkg, bool* date1904, const QString& path)
{
    const QString workbook = QStringLiteral("xl/workbook.xml");
    if (!pkg.has(workbook))
        throw SheetError(QStringLiteral("文件不是 Excel 工作簿：%1").arg(fileLabel(path)));
    // Read to its end: a workbook cut off is damaged.
    std::string relId;
    {
        PartXml xml(pkg.open(workbook), path);
        for (;;) {
            const auto tok = xml.next();
            if (tok == PartXml::Token::Done)
                break;
            if (tok != PartXml::Token::Start)
                continue;
            if (xml.name() == "workbookPr") {
                const QString v = QString::fromStdString(xml.attributeText("date1904"));
                *date1904 = v == u"1" || v.compare(u"true", Qt::CaseInsensitive) == 0;
            } else if (xml.name() == "sheet" && relId.empty()) {
                relId = xml.attributeText("id");   // r:id
                // A sheet without an id still counts as the first one. The mark keeps a later
                // sheet from taking its place and normally matches no relation, so the default
                // part name below is used.
                if (relId.empty())
                    relId.push_back('?');
            }
        }
    }
    if (relId.empty())
        throw SheetError(QStringLiteral("工作簿中没有工作表：%1").arg(fileLabel(path)));
    QString target;
    const QString relations = QStringLiteral("xl/_rels/workbook.xml.rels");
    if (pkg.has(relations)) {
        PartXml rels(pkg.open(relations), path);
        for (;;) {
            const auto tok = rels.next();
            if (tok == PartXml::Token::Done)
                break;
            if (tok == PartXml::Token::Start && rels.name() == "Relationship" && rels.attributeText("Id") == relId)
                target = QString::fromStdString(rels.attributeText("Target"));
        }
    }
    // No relations part, no matching relation or an empty target: fall back to the usual name of
    // the first worksheet.
    if (target.isEmpty())
        target = QStringLiteral("worksheets/sheet1.xml");
    // A leading slash counts from the package root, anything else from xl/: "/xl/worksheets/a.xml"
    // and "worksheets/a.xml" both give "xl/worksheets/a.xml".
    if (target.startsWith(u'/'))
        target = target.mid(1);
    else
        target = QStringLiteral("xl/") + target;
    if (!pkg.has(target))
        throw SheetError(QStringLiteral("工作簿中没有工作表：%1").arg(fileLabel(path)));
    return target;
}

SharedStrings sharedStringsOf(const Package& pkg, const QString& path)
{
    const QString name = QStringLiteral("xl/sharedStrings.xml");
    // A workbook without this part gets an empty table; any cell that then refers to a shared
    // string is refused as damaged.
    SharedStrings out;
    if (!pkg.has(name))
        return out;
    PartXml xml(pkg.open(name), path);
    for (;;) {
        const auto tok = xml.next();
        if (tok == PartXml::Token::Done)
            return out;
        // Every item is added, even an empty one, since cells refer to items by their position.
        if (tok == PartXml::Token::Start && xml.name() == "si") {
            const std::string item = stringItem(xml);
            out.add(QString::fromUtf8(item.data(), qsizetype(item.size())), path);
        }
    }
}

} // namespace

void readXlsx(const QString& path, const RowSink& sink)
{
    const Package pkg(path);
    bool date1904 = false;
    const QString sheetPart = firstSheetPart(pkg, &date1904, path);
    const SharedStrings strings = sharedStringsOf(pkg, path);
    const std::vector<bool> dates = dateStyles(pkg, path);
    PartXml xml(pkg.open(sheetPart), path);
    readWorksheetRows(xml, path, strings, dates, date1904, sink);
}

} // namespace SheetReader::detail
