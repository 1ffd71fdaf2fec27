#pragma once
// The parts read through QXmlStreamReader, its nesting counted: styles,
// workbook, relations, and a worksheet or shared string table that the own
// reader does not take.
#include "SheetReaderBase.h"

#include <QIODevice>
#include <QXmlStreamReader>

namespace SheetReader::detail {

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

SharedStrings sharedStrings(QIODevice* part, const QString& path);

// The rows of a worksheet part, handed to `sink`.
void readRowsQt(QIODevice* part, const QString& path, const SharedStrings& strings, const std::vector<bool>& dates,
                bool date1904, const RowSink& sink);

} // namespace SheetReader::detail
