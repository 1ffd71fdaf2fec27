#include "FrmBG.h"

#include <QEvent>
#include <QTimer>

#include "FrmMain.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QTabWidget>
#include <QVBoxLayout>

TFrmBG::TFrmBG(const QString& programFolder, const OEMInfo& oem, QWidget* parent)
    : QWidget(parent)
    , m_pages(new QTabWidget(this))
{
    setObjectName(QStringLiteral("FrmBG"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_pages);

    auto* picture = new QLabel(m_pages);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setAlignment(Qt::AlignCenter);
    const QString jpg = QDir(programFolder).filePath(QStringLiteral("main.jpg"));
    QPixmap image;
    if (QFileInfo::exists(jpg))
        image.load(jpg);
    picture->setPixmap(image);
    m_pages->addTab(picture, QStringLiteral("系统导航图片"));

    // Only http/https addresses become links that open the browser.
    auto* web = new QLabel(m_pages);
    web->setObjectName(QStringLiteral("WebBrowser1"));
    web->setAlignment(Qt::AlignCenter);
    const bool isWeb = oem.Http.startsWith(QLatin1String("http://")) || oem.Http.startsWith(QLatin1String("https://"));
    if (isWeb) {
        web->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(oem.Http.toHtmlEscaped()));
        web->setOpenExternalLinks(true);
    } else {
        web->setText(oem.Http.toHtmlEscaped());
    }
    m_pages->addTab(web, QStringLiteral("系统官方网站"));
    // A site without its navigation picture gets no empty page.
    m_pages->setTabVisible(0, !image.isNull());
    m_pages->setCurrentIndex(image.isNull() ? 1 : 0);
}

namespace {

// The background covers the whole work area behind the module windows. An
// area keeps only one sub-window maximised and restores the others whenever
// another one is activated, so beside a module window the background holds
// the area's rectangle in the normal state, lowered below the module
// windows; it never keeps the activation (nor the keyboard focus) while a
// module window is there to take it. Alone, it is maximised. Every change is
// made after the event that asked for it (queued).
class KeepBehind : public QObject {
public:
    explicit KeepBehind(QMdiSubWindow* sub)
        : QObject(sub)
        , m_sub(sub)
    {
        sub->installEventFilter(this);
        if (QMdiArea* area = sub->mdiArea())
            area->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        const bool own = watched == m_sub
            && (e->type() == QEvent::WindowActivate || e->type() == QEvent::Resize
                || e->type() == QEvent::WindowStateChange || e->type() == QEvent::Show);
        const bool area = watched != m_sub && e->type() == QEvent::Resize;
        if ((own || area) && !m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                fit();
            });
        }
        return false;
    }

private:
    // The module window last activated that can be shown, if any.
    QMdiSubWindow* frontModuleWindow(QMdiArea& area) const
    {
        const QList<QMdiSubWindow*> order = area.subWindowList(QMdiArea::ActivationHistoryOrder);
        for (auto it = order.crbegin(); it != order.crend(); ++it)
            if (*it != m_sub && (*it)->isVisible() && !(*it)->isMinimized())
                return *it;
        return nullptr;
    }

    void fit()
    {
        QMdiArea* area = m_sub->mdiArea();
        if (!area || !m_sub->isVisible())
            return;
        const QRect whole = area->viewport()->rect();
        QMdiSubWindow* front = frontModuleWindow(*area);
        if (!front) {
            if (!m_sub->isMaximized())
                m_sub->showMaximized();
            else if (m_sub->geometry() != whole)
                m_sub->setGeometry(whole);
            return;
        }
        if (!m_sub->isMaximized() && m_sub->geometry() != whole)
            m_sub->setGeometry(whole);
        m_sub->lower();
        if (area->activeSubWindow() == m_sub || !area->activeSubWindow())
            area->setActiveSubWindow(front);
    }

    QMdiSubWindow* m_sub;
    bool m_pending = false;
};

} // namespace

TFrmBG* TFrmBG::showIn(QMdiArea* area, const QString& programFolder, const OEMInfo& oem)
{
    auto* bg = new TFrmBG(programFolder, oem);
    QMdiSubWindow* sub = area->addSubWindow(bg, Qt::FramelessWindowHint);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Restored beside a module window, it still covers the whole area.
    sub->setGeometry(area->viewport()->rect());
    new KeepBehind(sub);
    sub->showMaximized();
    return bg;
}
