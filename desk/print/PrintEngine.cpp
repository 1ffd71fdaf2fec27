/*
 * Lays out a template's bands, with data sets and variables filled in, as pages of items placed in
 * millimetres, and draws those pages on an image, a PDF or a printer. prepare() parses the texts,
 * then feeds the bands one after another to Layout, which has LayoutContext evaluate each
 * expression and adds the results to the last page of the report. Page, line and row live in that
 * shared context, so they must be set before a band is built. Drawing takes its content from the
 * finished report and evaluates nothing; one routine, renderPage(), serves the three outputs.
 * Names of sources, fields and variables are matched without regard to case, mostly by lowering
 * them first.
 */
#include "PrintEngine.h"

#include "ClientDataSet.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <limits>
#include <map>
#include <unordered_map>

namespace Print {

// Texts come in the order the items were placed, empty ones included, so positions in the list
// stay predictable.
QStringList PreparedPage::texts() const
{
    QStringList out;
    for (const PreparedItem& i : items)
        if (i.kind == ObjectKind::Text)
            out << i.text;
    return out;
}

// Replaces the previous sources; entries with an empty name or no data set are dropped. Field
// positions are recorded here and used later to read values, so call this again when a data set's
// field list changes.
void PrintEngine::setDataSets(const DataSetMap& sets, const QString& mainComponent)
{
    m_sources.clear();
    m_main = -1;
    for (const auto& [name, ds] : sets) {
        if (name.isEmpty() || !ds)
            continue;
        Source s;
        s.name = wrapperName(name);
        s.ds = ds;
        const auto& fields = ds->fields();
        for (int i = 0; i < int(fields.size()); ++i)
            s.fields.insert(fields[std::size_t(i)].name.toLower(), i);
        // Compared with the component's own name, before wrapperName() changes it, and here case
        // matters.
        if (name == mainComponent)
            m_main = int(m_sources.size());
        m_sources.push_back(std::move(s));
    }
    // Without a match the last source taken from the map becomes the main one; m_main stays -1
    // only when there are no sources.
    if (m_main < 0 && !m_sources.empty())
        m_main = int(m_sources.size()) - 1;
}

QStringList PrintEngine::sourceNames() const
{
    QStringList out;
    for (const Source& s : m_sources)
        out << s.name;
    return out;
}

QString PrintEngine::mainSource() const
{
    return m_main >= 0 ? m_sources[std::size_t(m_main)].name : QString();
}

QStringList PrintEngine::fieldNames(const QString& source) const
{
    const int i = sourceIndex(source);
    QStringList out;
    if (i >= 0)
        for (const auto& f : m_sources[std::size_t(i)].ds->fields())
            out << f.name;
    return out;
}

// Linear search; if two sources share a name, the first wins. Returns -1 for an unknown name,
// which callers must test before indexing m_sources.
int PrintEngine::sourceIndex(const QString& name) const
{
    for (int i = 0; i < int(m_sources.size()); ++i)
        if (m_sources[std::size_t(i)].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Keeps two stores in step: m_vars holds the order and spelling for the pickers, m_varByKey the
// value by lower-case name. Setting "Total" and then "TOTAL" leaves one entry, still spelled
// "Total", with the second value.
void PrintEngine::setVariable(const QString& name, const QString& value)
{
    const QString key = name.toLower();
    if (!m_varByKey.contains(key))
        m_vars.append({name, value});
    else
        for (auto& v : m_vars)
            if (v.first.toLower() == key)
                v.second = value;
    m_varByKey.insert(key, value);
}

void PrintEngine::setVariables(const QList<QPair<QString, QString>>& vars)
{
    for (const auto& v : vars)
        setVariable(v.first, v.second);
}

QStringList PrintEngine::variableNames() const
{
    QStringList out;
    for (const auto& v : m_vars)
        out << v.first;
    return out;
}

// An unknown name gives an empty string, the same as a variable set to empty.
QString PrintEngine::variable(const QString& name) const
{
    return m_varByKey.value(name.toLower());
}

// ------------------------------------------------------------------ layout

namespace {
// These must stay lower case, because names are lowered before they are compared with them.
const QString PageNo = QStringLiteral("page#");
const QString TotalPages = QStringLiteral("totalpages#");
const QString LineNo = QStringLiteral("line#");

bool isSystemName(const QString& lower) { return lower == PageNo || lower == TotalPages || lower == LineNo; }
} // namespace

// Supplies the values behind the names and aggregates in expressions. It keeps a reference to the
// engine, so it must not outlive it, and it belongs to a single layout pass.
class LayoutContext : public EvalContext {
public:
    explicit LayoutContext(const PrintEngine& e) : m_e(e) {}

    // Set by startPage() and counted from 1; totalPages is 0 during the first pass, and line is 0
    // until a data band has laid out a row.
    int page = 0;
    int totalPages = 0;
    int line = 0;
    int aggregateSource = -1;   // the source SUM and COUNT() run over
    int rowSource = -1;         // the source whose row is being laid out
    int row = -1;

    // Looks up system names first, then variables, then "source.field", so a variable hides a
    // field of the same full name. Whatever cannot be resolved gives a null value instead of an
    // error.
    Value name(const QString& name) override
    {
        const QString lower = name.toLower();
        if (lower == PageNo)
            return Value(std::int64_t(page));
        if (lower == TotalPages)
            return Value(std::int64_t(totalPages));
        if (lower == LineNo)
            return Value(std::int64_t(line));
        const auto v = m_e.m_varByKey.constFind(lower);
        if (v != m_e.m_varByKey.constEnd())
            return Value(*v);
        // Split at the first dot: a field name may contain further dots, a source name may not. No
        // dot, or a leading one, means there is no source to look in.
        const int dot = int(lower.indexOf(QLatin1Char('.')));
        if (dot <= 0)
            return Value();
        const int s = m_e.sourceIndex(lower.left(dot));
        if (s < 0)
            return Value();
        const auto& src = m_e.m_sources[std::size_t(s)];
        const auto f = src.fields.constFind(lower.mid(dot + 1));
        if (f == src.fields.constEnd())
            return Value();
        // The source being laid out is read at the layout's row; other sources are read at their
        // own current record. An empty data set has no valid row and falls into the null case
        // below.
        const int r = s == rowSource ? row : src.ds->recNo();
        if (r < 0 || r >= src.ds->recordCount())
            return Value();
        return src.ds->valueAt(r, *f);
    }

    Value sum(const ExprNode& arg) override
    {
        if (aggregateSource < 0)
            return Value();
        // A sum over the whole source is the same on every row it is shown
        // on, unless it reads the page or line: it is computed once, so a
        // total in a data band costs rows, not rows x rows.
        const auto key = std::make_pair(&arg, aggregateSource);
        // System names change while the layout runs, so an argument that reads one is summed
        // afresh on each call.
        const bool cacheable = !readsSystemName(arg);
        if (cacheable) {
            const auto hit = m_sums.find(key);
            if (hit != m_sums.end())
                return hit->second;
        }
        const Value total = sumRows(arg);
        if (cacheable)
            m_sums.emplace(key, total);
        return total;
    }

    // Moves the context through the rows of the aggregate source, so that name() reads each row in
    // turn, then puts the old position back. Without that, the rest of a data band's row would
    // read the wrong record, and a nested sum would disturb the loop of the outer one.
    Value sumRows(const ExprNode& arg)
    {
        const int savedSource = rowSource, savedRow = row;
        rowSource = aggregateSource;
        Value total;
        const int rows = m_e.m_sources[std::size_t(aggregateSource)].ds->recordCount();
        for (row = 0; row < rows; ++row)
            total = addForSum(total, evaluate(arg, *this));
        rowSource = savedSource;
        row = savedRow;
        // No rows, or nothing that could be added, shows as 0 and not as an empty text.
        return total.isNull() ? Value(std::int64_t(0)) : total;
    }

    // An empty name counts the current aggregate source. An unknown source counts as 0, unlike an
    // unknown field, which is null.
    Value count(const QString& sourceName) override
    {
        const int s = sourceName.isEmpty() ? aggregateSource : m_e.sourceIndex(sourceName);
        return s < 0 ? Value(std::int64_t(0)) : Value(std::int64_t(m_e.m_sources[std::size_t(s)].ds->recordCount()));
    }

private:
    static bool readsSystemName(const ExprNode& node)
    {
        if (node.kind == ExprNode::Kind::Name && isSystemName(node.name.toLower()))
            return true;
        for (const auto& a : node.args)
            if (readsSystemName(*a))
                return true;
        return false;
    }

    const PrintEngine& m_e;
    // Keyed by the address of the parsed node, so the parsed texts must stay alive and in place as
    // long as this context.
    std::map<std::pair<const ExprNode*, int>, Value> m_sums;
};

namespace {

using CompiledTexts = std::unordered_map<const PrintObject*, std::vector<TextPart>>;

// The object's format is applied to each expression by itself; literal text between expressions
// passes through unformatted.
QString evaluateText(const std::vector<TextPart>& parts, const QString& format, LayoutContext& ctx)
{
    QString out;
    for (const TextPart& p : parts) {
        if (!p.expr) {
            out += p.literal;   // a part that did not parse is empty
            continue;
        }
        out += formatValue(evaluate(*p.expr, ctx), format);
    }
    return out;
}

// State of one pass, in millimetres. y is where the next band goes, and contentTop is where the
// content of the current page began, just below the header. The report needs a page before
// anything is placed, so startPage() comes first.
struct Layout {
    const PrintTemplate& t;
    LayoutContext& ctx;
    CompiledTexts& texts;
    std::unordered_map<const PrintObject*, QImage>& images;
    const PrintBand* pageHeader = nullptr;
    const PrintBand* pageFooter = nullptr;
    PreparedReport report;
    double y = 0;
    double contentTop = 0;

    double footerHeight() const { return pageFooter ? pageFooter->height : 0; }
    // The lowest point a band may reach. A page of 297 with a bottom margin of 10 and a footer of
    // 15 gives 272; roll paper has no limit and so never breaks.
    double bottomLimit() const
    {
        return t.rollPaper() ? std::numeric_limits<double>::max() : t.pageHeight - t.marginBottom - footerHeight();
    }

    // A band's items relative to its top-left corner, and its height: a
    // wrapped text that needs more lines grows downwards, and the band with
    // it; objects below it move down by as much.
    struct BuiltBand {
        std::vector<PreparedItem> items;
        double height = 0;
    };

    // Evaluates the band against the context as it stands now. Example: a text at y 2, 5 high,
    // that needs 12 grows by 7; objects starting at 7 or lower down move by 7, and a band of 10
    // becomes 17. When several texts grow, the growths are not added up: the largest one counts.
    BuiltBand build(const PrintBand& band)
    {
        BuiltBand out;
        out.items.reserve(band.objects.size());
        double growth = 0;
        double growFrom = std::numeric_limits<double>::max();
        for (const PrintObject& o : band.objects) {
            PreparedItem item;
            item.kind = o.kind;
            item.rect = QRectF(o.x, o.y, o.w, o.h);
            item.lineWidth = o.lineWidth;
            if (o.kind == ObjectKind::Text) {
                item.text = evaluateText(texts[&o], o.format, ctx);
                item.fontFamily = o.fontFamily;
                item.fontSize = o.fontSize;
                item.bold = o.bold;
                item.italic = o.italic;
                item.underline = o.underline;
                item.align = o.align;
                item.valign = o.valign;
                item.frame = o.frame;
                item.wordWrap = o.wordWrap;
                if (o.wordWrap && !item.text.isEmpty()) {
                    // Measuring uses the item's width and font, so these must be filled in before
                    // this call.
                    const double needed = PrintEngine::textHeight(item);
                    if (needed > o.h + 1e-6) {
                        item.rect.setHeight(needed);
                        if (needed - o.h > growth) {
                            growth = needed - o.h;
                            growFrom = o.y + o.h;
                        }
                    }
                }
            } else if (o.kind == ObjectKind::Image) {
                item.image = images[&o];
            }
            out.items.push_back(std::move(item));
        }
        // Relies on items and objects sharing the same index, which holds because the loop above
        // adds exactly one item per object. The small tolerance keeps an object that starts
        // exactly at the old bottom edge among those that move.
        if (growth > 0)
            for (std::size_t i = 0; i < out.items.size(); ++i)
                if (band.objects[i].y >= growFrom - 1e-6)
                    out.items[i].rect.translate(0, growth);
        out.height = band.height + growth;
        return out;
    }

    // Moves the items onto the last page, shifting them from band to page coordinates. The built
    // band is used up, so callers take its height beforehand.
    void place(BuiltBand&& b, double top)
    {
        PreparedPage& page = report.pages.back();
        for (PreparedItem& item : b.items) {
            item.rect.translate(t.marginLeft, top);
            page.items.push_back(std::move(item));
        }
    }

    void startPage()
    {
        PreparedPage page;
        page.size = QSizeF(t.pageWidth, t.pageHeight);
        report.pages.push_back(std::move(page));
        // Must come before the header is built, or a page number in the header would be that of
        // the previous page.
        ctx.page = int(report.pages.size());
        y = t.marginTop;
        if (pageHeader) {
            BuiltBand h = build(*pageHeader);
            const double height = h.height;
            place(std::move(h), y);
            y += height;
        }
        // Includes any growth of the header, so band() can tell an untouched page from one with
        // content.
        contentTop = y;
    }

    // On roll paper the footer follows the last band and the page is cut to the length used. On
    // sheets it sits at a fixed place above the bottom margin, which is the limit the bands kept
    // to.
    void finishPage()
    {
        PreparedPage& page = report.pages.back();
        if (t.rollPaper()) {
            if (pageFooter) {
                BuiltBand f = build(*pageFooter);
                const double height = f.height;
                place(std::move(f), y);
                y += height;
            }
            page.size.setHeight(std::max(1.0, y + t.marginBottom));   // a page needs some length
        } else if (pageFooter) {
            place(build(*pageFooter), t.pageHeight - t.marginBottom - pageFooter->height);
        }
    }

    void band(const PrintBand& b)
    {
        BuiltBand built = build(b);
        // Breaks when the band does not fit: with a limit of 272, a band of 8 at y 265 would end
        // at 273 and goes to the next page. The second condition keeps a band taller than a whole
        // page from starting new pages on and on; it is placed at the top and runs past the limit.
        if (y + built.height > bottomLimit() + 1e-9 && y > contentTop + 1e-9) {
            finishPage();
            startPage();
            built = build(b);   // again: page numbers belong to the new page
        }
        const double height = built.height;
        place(std::move(built), y);
        y += height;
    }
};

} // namespace

// Runs the layout once, or twice when a text mentions the total number of pages, since that is
// known only after a full pass. Parsed texts and decoded images are keyed by object address and
// shared by both passes, so the template must not change meanwhile.
PreparedReport PrintEngine::prepare() const
{
    CompiledTexts texts;
    std::unordered_map<const PrintObject*, QImage> images;
    bool needsTotal = false;
    for (const PrintBand& b : m_template.bands)
        for (const PrintObject& o : b.objects) {
            if (o.kind == ObjectKind::Text) {
                texts[&o] = parseText(o.text);
                // A plain search in the text, so the words outside an expression match too; that
                // costs an extra pass but does not change the result.
                needsTotal = needsTotal || o.text.contains(QLatin1String("TotalPages#"), Qt::CaseInsensitive);
            } else if (o.kind == ObjectKind::Image) {
                images[&o] = QImage::fromData(o.image);
            }
        }

    int totalPages = 0;
    for (int pass = 0; pass < (needsTotal ? 2 : 1); ++pass) {
        // A fresh context for each pass starts line and row over and drops the sums already
        // computed.
        LayoutContext ctx(*this);
        ctx.totalPages = totalPages;
        ctx.aggregateSource = m_main;
        Layout lay{m_template, ctx, texts, images, nullptr, nullptr, {}, 0, 0};
        // Header and footer are found before the first page starts, wherever they stand in the
        // template, because startPage() and bottomLimit() need them. If there are several of a
        // kind, the first is used.
        for (const PrintBand& b : m_template.bands) {
            if (b.kind == BandKind::PageHeader && !lay.pageHeader)
                lay.pageHeader = &b;
            if (b.kind == BandKind::PageFooter && !lay.pageFooter)
                lay.pageFooter = &b;
        }
        // Done even when there are no bands, so the report has at least one page.
        lay.startPage();
        for (const PrintBand& b : m_template.bands) {
            switch (b.kind) {
            case BandKind::PageHeader:
            case BandKind::PageFooter:
                break;
            case BandKind::MasterData: {
                const int s = b.source.isEmpty() ? m_main : sourceIndex(b.source);
                if (s < 0)
                    break;   // a source the window does not have: no rows
                // Not reset after the band: a band that follows, such as one with totals, sums and
                // counts this source. Before the first data band the main source applies.
                ctx.aggregateSource = s;
                ctx.rowSource = s;
                const int rows = m_sources[std::size_t(s)].ds->recordCount();
                for (int r = 0; r < rows; ++r) {
                    ctx.row = r;
                    ctx.line = r + 1;
                    lay.band(b);
                }
                // Bands after this one read the data set's own current record again, while line
                // keeps the number of the last row.
                ctx.rowSource = -1;
                ctx.row = -1;
                break;
            }
            default:
                lay.band(b);
            }
        }
        lay.finishPage();
        totalPages = int(lay.report.pages.size());
        if (pass + 1 == (needsTotal ? 2 : 1))
            return std::move(lay.report);
    }
    return {};
}

// Resolves names in the same way as LayoutContext::name(), but looks at fields and not at rows, so
// a known field of an empty data set is not reported. Each problem is listed once, however many
// objects share it.
QStringList PrintEngine::check() const
{
    QStringList problems;
    auto add = [&](const QString& p) {
        if (!problems.contains(p))
            problems << p;
    };
    for (const PrintBand& b : m_template.bands) {
        if (b.kind == BandKind::MasterData && !b.source.isEmpty() && sourceIndex(b.source) < 0)
            add(QStringLiteral("未知数据集: %1").arg(b.source));
        for (const PrintObject& o : b.objects) {
            if (o.kind != ObjectKind::Text)
                continue;
            for (const TextPart& p : parseText(o.text)) {
                if (!p.error.isEmpty()) {
                    // Both arguments go into a single call, so a "%1" inside the expression's own
                    // text is not taken for a placeholder.
                    add(QStringLiteral("表达式错误 [%1]: %2").arg(p.source, p.error));
                    continue;
                }
                if (!p.expr)
                    continue;
                QStringList names, functions;
                collectNames(*p.expr, &names, &functions);
                for (const QString& f : functions)
                    if (!isKnownFunction(f))
                        add(QStringLiteral("未知函数: %1").arg(f));
                for (const QString& n : names) {
                    const QString lower = n.toLower();
                    if (isSystemName(lower) || m_varByKey.contains(lower))
                        continue;
                    const int dot = int(lower.indexOf(QLatin1Char('.')));
                    const int s = dot > 0 ? sourceIndex(lower.left(dot)) : -1;
                    if (s >= 0 && m_sources[std::size_t(s)].fields.contains(lower.mid(dot + 1)))
                        continue;
                    add(QStringLiteral("未知名称: %1").arg(n));
                }
            }
        }
    }
    return problems;
}

// ------------------------------------------------------------------ painting

namespace {
// Shared by measuring and drawing, so that a text wraps with the same font it was measured with.
// The size is in points, which makes the pixel size depend on the device's resolution.
QFont fontOf(const PreparedItem& i)
{
    QFont f;
    if (!i.fontFamily.isEmpty())
        f.setFamily(i.fontFamily);
    f.setPointSizeF(i.fontSize);
    f.setBold(i.bold);
    f.setItalic(i.italic);
    f.setUnderline(i.underline);
    return f;
}
// Used by textHeight() and renderPage() alike; if they differed, lines could wrap differently from
// what was measured.
constexpr double TextPadding = 0.5;   // mm left and right inside a text object
} // namespace

// Height in millimetres that the text needs when wrapped to the item's width. The item's own
// height is ignored, and a little is added to the measured value.
double PrintEngine::textHeight(const PreparedItem& item)
{
    // Measured at 300 dpi, the resolution PDF files are written at.
    static const QImage device = [] {
        // One pixel is enough, as the image merely lends its resolution to the font metrics: 11811
        // dots per metre are 11.811 per millimetre, or 300 per inch.
        QImage img(1, 1, QImage::Format_RGB32);
        img.setDotsPerMeterX(11811);
        img.setDotsPerMeterY(11811);
        return img;
    }();
    const double dpm = 11.811;
    const QFontMetricsF fm(fontOf(item), &device);
    // A 40 mm object leaves 39 mm for text, about 461 pixels. The lower bound keeps an object
    // narrower than its padding from giving a zero or negative width.
    const double width = std::max(1.0, (item.rect.width() - 2 * TextPadding) * dpm);
    const QRectF r = fm.boundingRect(QRectF(0, 0, width, 1e7), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                     item.text);
    return r.height() / dpm + 0.3;
}

// dpm is the device's dots per millimetre and must agree with the resolution the painter's device
// reports: positions scale by dpm, fonts by the device. Items are drawn in list order, so later
// ones cover earlier ones.
void PrintEngine::renderPage(QPainter& p, const PreparedPage& page, double dpm)
{
    auto px = [dpm](const QRectF& r) { return QRectF(r.x() * dpm, r.y() * dpm, r.width() * dpm, r.height() * dpm); };
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (const PreparedItem& i : page.items) {
        const QRectF r = px(i.rect);
        QPen pen(Qt::black);
        // A width of 0 makes a cosmetic pen in Qt, drawn one pixel wide at any resolution;
        // negative widths are treated as 0.
        pen.setWidthF(std::max(0.0, i.lineWidth) * dpm);
        switch (i.kind) {
        case ObjectKind::Text: {
            p.setFont(fontOf(i));
            p.setPen(Qt::black);
            int flags = i.align == HAlign::Center ? Qt::AlignHCenter : i.align == HAlign::Right ? Qt::AlignRight : Qt::AlignLeft;
            flags |= i.valign == VAlign::Center ? Qt::AlignVCenter : i.valign == VAlign::Bottom ? Qt::AlignBottom : Qt::AlignTop;
            if (i.wordWrap)
                flags |= Qt::TextWordWrap;
            const double pad = TextPadding * dpm;
            p.drawText(r.adjusted(pad, 0, -pad, 0), flags, i.text);
            if (i.frame) {
                p.setPen(pen);
                if (i.frame & FrameLeft) p.drawLine(r.topLeft(), r.bottomLeft());
                if (i.frame & FrameTop) p.drawLine(r.topLeft(), r.topRight());
                if (i.frame & FrameRight) p.drawLine(r.topRight(), r.bottomRight());
                if (i.frame & FrameBottom) p.drawLine(r.bottomLeft(), r.bottomRight());
            }
            break;
        }
        // Runs from the top-left to the bottom-right corner, so a height of 0 gives a horizontal
        // line and a width of 0 a vertical one.
        case ObjectKind::Line:
            p.setPen(pen);
            p.drawLine(r.topLeft(), r.bottomRight());
            break;
        case ObjectKind::Rect:
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
            break;
        case ObjectKind::Image:
            if (!i.image.isNull()) {
                // Fits the picture into the object without distortion and centres it: 200 x 100
                // pixels in a 50 x 50 box become 50 x 25, with 12.5 free above and below.
                const QSizeF fitted = QSizeF(i.image.size()).scaled(r.size(), Qt::KeepAspectRatio);
                const QRectF target(r.x() + (r.width() - fitted.width()) / 2, r.y() + (r.height() - fitted.height()) / 2,
                                    fitted.width(), fitted.height());
                p.drawImage(target, i.image);
            }
            break;
        }
    }
    p.restore();
}

// Sizes are rounded to whole pixels: 210 mm at 96 dpi is 793.7, so the image is 794 wide.
QImage PrintEngine::pageImage(const PreparedPage& page, double dpi)
{
    const double dpm = dpi / 25.4;
    QImage img(QSize(int(page.size.width() * dpm + 0.5), int(page.size.height() * dpm + 0.5)), QImage::Format_RGB32);
    // Must be set before the painter starts; otherwise fonts given in points would not scale along
    // with the millimetre positions.
    img.setDotsPerMeterX(int(dpm * 1000 + 0.5));
    img.setDotsPerMeterY(int(dpm * 1000 + 0.5));
    // A new QImage holds undefined pixels, and renderPage() paints no background.
    img.fill(Qt::white);
    QPainter p(&img);
    renderPage(p, page, dpm);
    return img;
}

namespace {
// An exact match keeps odd sizes, such as a cut length of roll paper, from being replaced by a
// similar standard size.
QPageSize pageSizeOf(const PreparedPage& page)
{
    return QPageSize(page.size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}
} // namespace

// Throws TemplateError when there are no pages, the file cannot be opened or painting cannot be
// completed. Margins are zero because the items' positions already include the template's margins.
void PrintEngine::writePdf(const PreparedReport& report, const QString& path)
{
    if (report.pages.empty())
        throw TemplateError("nothing to write");
    QPdfWriter pdf(path);
    pdf.setResolution(300);
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setPageSize(pageSizeOf(report.pages.front()));
    QPainter p;
    if (!p.begin(&pdf))
        throw TemplateError(QStringLiteral("cannot write %1").arg(path).toStdString());
    const double dpm = pdf.resolution() / 25.4;
    for (std::size_t i = 0; i < report.pages.size(); ++i) {
        if (i > 0) {
            // The size applies from the next page on, so it has to be set before newPage().
            pdf.setPageSize(pageSizeOf(report.pages[i]));
            pdf.newPage();
        }
        renderPage(p, report.pages[i], dpm);
    }
    if (!p.end())
        throw TemplateError(QStringLiteral("cannot write %1").arg(path).toStdString());
}

// An empty report prints nothing and raises no error, unlike writePdf(). A printer that cannot be
// opened throws TemplateError.
void PrintEngine::print(const PreparedReport& report, QPrinter& printer)
{
    if (report.pages.empty())
        return;
    // Puts the origin at the corner of the paper instead of the printable area, as the positions
    // are measured from the paper's edge.
    printer.setFullPage(true);
    // Worked out before begin(), because the first sheet takes its size from the page that will be
    // printed first, which need not be page 1.
    const int first = printer.fromPage() > 0 ? std::min(printer.fromPage(), int(report.pages.size())) : 1;
    printer.setPageSize(pageSizeOf(report.pages[std::size_t(first - 1)]));
    QPainter p;
    if (!p.begin(&printer))
        throw TemplateError("the printer cannot be opened");
    const double dpm = printer.resolution() / 25.4;
    // The page range chosen in the print dialog (0: every page).
    const int last = int(report.pages.size());
    const int from = printer.fromPage() > 0 ? std::min(printer.fromPage(), last) : 1;
    // Both ends are limited to the pages that exist: of 5 pages, the range 3 to 9 prints 3, 4 and
    // 5.
    const int to = printer.toPage() > 0 ? std::min(printer.toPage(), last) : last;
    for (int i = from; i <= to; ++i) {
        if (i > from) {
            printer.setPageSize(pageSizeOf(report.pages[std::size_t(i - 1)]));
            printer.newPage();
        }
        renderPage(p, report.pages[std::size_t(i - 1)], dpm);
    }
    p.end();
}

} // namespace Print
