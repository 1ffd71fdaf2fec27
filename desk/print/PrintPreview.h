#pragma once
// The preview of prepared pages: pages one below the other on grey, each
// painted by the print engine when it comes into view (a 1,000-line report
// is never turned into images all at once).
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
