/*
 * Displays one picture in a modal window and keeps it fitted to the window. The original image
 * stays in m_image, and both setPicture and each resize go through rescale, which draws a fresh
 * pixmap from it. Double clicks reach the window through an event filter on the label.
 */
#include "FrmBaseVIPImage.h"

#include "kit/DeskLabels.h"
#include "kit/DeskModal.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TFrmBaseVIPImage::TFrmBaseVIPImage(QWidget* owner)
    : TFrmBase(owner)
{
    setObjectName(QStringLiteral("FrmBaseVIPImage"));
    setWindowTitle(QStringLiteral("图片浏览"));
    Image1 = DeskLabels::picture(this, "Image1");
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setMinimumSize(160, 120);
    // The picture follows the window, never the other way round.
    Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Lets the window handle double clicks on the label without a QLabel subclass.
    Image1->installEventFilter(this);
    sptClose = new QPushButton(QStringLiteral("关闭"), this);
    sptClose->setObjectName(QStringLiteral("sptClose"));
    connect(sptClose, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(sptClose);
    auto* root = new QVBoxLayout(this);
    root->addWidget(Image1, 1);
    root->addLayout(buttons);
    resize(480, 400);
}

void TFrmBaseVIPImage::setPicture(const QImage& image)
{
    m_image = image;
    if (m_image.isNull()) {
        Image1->setPixmap({});
        Image1->setText(QStringLiteral("没有照片"));
        return;
    }
    // Open large enough for the photo, but never beyond the screen.
    QSize want = m_image.size() + QSize(24, 60);
    // A 1000 x 800 photo asks for 1024 x 860; with 1280 x 720 available the limit is 1152 x 648,
    // so the window becomes 1024 x 648.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        want = want.boundedTo(s->availableSize() * 0.9);
    // The minimum is applied last and so wins over the screen limit: a 100 x 100 photo asks for
    // 124 x 160 and gets 320 x 280.
    resize(want.expandedTo(QSize(320, 280)));
    // Needed even after resize, which sends no event when the size stays the same.
    rescale();
}

void TFrmBaseVIPImage::rescale()
{
    if (m_image.isNull())
        return;
    // Scaling starts from m_image, not from the pixmap on show, so repeated resizing does not add
    // up losses.
    Image1->setPixmap(QPixmap::fromImage(
        m_image.scaled(Image1->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

void TFrmBaseVIPImage::resizeEvent(QResizeEvent* e)
{
    TFrmBase::resizeEvent(e);
    rescale();
}

bool TFrmBaseVIPImage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Image1 && e->type() == QEvent::MouseButtonDblClick) {
        // The exclusive or flips the maximised bit alone and keeps the other state flags.
        setWindowState(windowState() ^ Qt::WindowMaximized);
        return true;
    }
    return TFrmBase::eventFilter(watched, e);
}

void TFrmBaseVIPImage::showPhoto(QWidget* owner, const QImage& image)
{
    TFrmBaseVIPImage viewer(owner);
    viewer.setPicture(image);
    DeskModal::run(viewer);
}
