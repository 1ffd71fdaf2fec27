/*
 * Reads the shared strings and the rows of an .xlsx sheet with Qt's XML stream reader.
 * sharedStrings has to run first, because a cell of type s holds just an index into its result.
 * readRowsQt then hands the sink one row at a time, so the sheet is not held whole here. Row and
 * cell numbers may be absent from the file and are then counted on from the previous one. Bad
 * input goes to damaged or beyondLimits, and the code after those calls relies on their not
 * returning.
 */
#include "SheetQtXml.h"

namespace SheetReader::detail {

namespace {

// Text of the element the reader stands on, with the text of its runs
// (<r><t>) and without phonetic guides (<rPh>).
QString stringItem(PartXml& xml)
{
    QString out;
    // Counts open elements, starting with the one the reader is on, so the loop ends just past its
    // own end tag. readElementText consumes the end tag of t itself, hence the extra decrement
    // there. Runs "Ab" and "cd" come out as "Abcd".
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

// "AB12" -> column 28, row 12 (row 0 when the reference has no digits);
// false when it is not a reference within the format's limits.
bool parseRef(QStringView ref, int* column, int* row)
{
    int i = 0;
    qint64 c = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        const char16_t u = ref[i].toUpper().unicode();
        // isLetter also accepts letters outside A to Z, so the range is tested again. For "AB", c
        // goes 1, then 1 * 26 + 2 = 28.
        if (u < u'A' || u > u'Z' || i >= 3)
            return false;
        c = c * 26 + (u - u'A' + 1);
        ++i;
    }
    qint64 r = 0;
    const int digitsFrom = i;
    // After eight digits the loop stops, which keeps r small; a ninth leaves i short of the end
    // and the reference is refused.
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
    // A written 0 is refused too, so a returned 0 can only mean that the attribute was absent.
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
            // After row 7 a row without a number is row 8. The limit is tested again because this
            // count has not passed through rowNumberOf.
            row = r > 0 ? r : row + 1;
            if (row > MaxRows)
                beyondLimits(m_path);
            RowCells cells = rowCells(xml, row);
            // An empty row is not reported but still moves the count. A sink that stops the
            // reading skips checkEnd, as the rest of the part has not been read.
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
            // Copied, since readCell looks at the type after it has moved the reader on.
            const QXmlStreamAttributes attrs = xml.attributes();
            const QStringView ref = attrs.value(QLatin1StringView("r"));
            int c = 0, r = 0;
            if (!ref.isEmpty() && !parseRef(ref, &c, &r))
                beyondLimits(m_path);
            if (r != 0 && r != row)
                damaged(m_path);
            // A dropped empty cell still counts: after C, a cell without a reference is D even if
            // C was empty.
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
        // A missing s reads as 0, the first style.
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
                // A double keeps about 15 digits: 123456789012345678 would come back ending in
                // 680. The digits as written stay in text beside the number, so a long card number
                // is not lost.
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

} // namespace

SharedStrings sharedStrings(QIODevice* part, const QString& path)
{
    SharedStrings out;
    // A workbook may have no shared strings; a cell of type s is then reported as damaged.
    if (!part)
        return out;
    PartXml xml(part, path);
    while (!xml.atEnd()) {
        // Empty items are added too, because cells refer to items by position.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
            out.add(stringItem(xml), path);
    }
    xml.checkEnd();
    return out;
}

void readRowsQt(QIODevice* part, const QString& path, const SharedStrings& strings, const std::vector<bool>& dates,
                bool date1904, const RowSink& sink)
{
    XlsxRows(path, strings, dates, date1904).read(part, sink);
}

} // namespace SheetReader::detail
