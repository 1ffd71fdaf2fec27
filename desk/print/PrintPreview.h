#pragma once
// The preview of prepared pages: pages one below the other on grey, each
// painted by the print engine when it comes into view (a 1,000-line report
// is never turned into images all at once). A page is laid out at the PDF's
// resolution and then scaled to the screen, so it shows what the PDF and the
// printer get: text measured at 300 dpi is not cut where the screen's coarser
// font metrics would need more room.
#include "PrintEngine.h"

#include <QScrollArea>

class PrintPreviewPages;

class PrintPreview : public QScrollArea {
    Q_OBJECT
public:
    explicit PrintPreview(QWidget* parent = nullptr);

    void setReport(Print::PreparedReport report);
    void clear();
    const Print::PreparedReport& report() const;
    int pageCount() const;

    void setZoom(double zoom);   // 1.0: true size on the screen
    double zoom() const;

private:
    PrintPreviewPages* m_pages;
};
