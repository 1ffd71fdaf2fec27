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

// Whenever the background frame is activated, resized or restored it is
// maximised again (queued: not inside the event that changed it).
class KeepMaximised : public QObject {
public:
    explicit KeepMaximised(QMdiSubWindow* sub) : QObject(sub), m_sub(sub) { sub->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_sub
            && (e->type() == QEvent::WindowActivate || e->type() == QEvent::Resize
                || e->type() == QEvent::WindowStateChange || e->type() == QEvent::Show)
            && !m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                if (!m_sub->isVisible())
                    return;
                if (!m_sub->isMaximized())
                    m_sub->showMaximized();
                else if (QMdiArea* area = m_sub->mdiArea(); area && m_sub->geometry() != area->viewport()->rect())
                    m_sub->setGeometry(area->viewport()->rect());
            });
        }
        return false;
    }

private:
    QMdiSubWindow* m_sub;
    bool m_pending = false;
};

} // namespace

TFrmBG* TFrmBG::showIn(QMdiArea* area, const QString& programFolder, const OEMInfo& oem)
{
    auto* bg = new TFrmBG(programFolder, oem);
    QMdiSubWindow* sub = area->addSubWindow(bg, Qt::FramelessWindowHint);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    new KeepMaximised(sub);
    sub->showMaximized();
    return bg;
}
