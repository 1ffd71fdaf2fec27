#pragma once
// A print template: page, bands and the objects on them, in millimetres.
// Stored as a versioned text file, one per template (docs/print-templates.md
// describes the format); read() refuses what it cannot understand, so a
// damaged file never half-loads.
#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <vector>

namespace Print {

class TemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class BandKind { Title, PageHeader, MasterData, MasterFooter, PageFooter, Summary };
enum class ObjectKind { Text, Line, Rect, Image };
enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

// Frame sides of a text object.
enum Frame { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };

struct PrintObject {
    ObjectKind kind = ObjectKind::Text;
    double x = 0, y = 0, w = 30, h = 5;   // within the band
    // Text objects: literal text with expressions in [ ].
    QString text;
    QString fontFamily;                   // empty: the default font
    double fontSize = 9;                  // points
    bool bold = false, italic = false, underline = false;
    HAlign align = HAlign::Left;
    VAlign valign = VAlign::Top;
    int frame = 0;                        // Frame bits
    QString format;                       // number ("#,##0.00") or date ("yyyy-MM-dd") format
    bool wordWrap = false;
    // Frames, lines and rectangles.
    double lineWidth = 0.2;
    // Image objects: the picture's file bytes (PNG, JPEG, BMP).
    QByteArray image;

    bool operator==(const PrintObject&) const = default;
};

struct PrintBand {
    BandKind kind = BandKind::MasterData;
    double height = 6;
    QString source;                       // master data: the data set it repeats over ("RMDSTCD")
    std::vector<PrintObject> objects;

    bool operator==(const PrintBand&) const = default;
};

struct PrintTemplate {
    static constexpr int Version = 1;
    // Bounds of a template's whole work (reading, checking, laying out), far
    // above any real template: a receipt holds tens of objects and an A4 bill
    // a few hundred, with a few thousand characters of text. A file beyond
    // them is refused as damaged before its texts are parsed.
    static constexpr int MaxObjects = 5000;
    static constexpr qsizetype MaxTextTotal = 256 * 1024;   // characters of all text objects together

    double pageWidth = 210;
    double pageHeight = 297;              // 0: roll paper, one page as long as its content
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    std::vector<PrintBand> bands;

    bool rollPaper() const { return pageHeight <= 0; }

    static PrintTemplate read(const QByteArray& text);   // throws TemplateError
    QByteArray write() const;
    static PrintTemplate load(const QString& path);      // throws TemplateError
    void save(const QString& path) const;                // throws TemplateError

    bool operator==(const PrintTemplate&) const = default;
};

QString bandKindName(BandKind k);      // "title", "pageheader", ...
QString bandKindCaption(BandKind k);   // "标题", "页眉", ...
const std::vector<BandKind>& allBandKinds();   // in layout order

} // namespace Print
