#pragma once
// TFrmBG: the borderless MDI child that covers the work area behind the
// module windows (maximised while it is alone there): the picture main.jpg
// and the product's web address.
#include <QWidget>

struct OEMInfo;
class QMdiArea;
class QMdiSubWindow;
class QTabWidget;

class TFrmBG : public QWidget {
    Q_OBJECT
public:
    explicit TFrmBG(const QString& programFolder, const OEMInfo& oem, QWidget* parent = nullptr);

    // Adds the window to the frame's MDI area, maximised and frameless; it
    // stays behind the module windows and leaves them the keyboard.
    static TFrmBG* showIn(QMdiArea* area, const QString& programFolder, const OEMInfo& oem);

    QTabWidget* pages() const { return m_pages; }

private:
    QTabWidget* m_pages;
};
