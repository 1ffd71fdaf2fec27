#pragma once
#include "SheetReaderBase.h"

#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zip.h>

namespace SheetReader::detail {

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

} // namespace SheetReader::detail
