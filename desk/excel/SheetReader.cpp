#include "SheetReader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <freexl.h>
#include <memory>
#include <string>
#include <string_view>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

[[noreturn]] void damaged(const QString& path)
{
    throw SheetError(QStringLiteral("文件已损坏，无法读取：%1").arg(fileLabel(path)));
}

[[noreturn]] void tooDeep(const QString& path)
{
    throw SheetError(QStringLiteral("文件中的 XML 嵌套超过 %1 层，无法读取：%2")
                         .arg(QString::number(MaxXmlDepth), fileLabel(path)));
}

// The stop of the reading in hand on this thread (set by readRows for its call).
thread_local const std::atomic<bool>* t_stop = nullptr;

// Thrown where the reading looks at its stop; readRows ends quietly on it.
struct Stopped {};

void checkStop()
{
    if (t_stop && t_stop->load(std::memory_order_relaxed))
        throw Stopped{};
}

[[noreturn]] void beyondLimits(const QString& path)
{
    throw SheetError(QStringLiteral("文件中的单元格位置超出 Excel 的范围（%1 行、%2 列），无法读取：%3")
                         .arg(QString::number(MaxRows), QString::number(MaxColumns), fileLabel(path)));
}

bool isWholeDigits(const QString& s)
{
    const int start = s.startsWith(u'-') ? 1 : 0;
    if (s.size() <= start)
        return false;
    for (int i = start; i < s.size(); ++i)
        if (s[i] < u'0' || s[i] > u'9')
            return false;
    return true;
}

QString numberText(double v, const QString& written)
{
    if (std::isfinite(v) && std::fabs(v) < 1e15 && v == std::floor(v))
        return QString::number(qint64(v));
    // Long whole numbers (card and account numbers) as the file writes them.
    if (isWholeDigits(written))
        return written;
    return QString::number(v, 'g', 15);
}

// ---- .xlsx --------------------------------------------------------------------

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// One part of the package, read as a stream.
class PartDevice : public QIODevice {
public:
    explicit PartDevice(zip_file_t* f) : m_f(f) { open(QIODevice::ReadOnly); }
    ~PartDevice() override { zip_fclose(m_f); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const zip_int64_t n = zip_fread(m_f, data, zip_uint64_t(max));
        return n < 0 ? -1 : qint64(n);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file_t* m_f;
};

// A row's cells in column order; a cell repeated keeps the last.
RowCells inColumnOrder(RowCells cells)
{
    // Nearly always they come in order already.
    if (std::adjacent_find(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first >= b.first; })
        == cells.end())
        return cells;
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    RowCells unique;
    unique.reserve(cells.size());
    for (auto& c : cells) {
        if (!unique.empty() && unique.back().first == c.first)
            unique.back() = std::move(c);
        else
            unique.push_back(std::move(c));
    }
    return unique;
}

class Package {
public:
    explicit Package(const QString& path)
        : m_path(path)
    {
        int err = 0;
        m_zip.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err));
        if (!m_zip)
            damaged(path);
    }

    bool has(const QString& name) const
    {
        return zip_name_locate(m_zip.get(), name.toUtf8().constData(), 0) >= 0;
    }

    // A part as a stream; null when it is missing.
    std::unique_ptr<QIODevice> stream(const QString& name) const
    {
        if (!has(name))
            return {};
        zip_file_t* f = zip_fopen(m_zip.get(), name.toUtf8().constData(), 0);
        if (!f)
            damaged(m_path);
        return std::make_unique<PartDevice>(f);
    }

    // A part's zip entry, for a reader of its own; the part must be there.
    zip_file_t* open(const QString& name) const
    {
        zip_file_t* f = zip_fopen(m_zip.get(), name.toUtf8().constData(), 0);
        if (!f)
            damaged(m_path);
        return f;
    }

    // A small part whole (workbook, relations); an empty array when it is missing.
    QByteArray part(const QString& name) const
    {
        const auto dev = stream(name);
        if (!dev)
            return {};
        constexpr qint64 MaxSmallPart = 16ll * 1024 * 1024;
        QByteArray bytes = dev->read(MaxSmallPart + 1);
        if (bytes.size() > MaxSmallPart)
            damaged(m_path);
        return bytes;
    }

private:
    QString m_path;
    ZipPtr m_zip;
};

// QXmlStreamReader over one part, its nesting counted: an element deeper
// than MaxXmlDepth refuses the file at once (the reader's own stack of
// elements would grow with a crafted part nesting millions deep). Only these
// calls read on, so every token is counted.
class PartXml {
public:
    PartXml(QIODevice* part, const QString& path) : m_xml(part), m_path(path) {}
    PartXml(const QByteArray& part, const QString& path) : m_xml(part), m_path(path) {}

    QXmlStreamReader::TokenType readNext()
    {
        checkStop();
        const auto tok = m_xml.readNext();
        if (tok == QXmlStreamReader::StartElement && ++m_depth > MaxXmlDepth)
            tooDeep(m_path);
        if (tok == QXmlStreamReader::EndElement)
            --m_depth;
        return tok;
    }
    bool atEnd() const { return m_xml.atEnd(); }
    QStringView name() const { return m_xml.name(); }
    QXmlStreamAttributes attributes() const { return m_xml.attributes(); }

    // The text of the element at its start up to its end; a child element is damage.
    QString readElementText()
    {
        QString out;
        for (;;) {
            switch (readNext()) {
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                out += m_xml.text();
                break;
            case QXmlStreamReader::EndElement:
                return out;
            case QXmlStreamReader::StartElement:
            case QXmlStreamReader::Invalid:
            case QXmlStreamReader::EndDocument:
                damaged(m_path);
            default:
                break;
            }
        }
    }
    // Skips the element at its start with all it holds.
    void skipCurrentElement()
    {
        for (int depth = 1; depth > 0;) {
            const auto tok = readNext();
            if (tok == QXmlStreamReader::StartElement)
                ++depth;
            else if (tok == QXmlStreamReader::EndElement)
                --depth;
            else if (tok == QXmlStreamReader::Invalid)
                damaged(m_path);
        }
    }
    // After the last token: XML that is not well formed, or a part that
    // ends before its root element closes, is damage.
    void checkEnd() const
    {
        if (m_xml.hasError())
            damaged(m_path);
    }

private:
    QXmlStreamReader m_xml;
    const QString& m_path;
    int m_depth = 0;
};

// Text of the element the reader stands on, with the text of its runs
// (<r><t>) and without phonetic guides (<rPh>).
QString stringItem(PartXml& xml)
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

// The shared string table in one block of text with the start of each item:
// a few bytes per string beside its text.
class SharedStrings {
public:
    // Far above any real workbook; a crafted one is refused, not held.
    static constexpr qsizetype MaxChars = 100ll * 1024 * 1024;

    void add(const QString& s, const QString& path)
    {
        if (m_text.size() + s.size() > MaxChars)
            throw SheetError(QStringLiteral("文件中的文字过多，无法读取：%1").arg(fileLabel(path)));
        m_starts.push_back(std::uint32_t(m_text.size()));
        m_text += s;
    }
    std::size_t size() const { return m_starts.size(); }
    QString at(std::size_t i) const
    {
        const qsizetype from = m_starts[i];
        const qsizetype to = i + 1 < m_starts.size() ? qsizetype(m_starts[i + 1]) : m_text.size();
        return m_text.mid(from, to - from);
    }

private:
    QString m_text;
    std::vector<std::uint32_t> m_starts;
};

SharedStrings sharedStrings(QIODevice* part, const QString& path)
{
    SharedStrings out;
    if (!part)
        return out;
    PartXml xml(part, path);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
            out.add(stringItem(xml), path);
    }
    xml.checkEnd();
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

// "AB12" -> column 28, row 12 (row 0 when the reference has no digits);
// false when it is not a reference within the format's limits.
bool parseRef(QStringView ref, int* column, int* row)
{
    int i = 0;
    qint64 c = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        const char16_t u = ref[i].toUpper().unicode();
        if (u < u'A' || u > u'Z' || i >= 3)
            return false;
        c = c * 26 + (u - u'A' + 1);
        ++i;
    }
    qint64 r = 0;
    const int digitsFrom = i;
    while (i < ref.size() && ref[i] >= u'0' && ref[i] <= u'9' && i - digitsFrom < 8) {
        r = r * 10 + (ref[i].unicode() - u'0');
        ++i;
    }
    if (i != ref.size() || c > MaxColumns || r > MaxRows)
        return false;
    *column = int(c);
    *row = int(r);
    return true;
}

// The attribute r of a row: a number within the limits, or absent (0).
int rowNumberOf(const PartXml& xml, const QString& path)
{
    const QStringView v = xml.attributes().value(QLatin1StringView("r"));
    if (v.isEmpty())
        return 0;
    bool ok = false;
    const qint64 r = v.toLongLong(&ok);
    if (!ok)
        damaged(path);
    if (r < 1 || r > MaxRows)
        beyondLimits(path);
    return int(r);
}

class XlsxRows {
public:
    XlsxRows(const QString& path, const SharedStrings& strings, const std::vector<bool>& dates, bool date1904)
        : m_path(path), m_strings(strings), m_dates(dates), m_date1904(date1904)
    {
    }

    void read(QIODevice* part, const RowSink& sink)
    {
        PartXml xml(part, m_path);
        int row = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"row")
                continue;
            const int r = rowNumberOf(xml, m_path);
            if (r != 0 && r <= row)
                damaged(m_path);   // rows are stored in ascending order
            row = r > 0 ? r : row + 1;
            if (row > MaxRows)
                beyondLimits(m_path);
            RowCells cells = rowCells(xml, row);
            if (!cells.empty() && !sink(row, cells))
                return;
        }
        xml.checkEnd();
    }

private:
    RowCells rowCells(PartXml& xml, int row)
    {
        RowCells cells;
        int col = 0;
        while (!xml.atEnd()) {
            const auto tok = xml.readNext();
            if (tok == QXmlStreamReader::EndElement && xml.name() == u"row")
                break;
            if (tok != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() != u"c") {
                xml.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes attrs = xml.attributes();
            const QStringView ref = attrs.value(QLatin1StringView("r"));
            int c = 0, r = 0;
            if (!ref.isEmpty() && !parseRef(ref, &c, &r))
                beyondLimits(m_path);
            if (r != 0 && r != row)
                damaged(m_path);
            col = c > 0 ? c : col + 1;
            if (col > MaxColumns)
                beyondLimits(m_path);
            Cell cell = readCell(xml, attrs);
            if (cell.kind != Cell::Kind::Empty)
                cells.emplace_back(col, std::move(cell));
        }
        return inColumnOrder(std::move(cells));
    }

    Cell readCell(PartXml& xml, const QXmlStreamAttributes& attrs)
    {
        const QStringView type = attrs.value(QLatin1StringView("t"));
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
            if (!ok || i < 0 || std::size_t(i) >= m_strings.size())
                damaged(m_path);
            cell.kind = Cell::Kind::Text;
            cell.text = m_strings.at(std::size_t(i));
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
            } else if (style >= 0 && style < int(m_dates.size()) && m_dates[std::size_t(style)]) {
                cell.kind = Cell::Kind::Date;
                cell.date = fromSerial(d, m_date1904);
            } else {
                cell.kind = Cell::Kind::Number;
                cell.number = d;
                const QString written = v.trimmed();
                if (written.size() > 15 && isWholeDigits(written))
                    cell.text = written;
            }
        }
        return cell;
    }

    const QString& m_path;
    const SharedStrings& m_strings;
    const std::vector<bool>& m_dates;
    bool m_date1904;
};

// A pull reader for a worksheet part (and the shared string table) in UTF-8,
// over the part's bytes as they come out of the zip: elements, attributes and text, nesting checked as it
// goes (at most MaxXmlDepth deep, and closed before the part ends), entities
// and character references resolved. Only what a worksheet
// holds is needed; a document this reader does not take (another encoding, a
// document type declaration) is handed to QXmlStreamReader instead, which is
// told before the first element.
class WorksheetXml {
public:
    enum class Token { Start, End, Text, Done };
    struct Unsupported {};

    WorksheetXml(zip_file_t* f, const QString& path) : m_f(f), m_path(path) {}
    ~WorksheetXml() { zip_fclose(m_f); }
    WorksheetXml(const WorksheetXml&) = delete;
    WorksheetXml& operator=(const WorksheetXml&) = delete;

    Token next()
    {
        if (m_pendingEnd) {
            m_pendingEnd = false;
            m_stack.pop_back();
            return Token::End;
        }
        for (;;) {
            if (m_pos >= m_buf.size() && !fill())
                return ended();
            if (m_buf[m_pos] != '<') {
                if (readText())
                    return Token::Text;
                continue;
            }
            const std::size_t end = tagEnd();
            if (end == std::string::npos)
                damaged(m_path);   // cut off inside a tag
            const std::string_view tag(m_buf.data() + m_pos + 1, end - m_pos - 1);
            m_pos = end + 1;
            if (tag.empty())
                damaged(m_path);
            if (tag[0] == '?') {
                if (!m_seenRoot && tag.substr(0, 4) == "?xml")
                    checkDeclaration(tag);
                continue;
            }
            if (tag[0] == '!') {
                if (tag.substr(0, 3) == "!--")
                    continue;
                if (tag.substr(0, 8) == "![CDATA[") {
                    if (m_stack.empty())
                        damaged(m_path);
                    m_text.assign(tag.substr(8, tag.size() - 10));
                    checkUtf8(m_text);
                    return Token::Text;
                }
                if (!m_seenRoot)
                    throw Unsupported{};
                damaged(m_path);
            }
            if (tag[0] == '/') {
                const std::string_view name = trimRight(tag.substr(1));
                closeElement(name);
                m_name = localName(name);
                return Token::End;
            }
            openElement(tag);
            return Token::Start;
        }
    }

    // The element's local name (Start and End).
    std::string_view name() const { return m_name; }
    // An attribute of the element at Start, by its local name; empty when absent.
    // The same as bytes (short values stay in the string itself).
    std::string attributeText(std::string_view name) const
    {
        for (const auto& [n, v] : m_attrs)
            if (localName(n) == name)
                return v.find('&') == std::string_view::npos ? std::string(v) : decoded(v);
        return std::string();
    }
    // The text at Text, entities resolved.
    const std::string& text() const { return m_text; }

    // The text of the element at Start up to its end; a child element is damage.
    std::string elementText()
    {
        std::string out;
        for (;;) {
            const Token t = next();
            if (t == Token::Text)
                out += m_text;
            else if (t == Token::End)
                return out;
            else if (t == Token::Start)
                damaged(m_path);
            else
                return out;
        }
    }
    // Skips the element at Start with all it holds.
    void skipElement()
    {
        for (int depth = 1; depth > 0;) {
            const Token t = next();
            if (t == Token::Start)
                ++depth;
            else if (t == Token::End)
                --depth;
            else if (t == Token::Done)
                return;
        }
    }

private:
    static constexpr std::size_t Chunk = 256 * 1024;
    // Far above a cell's 32,767 characters; a crafted part is refused, not held.
    static constexpr std::size_t MaxPiece = 16 * 1024 * 1024;

    // The part's end: a part cut off before its root element closes is damaged.
    Token ended() const
    {
        if (!m_seenRoot || !m_stack.empty())
            damaged(m_path);
        return Token::Done;
    }

    // Keeps what is not yet read and adds the next bytes; false at the end.
    bool fill()
    {
        if (m_eof)
            return false;
        checkStop();
        m_buf.erase(0, m_pos);
        m_pos = 0;
        if (m_buf.size() > MaxPiece)
            damaged(m_path);
        const std::size_t had = m_buf.size();
        m_buf.resize(had + Chunk);
        const zip_int64_t n = zip_fread(m_f, m_buf.data() + had, Chunk);
        if (n < 0)
            damaged(m_path);
        m_buf.resize(had + std::size_t(n));
        if (n == 0)
            m_eof = true;
        if (!m_started && m_buf.size() >= 3) {
            m_started = true;
            if (m_buf.compare(0, 3, "\xEF\xBB\xBF") == 0)
                m_buf.erase(0, 3);
            else if (m_buf.compare(0, 2, "\xFF\xFE") == 0 || m_buf.compare(0, 2, "\xFE\xFF") == 0)
                throw Unsupported{};
        }
        return n > 0;
    }

    // The '>' that ends the tag at m_pos, reading on as needed (quotes,
    // comments and CDATA may hold a '>').
    std::size_t tagEnd()
    {
        static constexpr std::string_view Comment = "<!--";
        static constexpr std::string_view Cdata = "<![CDATA[";
        for (;;) {
            const std::string_view rest(m_buf.data() + m_pos, m_buf.size() - m_pos);
            const auto startsAs = [&rest](std::string_view lead) {
                return rest.substr(0, lead.size()) == lead.substr(0, std::min(rest.size(), lead.size()));
            };
            // A document type declaration (and what it may declare) is for QXmlStreamReader.
            if (!m_seenRoot && rest.size() >= 2 && rest[1] == '!' && !startsAs(Comment))
                throw Unsupported{};
            std::size_t end = std::string_view::npos;
            bool decided = true;
            if (startsAs(Comment) || startsAs(Cdata)) {
                const bool comment = startsAs(Comment);
                const std::string_view lead = comment ? Comment : Cdata;
                if (rest.size() < lead.size()) {
                    decided = false;
                } else {
                    const std::size_t e = rest.find(comment ? "-->" : "]]>", lead.size());
                    end = e == std::string_view::npos ? e : e + 2;
                }
            }
            if (decided && end == std::string_view::npos && !startsAs(Comment) && !startsAs(Cdata)) {
                char quote = 0;
                for (std::size_t i = 1; i < rest.size(); ++i) {
                    const char ch = rest[i];
                    if (ch == '<') {
                        damaged(m_path);   // not in a tag, nor in an attribute's value
                    } else if (quote) {
                        if (ch == quote)
                            quote = 0;
                    } else if (ch == '"' || ch == '\'') {
                        quote = ch;
                    } else if (ch == '>') {
                        end = i;
                        break;
                    }
                }
            }
            if (end != std::string_view::npos)
                return m_pos + end;
            if (!fill())
                return std::string::npos;
        }
    }

    bool readText()
    {
        std::size_t lt;
        while ((lt = m_buf.find('<', m_pos)) == std::string::npos) {
            if (!fill()) {
                lt = m_buf.size();
                break;
            }
        }
        const std::string_view raw(m_buf.data() + m_pos, lt - m_pos);
        m_pos = lt;
        if (m_stack.empty()) {
            for (const char ch : raw)
                if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n')
                    damaged(m_path);
            return false;
        }
        m_text = decoded(raw);
        checkUtf8(m_text);
        return true;
    }

    void checkDeclaration(std::string_view decl) const
    {
        const std::size_t e = decl.find("encoding");
        if (e == std::string_view::npos)
            return;
        std::size_t q = decl.find_first_of("\"'", e);
        if (q == std::string_view::npos)
            damaged(m_path);
        const std::size_t close = decl.find(decl[q], q + 1);
        if (close == std::string_view::npos)
            damaged(m_path);
        QString enc = QString::fromLatin1(decl.substr(q + 1, close - q - 1)).toLower();
        if (enc != u"utf-8" && enc != u"utf8")
            throw Unsupported{};
    }

    static std::string_view trimRight(std::string_view s)
    {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
            s.remove_suffix(1);
        return s;
    }
    static bool isSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }
    static std::string_view localName(std::string_view qname)
    {
        const std::size_t colon = qname.find(':');
        return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    }
    static bool isNameChar(char ch)
    {
        return ch != '=' && ch != '/' && ch != '>' && ch != '<' && ch != '"' && ch != '\'' && !isSpace(ch);
    }

    void openElement(std::string_view tag)
    {
        if (m_seenRoot && m_stack.empty())
            damaged(m_path);   // a second root
        m_seenRoot = true;
        bool selfClosing = false;
        if (tag.back() == '/') {
            selfClosing = true;
            tag.remove_suffix(1);
        }
        std::size_t i = 0;
        while (i < tag.size() && isNameChar(tag[i]))
            ++i;
        const std::string_view qname = tag.substr(0, i);
        if (qname.empty())
            damaged(m_path);
        if (m_stack.size() >= std::size_t(MaxXmlDepth))
            tooDeep(m_path);
        m_attrs.clear();
        for (;;) {
            const std::size_t before = i;
            while (i < tag.size() && isSpace(tag[i]))
                ++i;
            if (i == tag.size())
                break;
            if (i == before)
                damaged(m_path);   // attributes are set apart by spaces
            const std::size_t nameFrom = i;
            while (i < tag.size() && isNameChar(tag[i]))
                ++i;
            const std::string_view attrName = tag.substr(nameFrom, i - nameFrom);
            while (i < tag.size() && isSpace(tag[i]))
                ++i;
            if (attrName.empty() || i == tag.size() || tag[i] != '=')
                damaged(m_path);
            ++i;
            while (i < tag.size() && isSpace(tag[i]))
                ++i;
            if (i == tag.size() || (tag[i] != '"' && tag[i] != '\''))
                damaged(m_path);
            const char quote = tag[i++];
            const std::size_t close = tag.find(quote, i);
            if (close == std::string_view::npos)
                damaged(m_path);
            const std::string_view value = tag.substr(i, close - i);
            if (value.find('<') != std::string_view::npos)
                damaged(m_path);
            m_attrs.emplace_back(attrName, value);
            i = close + 1;
        }
        m_stack.emplace_back(qname);
        m_name = localName(qname);
        m_pendingEnd = selfClosing;
    }

    void closeElement(std::string_view qname)
    {
        if (m_stack.empty() || m_stack.back() != qname)
            damaged(m_path);
        m_stack.pop_back();
    }

    // Text with its entities and character references resolved.
    std::string decoded(std::string_view raw) const
    {
        std::string out;
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size();) {
            const std::size_t amp = raw.find('&', i);
            if (amp == std::string_view::npos) {
                out.append(raw.substr(i));
                break;
            }
            out.append(raw.substr(i, amp - i));
            const std::size_t semi = raw.find(';', amp);
            if (semi == std::string_view::npos || semi - amp > 12)
                damaged(m_path);
            const std::string_view e = raw.substr(amp + 1, semi - amp - 1);
            if (e == "lt")
                out += '<';
            else if (e == "gt")
                out += '>';
            else if (e == "amp")
                out += '&';
            else if (e == "quot")
                out += '"';
            else if (e == "apos")
                out += '\'';
            else if (e.size() > 1 && e[0] == '#')
                appendCodePoint(out, e.substr(1));
            else
                damaged(m_path);
            i = semi + 1;
        }
        return out;
    }

    void appendCodePoint(std::string& out, std::string_view digits) const
    {
        const bool hex = digits[0] == 'x';
        if (hex)
            digits.remove_prefix(1);
        std::uint32_t cp = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
        const bool valid = ec == std::errc() && end == digits.data() + digits.size() &&
                           (cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                            (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF));
        if (!valid)
            damaged(m_path);
        const char32_t c = cp;
        out += QString::fromUcs4(&c, 1).toStdString();
    }

    // Bytes that are not UTF-8 make the part damaged, as an XML reader says.
    void checkUtf8(const std::string& s) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* e = p + s.size();
        while (p < e) {
            if (*p < 0x80) {
                if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')
                    damaged(m_path);
                ++p;
                continue;
            }
            int n = 0;
            char32_t cp = 0;
            if ((*p & 0xE0) == 0xC0)
                n = 1, cp = *p & 0x1F;
            else if ((*p & 0xF0) == 0xE0)
                n = 2, cp = *p & 0x0F;
            else if ((*p & 0xF8) == 0xF0)
                n = 3, cp = *p & 0x07;
            else
                damaged(m_path);
            if (e - p <= n)
                damaged(m_path);
            for (int k = 1; k <= n; ++k) {
                if ((p[k] & 0xC0) != 0x80)
                    damaged(m_path);
                cp = (cp << 6) | (p[k] & 0x3F);
            }
            const char32_t least[] = {0, 0x80, 0x800, 0x10000};
            if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
                damaged(m_path);
            p += n + 1;
        }
    }

    zip_file_t* m_f;
    const QString& m_path;
    std::string m_buf;
    std::size_t m_pos = 0;
    bool m_eof = false;
    bool m_started = false;
    bool m_seenRoot = false;
    bool m_pendingEnd = false;
    std::vector<std::string> m_stack;
    std::string_view m_name;
    std::string m_text;
    std::vector<std::pair<std::string_view, std::string_view>> m_attrs;
};

// Numbers as a worksheet writes them, read from the bytes; what is not
// plainly written goes through QString's reading, as before.
std::string_view trimmedAscii(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool plainNumber(std::string_view s)
{
    if (s.empty())
        return false;
    for (const char ch : s)
        if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e' || ch == 'E'))
            return false;
    return true;
}

qint64 integerOf(std::string_view text, bool* ok)
{
    const std::string_view t = trimmedAscii(text);
    qint64 n = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (!t.empty() && t.front() != '+' && ec == std::errc() && end == t.data() + t.size()) {
        *ok = true;
        return n;
    }
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLongLong(ok);
}

double doubleOf(std::string_view text, bool* ok)
{
    const std::string_view t = trimmedAscii(text);
    if (plainNumber(t) && t.front() != '+') {
        double d = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
        if (ec == std::errc() && end == t.data() + t.size()) {
            *ok = true;
            return d;
        }
    }
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toDouble(ok);
}

// "AB12" -> column 28, row 12, as parseRef, from the bytes.
bool parseRef(std::string_view ref, int* column, int* row)
{
    std::size_t i = 0;
    qint64 c = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        if (i >= 3)
            return false;
        c = c * 26 + ((ref[i] & ~0x20) - 'A' + 1);
        ++i;
    }
    if (i < ref.size() && static_cast<unsigned char>(ref[i]) >= 0x80)
        return false;
    qint64 r = 0;
    const std::size_t digitsFrom = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && i - digitsFrom < 8) {
        r = r * 10 + (ref[i] - '0');
        ++i;
    }
    if (i != ref.size() || c > MaxColumns || r > MaxRows)
        return false;
    *column = int(c);
    *row = int(r);
    return true;
}

// stringItem over the worksheet reader.
std::string stringItem(WorksheetXml& xml)
{
    std::string out;
    int depth = 1;
    bool inPhonetic = false;
    while (depth > 0) {
        const auto tok = xml.next();
        if (tok == WorksheetXml::Token::Done)
            break;
        if (tok == WorksheetXml::Token::Start) {
            ++depth;
            if (xml.name() == "rPh")
                inPhonetic = true;
            else if (xml.name() == "t" && !inPhonetic)
                out += xml.elementText(), --depth;
        } else if (tok == WorksheetXml::Token::End) {
            --depth;
            if (xml.name() == "rPh")
                inPhonetic = false;
        }
    }
    return out;
}

// XlsxRows over the worksheet reader: the same rows, cells and refusals.
class FastXlsxRows {
public:
    FastXlsxRows(const QString& path, const SharedStrings& strings, const std::vector<bool>& dates, bool date1904)
        : m_path(path), m_strings(strings), m_dates(dates), m_date1904(date1904)
    {
    }

    // False when the part is one for QXmlStreamReader (told before any row is handed on).
    bool read(WorksheetXml& xml, const RowSink& sink)
    {
        int row = 0;
        try {
            for (;;) {
                const auto tok = xml.next();
                if (tok == WorksheetXml::Token::Done)
                    return true;
                if (tok != WorksheetXml::Token::Start || xml.name() != "row")
                    continue;
                const int r = rowNumber(xml.attributeText("r"));
                if (r != 0 && r <= row)
                    damaged(m_path);
                row = r > 0 ? r : row + 1;
                if (row > MaxRows)
                    beyondLimits(m_path);
                RowCells cells = rowCells(xml, row);
                if (!cells.empty() && !sink(row, cells))
                    return true;
            }
        } catch (const WorksheetXml::Unsupported&) {
            return false;
        }
    }

private:
    int rowNumber(const std::string& v) const
    {
        if (v.empty())
            return 0;
        bool ok = false;
        const qint64 r = integerOf(v, &ok);
        if (!ok)
            damaged(m_path);
        if (r < 1 || r > MaxRows)
            beyondLimits(m_path);
        return int(r);
    }

    RowCells rowCells(WorksheetXml& xml, int row)
    {
        RowCells cells;
        int col = 0;
        for (;;) {
            const auto tok = xml.next();
            if (tok == WorksheetXml::Token::Done || (tok == WorksheetXml::Token::End && xml.name() == "row"))
                break;
            if (tok != WorksheetXml::Token::Start)
                continue;
            if (xml.name() != "c") {
                xml.skipElement();
                continue;
            }
            const std::string ref = xml.attributeText("r");
            int c = 0, r = 0;
            if (!ref.empty() && !parseRef(ref, &c, &r))
                beyondLimits(m_path);
            if (r != 0 && r != row)
                damaged(m_path);
            col = c > 0 ? c : col + 1;
            if (col > MaxColumns)
                beyondLimits(m_path);
            Cell cell = readCell(xml);
            if (cell.kind != Cell::Kind::Empty)
                cells.emplace_back(col, std::move(cell));
        }
        return inColumnOrder(std::move(cells));
    }

    Cell readCell(WorksheetXml& xml)
    {
        const std::string type = xml.attributeText("t");
        bool styleOk = false;
        const std::string styleText = xml.attributeText("s");
        int style = styleText.empty() ? 0 : int(integerOf(styleText, &styleOk));
        if (!styleOk || style != qint64(int(style)))
            style = 0;
        std::string v;
        std::string inlineText;
        bool hasInline = false;
        for (;;) {
            const auto tok = xml.next();
            if (tok == WorksheetXml::Token::Done || (tok == WorksheetXml::Token::End && xml.name() == "c"))
                break;
            if (tok != WorksheetXml::Token::Start)
                continue;
            if (xml.name() == "v")
                v = xml.elementText();
            else if (xml.name() == "is")
                inlineText = stringItem(xml), hasInline = true;
            else
                xml.skipElement();
        }
        Cell cell;
        if (type == "s") {
            bool ok = false;
            const qint64 i = integerOf(v, &ok);
            if (!ok || i < 0 || std::size_t(i) >= m_strings.size())
                damaged(m_path);
            cell.kind = Cell::Kind::Text;
            cell.text = m_strings.at(std::size_t(i));
        } else if (type == "inlineStr" || hasInline) {
            cell.kind = Cell::Kind::Text;
            cell.text = QString::fromUtf8(inlineText.data(), qsizetype(inlineText.size()));
        } else if (type == "str" || type == "e") {
            cell.kind = Cell::Kind::Text;
            cell.text = QString::fromUtf8(v.data(), qsizetype(v.size()));
        } else if (type == "b") {
            cell.kind = Cell::Kind::Number;
            cell.number = trimmedAscii(v) == "1" ? 1 : 0;
        } else if (!v.empty()) {
            bool ok = false;
            const double d = doubleOf(v, &ok);
            if (!ok) {
                cell.kind = Cell::Kind::Text;
                cell.text = QString::fromUtf8(v.data(), qsizetype(v.size()));
            } else if (style >= 0 && style < int(m_dates.size()) && m_dates[std::size_t(style)]) {
                cell.kind = Cell::Kind::Date;
                cell.date = fromSerial(d, m_date1904);
            } else {
                cell.kind = Cell::Kind::Number;
                cell.number = d;
                const std::string_view written = trimmedAscii(v);
                if (written.size() > 15) {
                    const QString w = QString::fromUtf8(written.data(), qsizetype(written.size()));
                    if (isWholeDigits(w))
                        cell.text = w;
                }
            }
        }
        return cell;
    }

    const QString& m_path;
    const SharedStrings& m_strings;
    const std::vector<bool>& m_dates;
    bool m_date1904;
};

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

void readXlsx(const QString& path, const RowSink& sink)
{
    const Package pkg(path);
    bool date1904 = false;
    const QString sheetPart = firstSheetPart(pkg, &date1904, path);
    const SharedStrings strings = sharedStringsOf(pkg, path);
    const std::vector<bool> dates = dateStyles(pkg.stream(QStringLiteral("xl/styles.xml")).get(), path);
    {
        WorksheetXml xml(pkg.open(sheetPart), path);
        if (FastXlsxRows(path, strings, dates, date1904).read(xml, sink))
            return;
    }
    XlsxRows(path, strings, dates, date1904).read(pkg.stream(sheetPart).get(), sink);
}

// ---- .xls ---------------------------------------------------------------------

// The .xls reader runs in a child process made for one file: freexl has
// read past its buffers on crafted files, and there that ends the child, not
// the desk. The child writes what it read to a pipe; the desk takes it only
// when the child ended normally, so a file is read whole or not at all.
namespace Xls {

enum Status : std::uint8_t { Ok = 0, Damaged = 1, NoSheet = 2, Password = 3 };

struct XlsHandle {
    const void* h = nullptr;
    ~XlsHandle()
    {
        if (h)
            freexl_close(h);
    }
};

// Buffered writes to the pipe; in the child only plain system calls.
class Out {
public:
    explicit Out(int fd) : m_fd(fd) {}
    ~Out() { flush(); }
    void put(const void* data, std::size_t n)
    {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            if (m_used == sizeof m_buf)
                flush();
            const std::size_t k = std::min(n, sizeof m_buf - m_used);
            std::memcpy(m_buf + m_used, p, k);
            m_used += k;
            p += k;
            n -= k;
        }
    }
    template <typename T>
    void put(T v) { put(&v, sizeof v); }
    void flush()
    {
        std::size_t done = 0;
        while (done < m_used) {
            const ssize_t n = ::write(m_fd, m_buf + done, m_used - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                _exit(1);
            done += std::size_t(n);
        }
        m_used = 0;
    }

private:
    int m_fd;
    char m_buf[65536];
    std::size_t m_used = 0;
};

// Record: row (u32), column (u16), freexl cell type (u8), then a double or
// a text (u32 length, UTF-8). The end: column 0xFFFF and a status byte.
std::uint8_t readInChild(const char* file, Out& out)
{
    XlsHandle xls;
    if (freexl_open(file, &xls.h) != FREEXL_OK)
        return Damaged;
    unsigned int sheets = 0;
    if (freexl_get_info(xls.h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        return NoSheet;
    unsigned int password = 0;
    if (freexl_get_info(xls.h, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
        return Password;
    if (freexl_select_active_worksheet(xls.h, 0) != FREEXL_OK)
        return NoSheet;
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(xls.h, &rows, &cols) != FREEXL_OK || rows > unsigned(MaxRows))
        return Damaged;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(xls.h, r, c, &v) != FREEXL_OK)
                return Damaged;
            if (v.type == FREEXL_CELL_NULL)
                continue;
            out.put(std::uint32_t(r + 1));
            out.put(std::uint16_t(c + 1));
            out.put(std::uint8_t(v.type));
            switch (v.type) {
            case FREEXL_CELL_INT:
                out.put(double(v.value.int_value));
                break;
            case FREEXL_CELL_DOUBLE:
                out.put(v.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: {
                const char* t = v.value.text_value ? v.value.text_value : "";
                const std::uint32_t n = std::uint32_t(std::strlen(t));
                out.put(n);
                out.put(t, n);
                break;
            }
            default:
                return Damaged;
            }
        }
    }
    return Ok;
}

[[noreturn]] void childMain(const char* file, int fd)
{
    // A file that makes the library loop or grow without end is stopped too.
    alarm(120);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#if !defined(__SANITIZE_ADDRESS__) && !(defined(__has_feature) && __has_feature(address_sanitizer))
    rlimit mem{2048ull << 20, 2048ull << 20};
    setrlimit(RLIMIT_AS, &mem);
#endif
    std::uint8_t status = Damaged;
    {
        Out out(fd);
        status = readInChild(file, out);
        out.put(std::uint32_t(0));
        out.put(std::uint16_t(0xFFFF));
        out.put(status);
    }
    _exit(0);
}

// What the child wrote, or empty when it did not end normally.
QByteArray runChild(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw SheetError(QStringLiteral("无法读取文件：%1").arg(fileLabel(path)));
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw SheetError(QStringLiteral("无法读取文件：%1").arg(fileLabel(path)));
    }
    if (pid == 0) {
        ::close(fds[0]);
        childMain(name.constData(), fds[1]);
    }
    ::close(fds[1]);
    // An .xls holds at most 65,536 x 256 cells; its text is bounded by the file.
    constexpr qsizetype MaxOutput = 512ll * 1024 * 1024;
    QByteArray bytes;
    bool tooLarge = false;
    bool stopped = false;
    char buf[65536];
    for (;;) {
        // A reading that may be stopped looks at its stop while the child works.
        if (t_stop) {
            if (t_stop->load(std::memory_order_relaxed)) {
                stopped = true;
                ::kill(pid, SIGKILL);
                break;
            }
            pollfd ready{fds[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) == 0 || (ready.revents == 0))
                continue;
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (bytes.size() + n > MaxOutput) {
            tooLarge = true;
            ::kill(pid, SIGKILL);
            break;
        }
        bytes.append(buf, n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped)
        throw Stopped{};
    if (tooLarge || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return bytes;
}

class Input {
public:
    Input(const QByteArray& b, const QString& path) : m_b(b), m_path(path) {}
    template <typename T>
    T get()
    {
        T v;
        take(&v, sizeof v);
        return v;
    }
    QString text()
    {
        const auto n = get<std::uint32_t>();
        if (n > std::uint32_t(m_b.size() - m_pos))
            damaged(m_path);
        const QString t = QString::fromUtf8(m_b.constData() + m_pos, qsizetype(n));
        m_pos += n;
        return t;
    }

private:
    void take(void* to, std::size_t n)
    {
        if (qsizetype(n) > m_b.size() - m_pos)
            damaged(m_path);
        std::memcpy(to, m_b.constData() + m_pos, n);
        m_pos += qsizetype(n);
    }
    const QByteArray& m_b;
    const QString& m_path;
    qsizetype m_pos = 0;
};

Cell cellOf(std::uint8_t type, Input& in)
{
    Cell cell;
    switch (type) {
    case FREEXL_CELL_INT:
    case FREEXL_CELL_DOUBLE:
        cell.kind = Cell::Kind::Number;
        cell.number = in.get<double>();
        break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        cell.kind = Cell::Kind::Text;
        cell.text = in.text();
        break;
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME: {
        const QString t = in.text();
        QDateTime d = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!d.isValid())
            d = QDateTime(QDate::fromString(t, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
        cell.kind = d.isValid() ? Cell::Kind::Date : Cell::Kind::Text;
        cell.date = d;
        cell.text = t;
        break;
    }
    case FREEXL_CELL_TIME: {
        const QTime t = QTime::fromString(in.text(), QStringLiteral("HH:mm:ss"));
        cell.kind = Cell::Kind::Date;
        cell.date = QDateTime(QDate(1899, 12, 30), t);
        break;
    }
    }
    return cell;
}

void read(const QString& path, const RowSink& sink)
{
    const QByteArray bytes = runChild(path);
    if (bytes.isEmpty())
        damaged(path);
    // Checked whole before the first row is handed on.
    std::vector<std::pair<int, RowCells>> rows;
    Input in(bytes, path);
    for (;;) {
        const auto row = in.get<std::uint32_t>();
        const auto col = in.get<std::uint16_t>();
        const auto type = in.get<std::uint8_t>();
        if (col == 0xFFFF) {
            if (type == NoSheet)
                throw SheetError(QStringLiteral("工作簿中没有工作表：%1").arg(fileLabel(path)));
            if (type == Password)
                throw SheetError(QStringLiteral("文件设有密码，无法读取：%1").arg(fileLabel(path)));
            if (type != Ok)
                damaged(path);
            break;
        }
        if (row < 1 || row > std::uint32_t(MaxRows) || col < 1 || col > MaxColumns)
            beyondLimits(path);
        if (rows.empty() || rows.back().first != int(row)) {
            if (!rows.empty() && rows.back().first > int(row))
                damaged(path);
            rows.emplace_back(int(row), RowCells{});
        }
        Cell cell = cellOf(type, in);
        if (cell.kind != Cell::Kind::Empty)
            rows.back().second.emplace_back(int(col), std::move(cell));
    }
    for (auto& [row, cells] : rows)
        if (!cells.empty() && !sink(row, cells))
            return;
}

} // namespace Xls

} // namespace

QString Cell::toText() const
{
    switch (kind) {
    case Kind::Empty:
        return QString();
    case Kind::Text:
        return text;
    case Kind::Number:
        return numberText(number, text);
    case Kind::Date:
        return date.time() == QTime(0, 0) ? date.date().toString(QStringLiteral("yyyy-MM-dd"))
                                          : date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return QString();
}

const Cell& Sheet::at(int row, int column) const
{
    const auto r = std::lower_bound(m_rows.begin(), m_rows.end(), row,
                                    [](const auto& held, int wanted) { return held.first < wanted; });
    if (r == m_rows.end() || r->first != row)
        return EmptyCell;
    const auto c = std::lower_bound(r->second.begin(), r->second.end(), column,
                                    [](const auto& held, int wanted) { return held.first < wanted; });
    return c == r->second.end() || c->first != column ? EmptyCell : c->second;
}

void Sheet::addRow(int row, RowCells cells)
{
    if (cells.empty() || (!m_rows.empty() && m_rows.back().first >= row))
        return;
    m_columns = std::max(m_columns, cells.back().first);
    cells.shrink_to_fit();
    m_rows.emplace_back(row, std::move(cells));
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

void readRows(const QString& path, const RowSink& sink, const std::atomic<bool>* stop)
{
    QFile f(path);
    if (!f.exists())
        throw SheetError(QStringLiteral("文件不存在：%1").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw SheetError(QStringLiteral("无法打开文件：%1").arg(path));
    const QByteArray head = f.read(8);
    f.close();
    const bool xlsx = head.startsWith(QByteArrayLiteral("PK\x03\x04"));
    if (!xlsx && head != QByteArray::fromHex("d0cf11e0a1b11ae1"))
        throw SheetError(QStringLiteral("文件不是 Excel 工作簿：%1").arg(fileLabel(path)));
    struct StopScope {
        explicit StopScope(const std::atomic<bool>* stop) : m_outer(std::exchange(t_stop, stop)) {}
        ~StopScope() { t_stop = m_outer; }
        const std::atomic<bool>* m_outer;
    } scope(stop);
    try {
        if (xlsx)
            readXlsx(path, sink);
        else
            Xls::read(path, sink);
    } catch (const Stopped&) {
    }
}

Sheet readFirstSheet(const QString& path)
{
    Sheet sheet;
    readRows(path, [&sheet](int row, RowCells& cells) {
        sheet.addRow(row, std::move(cells));
        return true;
    });
    return sheet;
}

} // namespace SheetReader
