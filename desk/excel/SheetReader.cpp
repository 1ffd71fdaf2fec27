#include "SheetReader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <cmath>
#include <freexl.h>
#include <memory>
#include <zip.h>

namespace SheetReader {

namespace {

const Cell EmptyCell;

QString fileLabel(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Serial day numbers of the workbook's calendar (1900 system: day 1 is
// 1900-01-01, with the phantom 1900-02-29; 1904 system: day 0 is 1904-01-01).
QDateTime fromSerial(double serial, bool date1904)
{
    const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    double days = std::floor(serial);
    if (!date1904 && serial < 61)
        days += 1;   // before the phantom leap day
    const qint64 ms = qint64(std::llround((serial - std::floor(serial)) * 86400000.0));
    return QDateTime(base.addDays(qint64(days)), QTime(0, 0)).addMSecs(ms);
}

QString numberText(double v)
{
    if (std::isfinite(v) && std::fabs(v) < 1e15 && v == std::floor(v))
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

// ---- .xlsx --------------------------------------------------------------------

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

class Package {
public:
    explicit Package(const QString& path)
        : m_path(path)
    {
        int err = 0;
        m_zip.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err));
        if (!m_zip)
            throw SheetError(QStringLiteral("文件已损坏，无法读取：%1").arg(fileLabel(path)));
    }

    bool has(const QString& name) const
    {
        return zip_name_locate(m_zip.get(), name.toUtf8().constData(), 0) >= 0;
    }

    // A part of the package; an empty array when it is missing.
    QByteArray part(const QString& name) const
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(m_zip.get(), name.toUtf8().constData(), 0, &st) != 0)
            return {};
        // Worksheets of a few hundred thousand rows stay far below this.
        constexpr zip_uint64_t MaxPart = 512ull * 1024 * 1024;
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > MaxPart)
            throw SheetError(QStringLiteral("文件已损坏，无法读取：%1").arg(fileLabel(m_path)));
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen(m_zip.get(), name.toUtf8().constData(), 0),
                                                           zip_fclose);
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        if (!f || zip_fread(f.get(), bytes.data(), st.size) != zip_int64_t(st.size))
            throw SheetError(QStringLiteral("文件已损坏，无法读取：%1").arg(fileLabel(m_path)));
        return bytes;
    }

private:
    QString m_path;
    ZipPtr m_zip;
};

void checkXml(const QXmlStreamReader& xml, const QString& path)
{
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        throw SheetError(QStringLiteral("文件已损坏，无法读取：%1").arg(fileLabel(path)));
}

// Text of the element the reader stands on, with the text of its runs
// (<r><t>) and without phonetic guides (<rPh>).
QString stringItem(QXmlStreamReader& xml)
{
    QString out;
    int depth = 1;
    bool inPhonetic = false;
    while (depth > 0 && !xml.atEnd()) {
        const auto tok = xml.readNext();
        if (tok == QXmlStreamReader::StartElement) {
            ++depth;
            if (xml.name() == u"rPh")
                inPhonetic = true;
            else if (xml.name() == u"t" && !inPhonetic)
                out += xml.readElementText(), --depth;
        } else if (tok == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == u"rPh")
                inPhonetic = false;
        }
    }
    return out;
}

std::vector<QString> sharedStrings(const QByteArray& bytes, const QString& path)
{
    std::vector<QString> out;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
            out.push_back(stringItem(xml));
    }
    checkXml(xml, path);
    return out;
}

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

// Per cell style (index of cellXfs): does its number format show a date?
std::vector<bool> dateStyles(const QByteArray& bytes, const QString& path)
{
    QHash<int, QString> custom;
    std::vector<bool> out;
    QXmlStreamReader xml(bytes);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto tok = xml.readNext();
        if (tok == QXmlStreamReader::StartElement) {
            if (xml.name() == u"numFmt")
                custom.insert(xml.attributes().value(QLatin1StringView("numFmtId")).toInt(),
                              xml.attributes().value(QLatin1StringView("formatCode")).toString());
            else if (xml.name() == u"cellXfs")
                inCellXfs = true;
            else if (inCellXfs && xml.name() == u"xf") {
                const int id = xml.attributes().value(QLatin1StringView("numFmtId")).toInt();
                out.push_back(custom.contains(id) ? isDateFormatCode(custom.value(id)) : isBuiltinDateFormat(id));
                xml.skipCurrentElement();
            }
        } else if (tok == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") {
            inCellXfs = false;
        }
    }
    checkXml(xml, path);
    return out;
}

// The first worksheet's part name and the workbook's calendar.
QString firstSheetPart(const Package& pkg, bool* date1904, const QString& path)
{
    const QByteArray workbook = pkg.part(QStringLiteral("xl/workbook.xml"));
    if (workbook.isEmpty())
        throw SheetError(QStringLiteral("文件不是 Excel 工作簿：%1").arg(fileLabel(path)));
    QString relId;
    QXmlStreamReader xml(workbook);
    while (!xml.atEnd() && relId.isEmpty()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"workbookPr") {
            const QString v = xml.attributes().value(QLatin1StringView("date1904")).toString();
            *date1904 = v == u"1" || v.compare(u"true", Qt::CaseInsensitive) == 0;
        } else if (xml.name() == u"sheet") {
            for (const QXmlStreamAttribute& a : xml.attributes())
                if (a.name() == u"id" && !a.namespaceUri().isEmpty())
                    relId = a.value().toString();
            if (relId.isEmpty())
                relId = xml.attributes().value(QLatin1StringView("r:id")).toString();
            if (relId.isEmpty())
                relId = QStringLiteral("?");
        }
    }
    checkXml(xml, path);
    if (relId.isEmpty())
        throw SheetError(QStringLiteral("工作簿中没有工作表：%1").arg(fileLabel(path)));
    QString target;
    QXmlStreamReader rels(pkg.part(QStringLiteral("xl/_rels/workbook.xml.rels")));
    while (!rels.atEnd()) {
        if (rels.readNext() == QXmlStreamReader::StartElement && rels.name() == u"Relationship" &&
            rels.attributes().value(QLatin1StringView("Id")) == relId)
            target = rels.attributes().value(QLatin1StringView("Target")).toString();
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

Sheet readXlsx(const QString& path)
{
    const Package pkg(path);
    bool date1904 = false;
    const QString sheetPart = firstSheetPart(pkg, &date1904, path);
    const std::vector<QString> strings = sharedStrings(pkg.part(QStringLiteral("xl/sharedStrings.xml")), path);
    const std::vector<bool> dates = dateStyles(pkg.part(QStringLiteral("xl/styles.xml")), path);

    Sheet sheet;
    QXmlStreamReader xml(pkg.part(sheetPart));
    int row = 0;
    int col = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"row") {
            const int r = xml.attributes().value(QLatin1StringView("r")).toInt();
            row = r > 0 ? r : row + 1;
            col = 0;
            continue;
        }
        if (xml.name() != u"c")
            continue;
        const QXmlStreamAttributes attrs = xml.attributes();
        const QString ref = attrs.value(QLatin1StringView("r")).toString();
        int c = 0;
        int letters = 0;
        while (letters < ref.size() && ref[letters].isLetter())
            ++letters;
        c = columnNumber(ref.left(letters));
        col = c > 0 ? c : col + 1;
        const QString type = attrs.value(QLatin1StringView("t")).toString();
        const int style = attrs.value(QLatin1StringView("s")).toInt();
        QString v;
        QString inlineText;
        bool hasInline = false;
        while (!xml.atEnd()) {
            const auto tok = xml.readNext();
            if (tok == QXmlStreamReader::EndElement && xml.name() == u"c")
                break;
            if (tok != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"v")
                v = xml.readElementText();
            else if (xml.name() == u"is")
                inlineText = stringItem(xml), hasInline = true;
            else
                xml.skipCurrentElement();
        }
        Cell cell;
        if (type == u"s") {
            bool ok = false;
            const int i = v.toInt(&ok);
            if (!ok || i < 0 || i >= int(strings.size()))
                throw SheetError(QStringLiteral("文件已损坏，无法读取：%1").arg(fileLabel(path)));
            cell.kind = Cell::Kind::Text;
            cell.text = strings[std::size_t(i)];
        } else if (type == u"inlineStr" || hasInline) {
            cell.kind = Cell::Kind::Text;
            cell.text = inlineText;
        } else if (type == u"str" || type == u"e") {
            cell.kind = Cell::Kind::Text;
            cell.text = v;
        } else if (type == u"b") {
            cell.kind = Cell::Kind::Number;
            cell.number = v.trimmed() == u"1" ? 1 : 0;
        } else if (!v.isEmpty()) {
            bool ok = false;
            const double d = v.toDouble(&ok);
            if (!ok) {
                cell.kind = Cell::Kind::Text;
                cell.text = v;
            } else if (style >= 0 && style < int(dates.size()) && dates[std::size_t(style)]) {
                cell.kind = Cell::Kind::Date;
                cell.date = fromSerial(d, date1904);
            } else {
                cell.kind = Cell::Kind::Number;
                cell.number = d;
            }
        }
        if (cell.kind != Cell::Kind::Empty)
            sheet.set(row, col, std::move(cell));
    }
    checkXml(xml, path);
    return sheet;
}

// ---- .xls ---------------------------------------------------------------------

struct XlsHandle {
    const void* h = nullptr;
    ~XlsHandle()
    {
        if (h)
            freexl_close(h);
    }
};

Sheet readXls(const QString& path)
{
    XlsHandle xls;
    const QByteArray name = QFile::encodeName(path);
    if (freexl_open(name.constData(), &xls.h) != FREEXL_OK)
        throw SheetError(QStringLiteral("文件已损坏，无法读取：%1").arg(fileLabel(path)));
    unsigned int sheets = 0;
    if (freexl_get_info(xls.h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        throw SheetError(QStringLiteral("工作簿中没有工作表：%1").arg(fileLabel(path)));
    unsigned int password = 0;
    if (freexl_get_info(xls.h, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
        throw SheetError(QStringLiteral("文件设有密码，无法读取：%1").arg(fileLabel(path)));
    if (freexl_select_active_worksheet(xls.h, 0) != FREEXL_OK)
        throw SheetError(QStringLiteral("工作簿中没有工作表：%1").arg(fileLabel(path)));
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(xls.h, &rows, &cols) != FREEXL_OK)
        throw SheetError(QStringLiteral("文件已损坏，无法读取：%1").arg(fileLabel(path)));
    Sheet sheet;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(xls.h, r, c, &v) != FREEXL_OK)
                throw SheetError(QStringLiteral("文件已损坏，无法读取：%1").arg(fileLabel(path)));
            Cell cell;
            switch (v.type) {
            case FREEXL_CELL_INT:
                cell.kind = Cell::Kind::Number;
                cell.number = v.value.int_value;
                break;
            case FREEXL_CELL_DOUBLE:
                cell.kind = Cell::Kind::Number;
                cell.number = v.value.double_value;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                cell.kind = Cell::Kind::Text;
                cell.text = QString::fromUtf8(v.value.text_value);
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME: {
                const QString t = QString::fromUtf8(v.value.text_value);
                QDateTime d = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                if (!d.isValid())
                    d = QDateTime(QDate::fromString(t, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
                cell.kind = d.isValid() ? Cell::Kind::Date : Cell::Kind::Text;
                cell.date = d;
                cell.text = t;
                break;
            }
            case FREEXL_CELL_TIME: {
                const QTime t = QTime::fromString(QString::fromUtf8(v.value.text_value), QStringLiteral("HH:mm:ss"));
                cell.kind = Cell::Kind::Date;
                cell.date = QDateTime(QDate(1899, 12, 30), t);
                break;
            }
            default:
                break;
            }
            if (cell.kind != Cell::Kind::Empty)
                sheet.set(int(r) + 1, int(c) + 1, std::move(cell));
        }
    }
    return sheet;
}

} // namespace

QString Cell::toText() const
{
    switch (kind) {
    case Kind::Empty:
        return QString();
    case Kind::Text:
        return text;
    case Kind::Number:
        return numberText(number);
    case Kind::Date:
        return date.time() == QTime(0, 0) ? date.date().toString(QStringLiteral("yyyy-MM-dd"))
                                          : date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return QString();
}

const Cell& Sheet::at(int row, int column) const
{
    if (row < 1 || row > int(m_rows.size()))
        return EmptyCell;
    const auto& r = m_rows[std::size_t(row - 1)];
    if (column < 1 || column > int(r.size()))
        return EmptyCell;
    return r[std::size_t(column - 1)];
}

void Sheet::set(int row, int column, Cell cell)
{
    if (row < 1 || column < 1)
        return;
    if (int(m_rows.size()) < row)
        m_rows.resize(std::size_t(row));
    auto& r = m_rows[std::size_t(row - 1)];
    if (int(r.size()) < column)
        r.resize(std::size_t(column));
    r[std::size_t(column - 1)] = std::move(cell);
    m_columns = std::max(m_columns, column);
}

int columnNumber(const QString& letters)
{
    if (letters.isEmpty() || letters.size() > 3)
        return 0;
    int n = 0;
    for (QChar ch : letters) {
        const char16_t u = ch.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            return 0;
        n = n * 26 + (u - u'A' + 1);
    }
    return n;
}

std::vector<QString> headerTitles(const Sheet& sheet)
{
    std::vector<QString> out;
    for (int c = 1; c <= sheet.columnCount(); ++c) {
        const QString t = sheet.at(1, c).toText().trimmed();
        if (t.isEmpty())
            break;
        out.push_back(t);
    }
    return out;
}

Sheet readFirstSheet(const QString& path)
{
    QFile f(path);
    if (!f.exists())
        throw SheetError(QStringLiteral("文件不存在：%1").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw SheetError(QStringLiteral("无法打开文件：%1").arg(path));
    const QByteArray head = f.read(8);
    f.close();
    if (head.startsWith(QByteArrayLiteral("PK\x03\x04")))
        return readXlsx(path);
    if (head == QByteArray::fromHex("d0cf11e0a1b11ae1"))
        return readXls(path);
    throw SheetError(QStringLiteral("文件不是 Excel 工作簿：%1").arg(fileLabel(path)));
}

} // namespace SheetReader
