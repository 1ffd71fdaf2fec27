/*
 * Shows a prepared report as a column of page images inside a scroll area. The outer widget passes
 * the report and the zoom to an inner one, whose relayout() has to run after either changes,
 * because it sizes the widget from the pages and empties the pixmap cache. Painting walks the
 * pages from the top, skips those outside the exposed rectangle and takes the others from the
 * cache or renders them through the print engine.
 */
#include "PrintPreview.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include <map>

class PrintPreviewPages : public QWidget {
public:
    explicit PrintPreviewPages(QWidget* parent) : QWidget(parent) {}

    static constexpr int Gap = 12;
    static constexpr double LayoutDpi = 300;   // the PDF's resolution
    static constexpr std::size_t KeptPages = 8;

    std::map<std::size_t, QPixmap> shown;   // pages as last painted, at the current size

    Print::PreparedReport report;
    double zoom = 1.0;

    // At 96 dpi and zoom 1.0 this is about 3.78 dots, which makes a 210 mm page 793 dots wide once
    // cut to int.
    double dotsPerMm() const { return logicalDpiX() / 25.4 * zoom; }

    QRect pageRect(std::size_t i, int top) const
    {
        const QSizeF mm = report.pages[i].size;
        const int w = int(mm.width() * dotsPerMm());
        const int h = int(mm.height() * dotsPerMm());
        return QRect((width() - w) / 2, top, w, h);
    }

    void relayout()
    {
        int w = 0, h = Gap;
        for (const auto& p : report.pages) {
            w = std::max(w, int(p.size.width() * dotsPerMm()));
            h += int(p.size.height() * dotsPerMm()) + Gap;
        }
        shown.clear();
        setMinimumSize(w + 2 * Gap, h);
        // The scroll area does not resize this widget, so it takes at least the parent's width
        // itself, which leaves pageRect() room to centre the pages.
        resize(std::max(w + 2 * Gap, parentWidget() ? parentWidget()->width() : 0), h);
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        p.fillRect(e->rect(), QColor(0x80, 0x80, 0x80));
        int top = Gap;
        for (std::size_t i = 0; i < report.pages.size(); ++i) {
            const QRect r = pageRect(i, top);
            // QRect::bottom() is top + height - 1, hence the added 1. The steps must add up as in
            // relayout(), or the last page would miss the end of the widget.
            top = r.bottom() + 1 + Gap;
            if (!r.intersects(e->rect()))
                continue;
            p.drawPixmap(r.topLeft(), pageAt(i, r.size(), e->rect()));
        }
    }

private:
    const QPixmap& pageAt(std::size_t i, QSize size, const QRect& exposed)
    {
        auto it = shown.find(i);
        if (it != shown.end() && it->second.size() == size)
            return it->second;
        // Only pages outside the exposed rectangle are dropped, so the map grows past KeptPages
        // when more pages than that are exposed at once.
        if (shown.size() >= KeptPages) {
            // Pages out of view are painted again when they come back.
            int top = Gap;
            for (std::size_t k = 0; k < report.pages.size() && shown.size() >= KeptPages; ++k) {
                const QRect r = pageRect(k, top);
                top = r.bottom() + 1 + Gap;
                if (k != i && !r.intersects(exposed))
                    shown.erase(k);
            }
        }
        const QImage page = Print::PrintEngine::pageImage(report.pages[i], LayoutDpi);
        QPixmap& px = shown[i];
        px = QPixmap::fromImage(page.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return px;
    }
};

PrintPreview::PrintPreview(QWidget* parent)
    : QScrollArea(parent)
    , m_pages(new PrintPreviewPages(this))
{
    setObjectName(QStringLiteral("frPreview1"));
    setWidget(m_pages);
    setWidgetResizable(false);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBackgroundRole(QPalette::Dark);
}

void PrintPreview::setReport(Print::PreparedReport report)
{
    m_pages->report = std::move(report);
    m_pages->relayout();
}

void PrintPreview::clear()
{
    setReport({});
}

const Print::PreparedReport& PrintPreview::report() const
{
    return m_pages->report;
}

int PrintPreview::pageCount() const
{
    return int(m_pages->report.pages.size());
}

void PrintPreview::setZoom(double zoom)
{
    m_pages->zoom = std::clamp(zoom, 0.1, 8.0);
    m_pages->relayout();
}

double PrintPreview::zoom() const
{
    return m_pages->zoom;
}
