#pragma once
// The one XML reader of an .xlsx's parts (worksheet, shared strings, styles,
// workbook and its relations): a pull reader over a part's bytes as they
// come out of the zip, with the bounds every part is read under:
//  - elements nested at most MaxXmlDepth deep, and closed before the part ends;
//  - a tag, a text or an element's text at most MaxPiece bytes;
//  - at most MaxAttributes attributes (namespace declarations included) on one element;
//  - no document type declaration: no spreadsheet program writes one, and
//    what it may declare (entities that expand, attribute defaults) has no
//    place in a worksheet; the file is refused;
//  - the five predefined entities and character references only.
// Each byte is looked at a bounded number of times: a search for a tag's or
// a text's end goes on from where it stopped when more bytes come. A part in
// another encoding than UTF-8 (a byte order mark or its declaration says so)
// is turned into UTF-8 as it is read.
#include "SheetReaderBase.h"

#include <QStringDecoder>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zip.h>

namespace SheetReader::detail {

// The bytes looked at on this thread while searching where a tag or a text ends.
std::uint64_t lookedAt();

class PartXml {
public:
    enum class Token { Start, End, Text, Done };

    // Far above a cell's 32,767 characters; a crafted part is refused, not held.
    static constexpr std::size_t MaxPiece = 16 * 1024 * 1024;
    // A worksheet's root carries about ten namespace declarations, a style a dozen attributes.
    static constexpr std::size_t MaxAttributes = 256;

    // Takes the entry and closes it.
    PartXml(zip_file_t* f, const QString& path);
    ~PartXml();
    PartXml(const PartXml&) = delete;
    PartXml& operator=(const PartXml&) = delete;

    Token next();
    // The element's local name (Start and End).
    std::string_view name() const { return m_name; }
    // An attribute of the element at Start, by its local name; empty when absent.
    std::string attributeText(std::string_view name) const;
    // The text at Text, entities resolved.
    const std::string& text() const { return m_text; }
    // The text of the element at Start up to its end; a child element is damage.
    std::string elementText();
    // Skips the element at Start with all it holds.
    void skipElement();
    // Adds a piece of an element's text to `out`, within MaxPiece.
    void appendBounded(std::string& out, std::string_view piece) const;

private:
    static constexpr std::size_t Chunk = 256 * 1024;

    Token ended() const;
    bool fill();
    void start(std::string& raw);
    std::size_t tagEnd();
    bool readText();
    void openElement(std::string_view tag);
    void closeElement(std::string_view qname);
    std::string decoded(std::string_view raw) const;
    void appendCodePoint(std::string& out, std::string_view digits) const;
    void checkUtf8(const std::string& s) const;

    zip_file_t* m_f;
    const QString& m_path;
    std::string m_buf;
    std::string m_raw;
    std::size_t m_pos = 0;
    bool m_eof = false;
    bool m_started = false;
    bool m_seenRoot = false;
    bool m_pendingEnd = false;
    std::unique_ptr<QStringDecoder> m_decoder;   // a part not in UTF-8
    std::vector<std::string> m_stack;
    std::string_view m_name;
    std::string m_text;
    std::vector<std::pair<std::string_view, std::string_view>> m_attrs;
    std::uint64_t m_lookedAt = 0;   // added to this thread's count at the end
};

} // namespace SheetReader::detail
