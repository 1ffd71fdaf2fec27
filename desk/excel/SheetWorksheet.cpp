/*
 * Turns the stream of worksheet tokens into rows of typed cells and hands each row that holds
 * something to the sink. The reading goes down by level, from rows to cells to a cell's value, and
 * each level consumes its element up to the end tag before the one above reads on. All share one
 * PartXml, so a level that stopped early or read too far would put the others out of step.
 * Positions missing in the file are counted on from the previous row or cell. stringItem also
 * serves the shared string table.
 */
#include "SheetWorksheet.h"

#include <charconv>
#include <cmath>

namespace SheetReader::detail {

namespace {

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

// std::from_chars would also accept words such as "inf" and "nan"; this test leaves them to
// QString's reading.
bool plainNumber(std::string_view s)
{
    if (s.empty())
        return false;
    for (const char ch : s)
        if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e' || ch == 'E'))
            return false;
    return true;
}

// The fast path must consume the whole trimmed text. "12" passes; "+12" goes to QString's reading,
// which gives 12; "1.5" stops at the point and fails there too. Empty or overflowing text ends
// with *ok false.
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
        // A number followed by leftovers, as in "1-2", must not pass as 1.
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
        // Clearing bit 0x20 makes the letter upper case. "AB" gives 1, then 1 * 26 + 2 = 28.
        c = c * 26 + ((ref[i] & ~0x20) - 'A' + 1);
        ++i;
    }
    if (i < ref.size() && static_cast<unsigned char>(ref[i]) >= 0x80)
        return false;
    qint64 r = 0;
    const std::size_t digitsFrom = i;
    // At most eight digits are read, enough for the seven of MaxRows and too few to overflow; a
    // ninth stays unread and fails the test below.
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && i - digitsFrom < 8) {
        r = r * 10 + (ref[i] - '0');
        ++i;
    }
    // Either part may be missing and is then 0: "12" gives column 0 and "AB" row 0. The caller
    // takes 0 as not given.
    if (i != ref.size() || c > MaxColumns || r > MaxRows)
        return false;
    *column = int(c);
    *row = int(r);
    return true;
}

} // namespace

// Call it with the start tag of the item just read; it returns after the matching end tag. The
// texts of all runs are joined, so runs "ab" and "c" give "abc", while phonetic readings (rPh) are
// left out.
std::string stringItem(PartXml& xml)
{
    std::string out;
    // Starts at 1 for the item itself. elementText takes the end tag of a t with it, so the depth
    // raised for that t is lowered on the spot; otherwise the loop would run on past the item.
    int depth = 1;
    bool inPhonetic = false;
    while (depth > 0) {
        const auto tok = xml.next();
        if (tok == PartXml::Token::Done)
            break;
        if (tok == PartXml::Token::Start) {
            ++depth;
            if (xml.name() == "rPh")
                inPhonetic = true;
            else if (xml.name() == "t" && !inPhonetic)
                xml.appendBounded(out, xml.elementText()), --depth;
        } else if (tok == PartXml::Token::End) {
            --depth;
            if (xml.name() == "rPh")
                inPhonetic = false;
        }
    }
    return out;
}

namespace {

// The rows of a worksheet and their cells.
class WorksheetRows {
public:
    WorksheetRows(const QString& path, const SharedStrings& strings, const std::vector<bool>& dates, bool date1904)
        : m_path(path), m_strings(strings), m_dates(dates), m_date1904(date1904)
    {
    }

    void read(PartXml& xml, const RowSink& sink)
    {
        int row = 0;
        for (;;) {
            const auto tok = xml.next();
            if (tok == PartXml::Token::Done)
                return;
            if (tok != PartXml::Token::Start || xml.name() != "row")
                continue;
            const int r = rowNumber(xml.attributeText("r"));
            // Row numbers must rise, since the sink is promised ascending rows. Rows numbered 3,
            // none, 7 become 3, 4, 7; a 5 after them is damage.
            if (r != 0 && r <= row)
                damaged(m_path);
            row = r > 0 ? r : row + 1;
            // rowNumber has checked a written number; this catches an unnumbered row that follows
            // the last possible one.
            if (row > MaxRows)
                beyondLimits(m_path);
            // Read even if nothing comes of it: an empty row is not handed on, but it still moves
            // the count.
            RowCells cells = rowCells(xml, row);
            if (!cells.empty() && !sink(row, cells))
                return;
        }
    }

private:
    int rowNumber(const std::string& v) const
    {
        // 0 stands for a missing number; a written 0 never gets that far, as it is refused below.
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

    RowCells rowCells(PartXml& xml, int row)
    {
        // Holds cells in file order until the end. Once it passes 32,768 entries it is sorted and
        // repeats are dropped, leaving at most 16,384, so repeated cells cannot make it grow
        // without end. The kept cell stays ahead of later repeats, so the last one still wins.
        RowCells cells;
        int col = 0;
        for (;;) {
            const auto tok = xml.next();
            if (tok == PartXml::Token::Done || (tok == PartXml::Token::End && xml.name() == "row"))
                break;
            if (tok != PartXml::Token::Start)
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
            // Unlike rows, cells may come out of order: references B, none, A give columns 2, 3,
            // 1, sorted at the end.
            col = c > 0 ? c : col + 1;
            if (col > MaxColumns)
                beyondLimits(m_path);
            Cell cell = readCell(xml);
            // An empty cell is not kept, but it has already moved col on for a following cell
            // without a reference.
            if (cell.kind != Cell::Kind::Empty)
                cells.emplace_back(col, std::move(cell));
            // A cell repeated keeps the last: a row holds at most a cell per column.
            if (cells.size() > 2 * std::size_t(MaxColumns))
                cells = inColumnOrder(std::move(cells));
        }
        return inColumnOrder(std::move(cells));
    }

    // Gathers the children up to the cell's end tag first and decides the kind afterwards, so the
    // order of v and is does not matter. A missing or unreadable style number counts as style 0.
    Cell readCell(PartXml& xml)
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
            if (tok == PartXml::Token::Done || (tok == PartXml::Token::End && xml.name() == "c"))
                break;
            if (tok != PartXml::Token::Start)
                continue;
            if (xml.name() == "v")
                v = xml.elementText();
            else if (xml.name() == "is")
                inlineText = stringItem(xml), hasInline = true;
            else
                xml.skipElement();
        }
        // Stays Empty when there is neither a type nor a value, as with a cell that is merely
        // formatted; rowCells then drops it.
        Cell cell;
        if (type == "s") {
            bool ok = false;
            // The value is an index into the shared strings, counted from 0; one that is empty,
            // unreadable or past the table refuses the file.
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
            // A value that does not read as a number is kept as text instead of refusing the file.
            if (!ok) {
                cell.kind = Cell::Kind::Text;
                cell.text = QString::fromUtf8(v.data(), qsizetype(v.size()));
            } else if (style >= 0 && style < int(m_dates.size()) && m_dates[std::size_t(style)]) {
                // The style only decides here, for plain numbers. In the 1900 calendar, 1.5
                // becomes 1900-01-01 12:00.
                cell.kind = Cell::Kind::Date;
                cell.date = fromSerial(d, m_date1904);
            } else {
                cell.kind = Cell::Kind::Number;
                cell.number = d;
                // A double holds 15 digits faithfully but would round a 19-digit account number,
                // so longer whole numbers keep their written digits for Cell::toText. Fractions
                // such as 0.1234567890123456 do not.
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

    // References to the caller's objects, which must outlive this one; readWorksheetRows uses it
    // for a single call.
    const QString& m_path;
    const SharedStrings& m_strings;
    const std::vector<bool>& m_dates;
    bool m_date1904;
};

} // namespace

void readWorksheetRows(PartXml& xml, const QString& path, const SharedStrings& strings,
                       const std::vector<bool>& dates, bool date1904, const RowSink& sink)
{
    WorksheetRows(path, strings, dates, date1904).read(xml, sink);
}

} // namespace SheetReader::detail
