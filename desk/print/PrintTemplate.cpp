/*
 * Converts print templates between objects in memory and a line-based text: a header with the
 * version, a PAGE line, then BAND lines followed by the objects they hold. Reading splits a line
 * into a keyword and key=value pairs, from which a Reader takes numbers, flags and texts; input
 * that does not fit raises TemplateError with the line number. Writing emits the same keywords and
 * keys, with numbers rounded to three decimals and texts escaped so that an object stays on one
 * line. Saving passes its own output through the reader before it opens the target.
 */
#include "PrintTemplate.h"

#include "PrintExpr.h"

#include <QFile>
#include <cmath>
#include <cstring>
#include <QHash>
#include <QSaveFile>
#include <QStringList>

namespace Print {

namespace {

const QString Magic = QStringLiteral("MEMBERPRINT");

struct KindName {
    BandKind kind;
    const char* name;
    const char* caption;
};
// The name column is the file's vocabulary: write() puts it after kind= and read() looks it up
// there, so renaming an entry makes templates already saved fail as an unknown band kind.
const KindName KindNames[] = {
    {BandKind::Title, "title", "标题"},
    {BandKind::PageHeader, "pageheader", "页眉"},
    {BandKind::MasterData, "masterdata", "主数据"},
    {BandKind::MasterFooter, "masterfooter", "主数据脚"},
    {BandKind::PageFooter, "pagefooter", "页脚"},
    {BandKind::Summary, "summary", "总结"},
};

// Formats with three decimals, then trims: 12.500 becomes 12.5 and 210.000 becomes 210. The
// decimal point is still there while zeros are removed, so the loop stops at it and leaves the
// zero of 210 alone.
QString number(double v)
{
    QString s = QString::number(v, 'f', 3);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    // A small negative such as -0.0002 is rounded to -0.000 and trimmed to -0, which is written as
    // plain 0.
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

// The escapes must match those splitLine() undoes, since it refuses unknown ones. Line breaks have
// to be escaped because read() splits the file at '\n' before it looks at quotes.
QString quoted(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default: out += c;
        }
    }
    return out + QLatin1Char('"');
}

// Left and bottom together give "LB", no side gives an empty text; read() turns the letters back
// into the same bits.
QString frameText(int frame)
{
    QString s;
    if (frame & FrameLeft) s += QLatin1Char('L');
    if (frame & FrameTop) s += QLatin1Char('T');
    if (frame & FrameRight) s += QLatin1Char('R');
    if (frame & FrameBottom) s += QLatin1Char('B');
    return s;
}

const char* alignName(HAlign a)
{
    return a == HAlign::Center ? "center" : a == HAlign::Right ? "right" : "left";
}
const char* valignName(VAlign a)
{
    return a == VAlign::Center ? "center" : a == VAlign::Bottom ? "bottom" : "top";
}

const char* objectKeyword(ObjectKind k)
{
    switch (k) {
    case ObjectKind::Text: return "TEXT";
    case ObjectKind::Line: return "LINE";
    case ObjectKind::Rect: return "RECT";
    case ObjectKind::Image: return "IMAGE";
    }
    return "TEXT";
}

// One line: a keyword and key=value pairs (a value bare or in double quotes
// with \" \\ \n \r \t escapes).
struct Line {
    QString keyword;
    QHash<QString, QString> values;
};

[[noreturn]] void fail(int lineNo, const QString& what)
{
    // Both arguments go into one arg() call, so a "%1" or "%2" inside the message is not taken for
    // a marker.
    throw TemplateError(QStringLiteral("line %1: %2").arg(QString::number(lineNo), what).toStdString());
}

// TEXT x=5 text="a b" gives the keyword TEXT and the values x -> 5 and text -> a b. The order of
// the pairs is not kept, and a repeated key keeps its last value because insert() replaces.
Line splitLine(const QString& text, int lineNo)
{
    Line line;
    int i = 0;
    const int n = int(text.size());
    auto skipBlanks = [&] { while (i < n && text.at(i).isSpace()) ++i; };
    skipBlanks();
    while (i < n && !text.at(i).isSpace())
        line.keyword += text.at(i++);
    for (;;) {
        skipBlanks();
        if (i >= n)
            break;
        QString key;
        // A key ends at '=' or at a blank, so "x = 5" is refused: the blank after x is found where
        // '=' has to follow.
        while (i < n && text.at(i) != QLatin1Char('=') && !text.at(i).isSpace())
            key += text.at(i++);
        if (i >= n || text.at(i) != QLatin1Char('='))
            fail(lineNo, QStringLiteral("expected key=value after %1").arg(key));
        ++i;
        QString value;
        if (i < n && text.at(i) == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = text.at(i++);
                if (c == QLatin1Char('"')) { closed = true; break; }
                if (c != QLatin1Char('\\')) { value += c; continue; }
                // A backslash as the last character leaves closed false, so the line is reported
                // as unterminated.
                if (i >= n)
                    break;
                const QChar e = text.at(i++);
                switch (e.unicode()) {
                case 'n': value += QLatin1Char('\n'); break;
                case 'r': value += QLatin1Char('\r'); break;
                case 't': value += QLatin1Char('\t'); break;
                case '"': case '\\': value += e; break;
                default: fail(lineNo, QStringLiteral("unknown escape \\%1").arg(e));
                }
            }
            if (!closed)
                fail(lineNo, QStringLiteral("unterminated text of %1").arg(key));
        } else {
            // A bare value runs to the next blank and may itself contain '=', which the padding of
            // base64 image data relies on. It may also be empty: num() refuses that, flag() takes
            // it as 0.
            while (i < n && !text.at(i).isSpace())
                value += text.at(i++);
        }
        if (key.isEmpty())
            fail(lineNo, QStringLiteral("empty key"));
        line.values.insert(key, value);
    }
    return line;
}

// Holds a reference to the Line, which must therefore outlive it; read() declares the two together
// for each line.
class Reader {
public:
    Reader(const Line& l, int lineNo) : m_l(l), m_no(lineNo) {}
    // A missing key gives the default, but a key that is present with an unusable value stops the
    // reading instead of falling back to it.
    double num(const char* key, double def) const
    {
        const auto it = m_l.values.find(QString::fromLatin1(key));
        if (it == m_l.values.end())
            return def;
        bool ok = false;
        const double v = it->toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < -10000 || v > 10000)
            fail(m_no, QStringLiteral("%1 is not a size: %2").arg(QLatin1String(key), *it));
        // Kept to the thousandth the file holds, so a template saved again reads back the same.
        return number(v).toDouble();
    }
    // A missing key, an empty value and 0 all mean false; words such as "true" are refused.
    bool flag(const char* key) const
    {
        const QString v = text(key);
        if (v.isEmpty() || v == QLatin1String("0"))
            return false;
        if (v == QLatin1String("1"))
            return true;
        fail(m_no, QStringLiteral("%1 must be 0 or 1").arg(QLatin1String(key)));
    }
    QString text(const char* key) const { return m_l.values.value(QString::fromLatin1(key)); }

private:
    const Line& m_l;
    int m_no;
};

// Object lines counted on the raw bytes, before the file is decoded and its
// texts parsed, so that an oversized template is refused at once. A keyword
// after other blanks than ASCII ones escapes this count but not the one kept
// while reading.
qsizetype objectLines(const QByteArray& bytes)
{
    static const QByteArray keywords[] = {"TEXT", "LINE", "RECT", "IMAGE"};
    qsizetype count = 0;
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    // Each pass starts at the beginning of a line and leaves p just behind its line break.
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f'))
            ++p;
        for (const QByteArray& k : keywords) {
            const qsizetype n = k.size();
            // The remaining length is compared first, so neither memcmp nor p[n] reads past the
            // end. The byte after the keyword must be a blank or a line end, which keeps a word
            // like TEXTURE from being counted.
            if (end - p >= n && std::memcmp(p, k.constData(), size_t(n)) == 0
                && (end - p == n || p[n] == ' ' || p[n] == '\t' || p[n] == '\r' || p[n] == '\n')) {
                ++count;
                break;
            }
        }
        // When blanks ran up to the end, the length is 0 here, memchr finds nothing and the loop
        // ends.
        p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!p)
            break;
        ++p;
    }
    return count;
}

// Common to the four object kinds. Negative positions and sizes pass, as only the range check of
// num() applies.
void readGeometry(const Reader& r, PrintObject& o)
{
    o.x = r.num("x", 0);
    o.y = r.num("y", 0);
    o.w = r.num("w", 0);
    o.h = r.num("h", 0);
    o.lineWidth = r.num("linewidth", 0.2);
}

} // namespace

// A kind that is not in KindNames gives an empty name; write() would then emit an empty kind=,
// which read() refuses.
QString bandKindName(BandKind k)
{
    for (const auto& kn : KindNames)
        if (kn.kind == k)
            return QString::fromLatin1(kn.name);
    return {};
}

QString bandKindCaption(BandKind k)
{
    for (const auto& kn : KindNames)
        if (kn.kind == k)
            return QString::fromUtf8(kn.caption);
    return {};
}

// Listed by hand in the order of KindNames, so a new kind has to be added in both places. The list
// is built on the first call and the reference stays valid afterwards.
const std::vector<BandKind>& allBandKinds()
{
    static const std::vector<BandKind> kinds = {BandKind::Title, BandKind::PageHeader, BandKind::MasterData,
                                                BandKind::MasterFooter, BandKind::PageFooter, BandKind::Summary};
    return kinds;
}

// The first line that is neither blank nor a # comment must be the header. After it an object
// belongs to the nearest BAND above it, and a second PAGE line replaces all values of the first,
// with defaults for keys it lacks.
PrintTemplate PrintTemplate::read(const QByteArray& bytes)
{
    if (objectLines(bytes) > MaxObjects)
        throw TemplateError(QStringLiteral("more than %1 objects").arg(MaxObjects).toStdString());
    const QString all = QString::fromUtf8(bytes);
    const QStringList lines = all.split(QLatin1Char('\n'));
    PrintTemplate t;
    // The result must hold the file's bands alone, and the test for an object before the first
    // band relies on starting empty.
    t.bands.clear();
    bool sawHeader = false;
    int lineNo = 0;
    int objects = 0;
    qsizetype textTotal = 0;
    for (QString raw : lines) {
        // Counted before blank and comment lines are skipped, so errors give the line as a text
        // editor numbers it.
        ++lineNo;
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        const QString trimmed = raw.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const Line line = splitLine(trimmed, lineNo);
        const Reader r(line, lineNo);
        if (!sawHeader) {
            if (line.keyword != Magic)
                fail(lineNo, QStringLiteral("not a print template"));
            // toInt() gives 0 for a missing or non-numeric version, which the lower bound then
            // refuses.
            const int version = r.text("version").toInt();
            if (version < 1 || version > Version)
                fail(lineNo, QStringLiteral("version %1 is not supported").arg(r.text("version")));
            sawHeader = true;
            continue;
        }
        if (line.keyword == QLatin1String("PAGE")) {
            t.pageWidth = r.num("width", 210);
            t.pageHeight = r.num("height", 297);
            t.marginLeft = r.num("left", 0);
            t.marginTop = r.num("top", 0);
            t.marginRight = r.num("right", 0);
            t.marginBottom = r.num("bottom", 0);
            // The two limits differ: a height of 0 is accepted, while the width must be above 0.
            if (t.pageWidth <= 0 || t.pageHeight < 0)
                fail(lineNo, QStringLiteral("page size"));
            continue;
        }
        if (line.keyword == QLatin1String("BAND")) {
            PrintBand b;
            const QString kind = r.text("kind");
            bool known = false;
            for (const auto& kn : KindNames)
                if (kind == QLatin1String(kn.name)) {
                    b.kind = kn.kind;
                    known = true;
                }
            if (!known)
                fail(lineNo, QStringLiteral("unknown band kind %1").arg(kind));
            b.height = r.num("height", 0);
            if (b.height < 0)
                fail(lineNo, QStringLiteral("band height"));
            b.source = r.text("source");
            t.bands.push_back(std::move(b));
            continue;
        }
        PrintObject o;
        if (line.keyword == QLatin1String("TEXT")) {
            o.kind = ObjectKind::Text;
            readGeometry(r, o);
            o.text = r.text("text");
            // The sum runs over the whole file, after unescaping, and is checked before
            // parseText() so that the parsing work stays bounded.
            textTotal += o.text.size();
            if (textTotal > MaxTextTotal)
                fail(lineNo, QStringLiteral("the texts together are longer than %1 characters").arg(MaxTextTotal));
            // Parsed only for this check, and the parts are dropped. An ordinary syntax error does
            // not refuse the template, because such a part keeps its error and shows empty.
            for (const TextPart& part : parseText(o.text))
                if (part.tooLarge)
                    fail(lineNo, QString::fromLatin1("text: ") + part.error);
            o.fontFamily = r.text("font");
            o.fontSize = r.num("size", 9);
            // num() has already rounded to thousandths, so a size of 0.0004 arrives as 0 and is
            // refused too.
            if (o.fontSize <= 0)
                fail(lineNo, QStringLiteral("font size"));
            o.bold = r.flag("bold");
            o.italic = r.flag("italic");
            o.underline = r.flag("underline");
            const QString a = r.text("align");
            // Unlike flags and frame sides, an unknown or missing alignment is no error: it
            // becomes left here and top below.
            o.align = a == QLatin1String("center") ? HAlign::Center
                    : a == QLatin1String("right")  ? HAlign::Right
                                                   : HAlign::Left;
            const QString v = r.text("valign");
            o.valign = v == QLatin1String("center") ? VAlign::Center
                     : v == QLatin1String("bottom") ? VAlign::Bottom
                                                    : VAlign::Top;
            o.frame = 0;
            // Letters may come in either case, in any order and repeated: "lbl" sets the left and
            // bottom bits. An empty text leaves no frame.
            for (QChar c : r.text("frame")) {
                switch (c.toUpper().unicode()) {
                case 'L': o.frame |= FrameLeft; break;
                case 'T': o.frame |= FrameTop; break;
                case 'R': o.frame |= FrameRight; break;
                case 'B': o.frame |= FrameBottom; break;
                default: fail(lineNo, QStringLiteral("frame sides are L, T, R, B"));
                }
            }
            o.format = r.text("format");
            o.wordWrap = r.flag("wrap");
        } else if (line.keyword == QLatin1String("LINE")) {
            o.kind = ObjectKind::Line;
            readGeometry(r, o);
        } else if (line.keyword == QLatin1String("RECT")) {
            o.kind = ObjectKind::Rect;
            readGeometry(r, o);
        } else if (line.keyword == QLatin1String("IMAGE")) {
            o.kind = ObjectKind::Image;
            readGeometry(r, o);
            const QByteArray data = r.text("data").toLatin1();
            // Without the abort option Qt skips invalid characters, and a damaged picture would
            // load as different bytes. Missing data decodes to an empty image.
            auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                fail(lineNo, QStringLiteral("image data is not base64"));
            o.image = *decoded;
        } else {
            fail(lineNo, QStringLiteral("unknown line %1").arg(line.keyword));
        }
        // back() below needs a band to exist. The test comes after the object's own values were
        // read, so errors in those are reported first.
        if (t.bands.empty())
            fail(lineNo, QStringLiteral("object before the first band"));
        if (++objects > MaxObjects)
            fail(lineNo, QStringLiteral("more than %1 objects").arg(MaxObjects));
        t.bands.back().objects.push_back(std::move(o));
    }
    // Reached without a header when the input is empty or holds nothing but blank lines and
    // comments.
    if (!sawHeader)
        fail(lineNo, QStringLiteral("not a print template"));
    return t;
}

QByteArray PrintTemplate::write() const
{
    // Built by concatenation only: operator texts may hold "%1" or "%" before
    // any digit, which a substitution pass would take for its own markers.
    QString out;
    // The value is appended as it is, so callers must pass texts through quoted(). What goes in
    // bare is numbers, fixed words and base64, none of which contain blanks.
    auto pair = [&out](const char* key, const QString& value) {
        out += QLatin1Char(' ') + QLatin1String(key) + QLatin1Char('=') + value;
    };
    auto flag = [&pair](const char* key, bool on) { pair(key, on ? QStringLiteral("1") : QStringLiteral("0")); };
    out += Magic;
    pair("version", QString::number(Version));
    out += QStringLiteral("\nPAGE");
    pair("width", number(pageWidth));
    pair("height", number(pageHeight));
    pair("left", number(marginLeft));
    pair("top", number(marginTop));
    pair("right", number(marginRight));
    pair("bottom", number(marginBottom));
    out += QLatin1Char('\n');
    for (const PrintBand& b : bands) {
        // The leading line break puts an empty line before each band, which read() skips.
        out += QStringLiteral("\nBAND");
        pair("kind", bandKindName(b.kind));
        pair("height", number(b.height));
        pair("source", quoted(b.source));
        out += QLatin1Char('\n');
        for (const PrintObject& o : b.objects) {
            out += QLatin1String(objectKeyword(o.kind));
            pair("x", number(o.x));
            pair("y", number(o.y));
            pair("w", number(o.w));
            pair("h", number(o.h));
            pair("linewidth", number(o.lineWidth));
            // Lines and rectangles have nothing beyond the geometry and line width written above.
            if (o.kind == ObjectKind::Text) {
                pair("text", quoted(o.text));
                pair("font", quoted(o.fontFamily));
                pair("size", number(o.fontSize));
                flag("bold", o.bold);
                flag("italic", o.italic);
                flag("underline", o.underline);
                pair("align", QLatin1String(alignName(o.align)));
                pair("valign", QLatin1String(valignName(o.valign)));
                pair("frame", quoted(frameText(o.frame)));
                pair("format", quoted(o.format));
                flag("wrap", o.wordWrap);
            } else if (o.kind == ObjectKind::Image) {
                pair("data", QString::fromLatin1(o.image.toBase64()));
            }
            out += QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

// Errors raised here name the path, while those from read() carry only a line number, so a caller
// that wants both has to add the path.
PrintTemplate PrintTemplate::load(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TemplateError(QStringLiteral("cannot open %1: %2").arg(path, f.errorString()).toStdString());
    // Pictures included, a template is far below this; a larger file is not read.
    constexpr qint64 MaxFile = 32ll * 1024 * 1024;
    if (f.size() > MaxFile)
        throw TemplateError(QStringLiteral("%1 is larger than 32 MB").arg(path).toStdString());
    return read(f.readAll());
}

void PrintTemplate::save(const QString& path) const
{
    // Only what reads back is written: a template the print window would
    // refuse never replaces a readable file.
    const QByteArray bytes = write();
    // The result is discarded; what matters is that a TemplateError leaves before the file is
    // opened. A page width of 10500, for example, can be written but is outside the range num()
    // accepts.
    read(bytes);
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves the existing template as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) < 0 || !f.commit())
        throw TemplateError(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()).toStdString());
}

} // namespace Print
