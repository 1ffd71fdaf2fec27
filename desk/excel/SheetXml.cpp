/*
 * Splits one XML part of a zip archive into start, end and text tokens, reading it in chunks. The
 * caller pulls tokens with next, which finds the end of a tag through tagEnd or takes text through
 * readText; both call fill when the buffer runs out. On the first chunk fill has start settle the
 * encoding, and from then on m_buf holds UTF-8. m_stack keeps the open elements, so a wrong
 * closing tag or a part cut short is reported as damage. Since fill drops what was read and sets
 * m_pos to 0, positions are kept relative to m_pos while more is read.
 */
#include "SheetXml.h"

#include <QByteArray>
#include <algorithm>
#include <charconv>

namespace SheetReader::detail {

namespace {

// Bytes looked at by the searches for tag and text ends, per thread. A reader adds its count when
// it is destroyed, so one still in use is not included.
thread_local std::uint64_t t_lookedAt = 0;

std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}
bool isSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}
// Cuts the namespace prefix: x:row gives row, and a name without a colon stays as it is.
std::string_view localName(std::string_view qname)
{
    const std::size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}
// Takes in whatever does not end a name; it does not check a name against the XML rules.
bool isNameChar(char ch)
{
    return ch != '=' && ch != '/' && ch != '>' && ch != '<' && ch != '"' && ch != '\'' && !isSpace(ch);
}

[[noreturn]] void doctype(const QString& path)
{
    throw SheetError(QStringLiteral("文件中有文档类型声明（DTD），Excel 文件不含这种内容，无法读取：%1").arg(fileLabel(path)));
}

[[noreturn]] void unknownEncoding(const QString& path)
{
    throw SheetError(QStringLiteral("文件的文字编码无法识别，无法读取：%1").arg(fileLabel(path)));
}

// MaxPiece is in bytes; the shift by 20 turns it into MB for the message.
[[noreturn]] void tooLong(const QString& path)
{
    throw SheetError(QStringLiteral("文件中的一段 XML 超过 %1 MB，无法读取：%2")
                         .arg(QString::number(PartXml::MaxPiece >> 20), fileLabel(path)));
}

[[noreturn]] void tooManyAttributes(const QString& path)
{
    throw SheetError(QStringLiteral("文件中的一个元素有 %1 个以上的属性，无法读取：%2")
                         .arg(QString::number(PartXml::MaxAttributes), fileLabel(path)));
}

} // namespace

std::uint64_t lookedAt()
{
    return t_lookedAt;
}

// Takes over the open zip entry; the destructor closes it.
PartXml::PartXml(zip_file_t* f, const QString& path) : m_f(f), m_path(path) {}

PartXml::~PartXml()
{
    t_lookedAt += m_lookedAt;
    zip_fclose(m_f);
}

PartXml::Token PartXml::next()
{
    // The second half of a self-closing tag: <c/> gives Start, then End on the next call.
    // openElement pushed it like any other element, so it is popped here, and m_name still holds
    // its name.
    if (m_pendingEnd) {
        m_pendingEnd = false;
        m_stack.pop_back();
        return Token::End;
    }
    for (;;) {
        if (m_pos >= m_buf.size() && !fill())
            return ended();
        if (m_buf[m_pos] != '<') {
            // False means blank space outside the root element, which is no token.
            if (readText())
                return Token::Text;
            continue;
        }
        const std::size_t end = tagEnd();
        if (end == std::string::npos)
            damaged(m_path);   // cut off inside a tag
        // Made after tagEnd, which may have moved the buffer. The view stays good although m_pos
        // moves past it, because the bytes are erased by the next fill and not before.
        const std::string_view tag(m_buf.data() + m_pos + 1, end - m_pos - 1);
        m_pos = end + 1;
        if (tag.empty())
            damaged(m_path);
        if (tag[0] == '?')
            continue;   // the declaration was read at the start; instructions are not for us
        if (tag[0] == '!') {
            if (tag.substr(0, 3) == "!--")
                continue;
            if (tag.substr(0, 8) == "![CDATA[") {
                if (m_stack.empty())
                    damaged(m_path);
                // The 10 are the 8 characters of the lead and the closing ]]. For ![CDATA[ab]] the
                // size is 12, which leaves the 2 characters ab. Entities are not resolved here: in
                // CDATA an ampersand stands for itself.
                m_text.assign(tag.substr(8, tag.size() - 10));
                checkUtf8(m_text);
                return Token::Text;
            }
            damaged(m_path);
        }
        if (tag[0] == '/') {
            // Blanks may stand before the closing bracket, as in </row >.
            const std::string_view name = trimRight(tag.substr(1));
            closeElement(name);
            m_name = localName(name);
            return Token::End;
        }
        openElement(tag);
        return Token::Start;
    }
}

// Compares without prefixes, so id also finds r:id, and the first match wins. An absent attribute
// and an empty one both give an empty string.
std::string PartXml::attributeText(std::string_view name) const
{
    for (const auto& [n, v] : m_attrs)
        if (localName(n) == name)
            return v.find('&') == std::string_view::npos ? std::string(v) : decoded(v);
    return std::string();
}

void PartXml::appendBounded(std::string& out, std::string_view piece) const
{
    if (out.size() + piece.size() > MaxPiece)
        tooLong(m_path);
    out += piece;
}

// Call it right after a Start token; it uses up the matching End. Text may come in several pieces:
// <v>1<!-- x -->2</v> gives 12. A child element is damage here.
std::string PartXml::elementText()
{
    std::string out;
    for (;;) {
        const Token t = next();
        if (t == Token::Text)
            appendBounded(out, m_text);
        else if (t == Token::End)
            return out;
        else if (t == Token::Start)
            damaged(m_path);
        else
            return out;
    }
}

// Call it right after a Start token, which is the 1 that depth begins with. For <a><b/></a> it
// goes 2, 1, 0 and stops on the end of a.
void PartXml::skipElement()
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

// The part's end: a part cut off before its root element closes is damaged.
PartXml::Token PartXml::ended() const
{
    if (!m_seenRoot || !m_stack.empty())
        damaged(m_path);
    return Token::Done;
}

// Keeps what is not yet read and adds the next bytes; false at the end.
bool PartXml::fill()
{
    if (m_eof)
        return false;
    checkStop();
    // Moves the unread bytes to the front, so views into m_buf and absolute positions from before
    // the call are no longer good.
    m_buf.erase(0, m_pos);
    m_pos = 0;
    // What is left now is one unfinished tag or text, so this bounds the memory a single piece can
    // take.
    if (m_buf.size() > MaxPiece)
        tooLong(m_path);
    m_raw.resize(Chunk);
    const zip_int64_t n = zip_fread(m_f, m_raw.data(), Chunk);
    if (n < 0)
        damaged(m_path);
    m_raw.resize(std::size_t(n));
    if (n == 0) {
        m_eof = true;
        return false;
    }
    if (!m_started) {
        m_started = true;
        start(m_raw);
    }
    // The decoder keeps its state between calls, so a character split over two chunks is put
    // together.
    if (m_decoder) {
        const QString text = (*m_decoder)(QByteArrayView(m_raw.data(), qsizetype(m_raw.size())));
        if (m_decoder->hasError())
            damaged(m_path);
        const QByteArray utf8 = text.toUtf8();
        m_buf.append(utf8.constData(), std::size_t(utf8.size()));
    } else {
        m_buf += m_raw;
    }
    return true;
}

// The part's encoding, from its first bytes: a byte order mark, or the
// encoding its declaration names.
void PartXml::start(std::string& raw)
{
    const std::string_view head(raw);
    const auto use = [this](QStringConverter::Encoding e) { m_decoder = std::make_unique<QStringDecoder>(e); };
    // UTF-8 needs no decoder; the mark is cut off so that it does not count as text before the
    // root.
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        raw.erase(0, 3);
        return;
    }
    // The second pattern is <? in UTF-16 without a byte order mark. Where there is a mark, the
    // decoder drops it itself.
    if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 4) == std::string_view("<\0?\0", 4))
        return use(QStringConverter::Utf16LE);
    if (head.substr(0, 2) == "\xFE\xFF" || head.substr(0, 4) == std::string_view("\0<\0?", 4))
        return use(QStringConverter::Utf16BE);
    // Without mark or declaration the part is taken as UTF-8, the default of XML.
    if (head.substr(0, 5) != "<?xml")
        return;
    const std::size_t end = head.find("?>");
    if (end == std::string_view::npos)
        damaged(m_path);   // a declaration longer than a chunk is no declaration
    const std::string_view decl = head.substr(0, end);
    const std::size_t e = decl.find("encoding");
    if (e == std::string_view::npos)
        return;
    // The value may stand in either kind of quote and ends at the same kind: encoding='GBK' gives
    // gbk.
    const std::size_t q = decl.find_first_of("\"'", e);
    if (q == std::string_view::npos)
        damaged(m_path);
    const std::size_t close = decl.find(decl[q], q + 1);
    if (close == std::string_view::npos)
        damaged(m_path);
    const QByteArray name = QByteArray(decl.data() + q + 1, qsizetype(close - q - 1)).toLower();
    if (name == "utf-8" || name == "utf8")
        return;
    if (name.startsWith("utf-16") || name.startsWith("utf-32"))
        damaged(m_path);   // said, but the bytes are not so
    auto decoder = std::make_unique<QStringDecoder>(name.constData());
    if (!decoder->isValid())
        unknownEncoding(m_path);
    m_decoder = std::move(decoder);
}

// The '>' that ends the tag at m_pos, reading on as needed (quotes,
// comments and CDATA may hold a '>'). The search goes on where it stopped.
std::size_t PartXml::tagEnd()
{
    static constexpr std::string_view Comment = "<!--";
    static constexpr std::string_view Cdata = "<![CDATA[";
    // Counted from m_pos, so it stays right when fill moves the buffer. Starting again from the
    // front for each chunk would make a long tag cost the square of its length.
    std::size_t scanned = 1;   // from m_pos: looked at already
    char quote = 0;
    for (;;) {
        const std::string_view rest(m_buf.data() + m_pos, m_buf.size() - m_pos);
        // Also true while too few bytes are there to tell: <! fits both leads, so the loop reads
        // on before it decides.
        const auto startsAs = [&rest](std::string_view lead) {
            return rest.substr(0, lead.size()) == lead.substr(0, std::min(rest.size(), lead.size()));
        };
        // Before the root, anything with <! that cannot become a comment is refused as a document
        // type declaration.
        if (!m_seenRoot && rest.size() >= 2 && rest[1] == '!' && !startsAs(Comment))
            doctype(m_path);
        if (startsAs(Comment) || startsAs(Cdata)) {
            const bool comment = startsAs(Comment);
            const std::string_view lead = comment ? Comment : Cdata;
            if (rest.size() >= lead.size()) {
                // Goes back two bytes because the end mark may be split between chunks: with -- as
                // the last bytes of 10, the search resumes at 8. Starting no earlier than the
                // lead's end keeps <!--> from counting as a whole comment.
                const std::size_t from = std::max(lead.size(), scanned > 2 ? scanned - 2 : 0);
                const std::size_t e = rest.find(comment ? "-->" : "]]>", from);
                m_lookedAt += (e == std::string_view::npos ? rest.size() : e + 3) - std::min(from, rest.size());
                // e is where the three-character end mark begins, so e + 2 is its last character:
                // 7 for <!--a-->, where e is 5.
                if (e != std::string_view::npos)
                    return m_pos + e + 2;
                scanned = rest.size();
            }
        } else {
            // A closing bracket inside quotes does not count: <c r="a>b"> ends at 10, not at 7.
            // The open quote is remembered over a fill.
            for (std::size_t i = scanned; i < rest.size(); ++i) {
                const char ch = rest[i];
                if (ch == '<') {
                    damaged(m_path);   // not in a tag, nor in an attribute's value
                } else if (quote) {
                    if (ch == quote)
                        quote = 0;
                } else if (ch == '"' || ch == '\'') {
                    quote = ch;
                } else if (ch == '>') {
                    m_lookedAt += i + 1 - scanned;
                    return m_pos + i;
                }
            }
            m_lookedAt += rest.size() - std::min(scanned, rest.size());
            scanned = rest.size();
        }
        if (!fill())
            return std::string::npos;
    }
}

bool PartXml::readText()
{
    std::size_t scanned = 0;   // from m_pos
    std::size_t lt;
    // m_pos is read anew on each turn since fill sets it to 0; scanned still fits, because the
    // unread bytes are kept.
    while ((lt = m_buf.find('<', m_pos + scanned)) == std::string::npos) {
        m_lookedAt += m_buf.size() - m_pos - scanned;
        scanned = m_buf.size() - m_pos;
        if (!fill()) {
            lt = m_buf.size();
            break;
        }
    }
    if (lt != m_buf.size())
        m_lookedAt += lt - m_pos - scanned;
    const std::string_view raw(m_buf.data() + m_pos, lt - m_pos);
    m_pos = lt;
    if (m_stack.empty()) {
        for (const char ch : raw)
            if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n')
                damaged(m_path);
        return false;
    }
    // Checked after decoding, so the check covers the text as the caller gets it.
    m_text = decoded(raw);
    checkUtf8(m_text);
    return true;
}

void PartXml::openElement(std::string_view tag)
{
    if (m_seenRoot && m_stack.empty())
        damaged(m_path);   // a second root
    m_seenRoot = true;
    bool selfClosing = false;
    // A value ends with its quote, so a slash in last place belongs to the tag and not to an
    // attribute.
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
    // One attribute a turn: blanks, name, equals sign, quoted value. If no blank was passed and
    // the tag goes on, as in a="1"b="2", it is damage.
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
        if (m_attrs.size() >= MaxAttributes)
            tooManyAttributes(m_path);
        m_attrs.emplace_back(attrName, value);
        i = close + 1;
    }
    // The stack keeps the name with its prefix and m_name without it, so <x:row> must be closed by
    // </x:row>, while callers see row.
    m_stack.emplace_back(qname);
    m_name = localName(qname);
    m_pendingEnd = selfClosing;
}

void PartXml::closeElement(std::string_view qname)
{
    if (m_stack.empty() || m_stack.back() != qname)
        damaged(m_path);
    m_stack.pop_back();
}

// Text with its entities and character references resolved.
std::string PartXml::decoded(std::string_view raw) const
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
        // Leaves room for 11 characters between ampersand and semicolon; the longest plain
        // reference, &#x10FFFF;, needs 8.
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

// The caller makes sure that digits is not empty, so digits[0] may be read.
void PartXml::appendCodePoint(std::string& out, std::string_view digits) const
{
    const bool hex = digits[0] == 'x';
    if (hex)
        digits.remove_prefix(1);
    std::uint32_t cp = 0;
    // All digits must be used up and the number must fit in 32 bits; x alone fails too. x41 gives
    // 65, the letter A.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    // The characters XML 1.0 allows: among control characters just tab, line feed and carriage
    // return, and no surrogates, which could not be written as UTF-8.
    const bool valid = ec == std::errc() && end == digits.data() + digits.size() &&
                       (cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                        (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF));
    if (!valid)
        damaged(m_path);
    const char32_t c = cp;
    out += QString::fromUcs4(&c, 1).toStdString();
}

// Bytes that are not UTF-8 make the part damaged, as an XML reader says.
void PartXml::checkUtf8(const std::string& s) const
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
        // n is the number of bytes that follow the lead byte, cp the bits gathered so far. E4 B8
        // AD has n = 2 and goes 0x4, 0x138, 0x4E2D.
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
        // The sequence needs n + 1 bytes, so with n = 2 and 2 bytes left it is cut off. This must
        // come before p[k] is read.
        if (e - p <= n)
            damaged(m_path);
        for (int k = 1; k <= n; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                damaged(m_path);
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        // The smallest value that needs n following bytes. It refuses overlong forms: C0 80 would
        // give 0, which is below 0x80.
        const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            damaged(m_path);
        p += n + 1;
    }
}

} // namespace SheetReader::detail
