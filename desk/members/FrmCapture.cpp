/*
 * Shows camera frames in a dialog and lets the operator freeze one and accept it. The constructor
 * looks for a source, the first showing starts it, and from then on each frame passes through
 * onFrame into m_current and the live label. Freezing copies m_current into Image, and accepting
 * sets Captured and closes the dialog. A caller should read Image only when Captured is true,
 * because closing after a freeze leaves a picture in Image as well.
 */
#include "FrmCapture.h"

#include "CaptureSource.h"
#include "ErrorLog.h"
#include "XvidCodec.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kStillWidth = 320;
constexpr int kStillHeight = 240;
}

TFrmCapture::TFrmCapture(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmCapture"));
    setWindowTitle(QStringLiteral("摄像头程序"));

    VideoWindow = new QLabel(this);
    VideoWindow->setObjectName(QStringLiteral("VideoWindow"));
    VideoWindow->setMinimumSize(kStillWidth, kStillHeight);
    VideoWindow->setAlignment(Qt::AlignCenter);
    VideoWindow->setStyleSheet(QStringLiteral("background: black; color: white;"));

    bsSkinExPanel1 = new QWidget(this);
    bsSkinExPanel1->setObjectName(QStringLiteral("bsSkinExPanel1"));
    ImageView = new QLabel(bsSkinExPanel1);
    ImageView->setObjectName(QStringLiteral("Image"));
    ImageView->setFixedSize(kStillWidth, kStillHeight);
    // The still is stretched to the fixed 320 by 240 whatever its proportions, while the live
    // picture keeps them. This affects the display only, as Image holds the frame in its own size.
    ImageView->setScaledContents(true);
    auto* still = new QVBoxLayout(bsSkinExPanel1);
    still->addWidget(ImageView, 0, Qt::AlignCenter);
    bsSkinExPanel1->hide();

    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setWordWrap(true);

    bsSkinSpeedButton2 = new QPushButton(QStringLiteral("拍照"), this);
    bsSkinSpeedButton2->setObjectName(QStringLiteral("bsSkinSpeedButton2"));
    bsSkinSpeedButton3 = new QPushButton(QStringLiteral("确定"), this);
    bsSkinSpeedButton3->setObjectName(QStringLiteral("bsSkinSpeedButton3"));
    bsSkinSpeedButton1 = new QPushButton(QStringLiteral("关闭"), this);
    bsSkinSpeedButton1->setObjectName(QStringLiteral("bsSkinSpeedButton1"));
    connect(bsSkinSpeedButton1, &QPushButton::clicked, this, &TFrmCapture::bsSkinSpeedButton1Click);
    connect(bsSkinSpeedButton2, &QPushButton::clicked, this, &TFrmCapture::bsSkinSpeedButton2Click);
    connect(bsSkinSpeedButton3, &QPushButton::clicked, this, &TFrmCapture::bsSkinSpeedButton3Click);

    auto* pictures = new QHBoxLayout;
    pictures->addWidget(VideoWindow, 1);
    pictures->addWidget(bsSkinExPanel1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(StatusLabel, 1);
    buttons->addWidget(bsSkinSpeedButton2);
    buttons->addWidget(bsSkinSpeedButton3);
    buttons->addWidget(bsSkinSpeedButton1);
    auto* root = new QVBoxLayout(this);
    root->addLayout(pictures, 1);
    root->addLayout(buttons);

    // Creation: no still yet; the camera is looked for now.
    Captured = false;
    m_source = CaptureSources::make();
    // The factory may return nothing, so the pointer is tested before the source is asked. With
    // HasCamera false the preview is never started from showEvent.
    HasCamera = m_source && m_source->available();
    if (m_source) {
        connect(m_source.get(), &CaptureSource::frame, this, &TFrmCapture::onFrame);
        connect(m_source.get(), &CaptureSource::error, this, &TFrmCapture::onError);
    }
    if (!HasCamera)
        StatusLabel->setText(QStringLiteral("没有找到摄像头。可以用“从文件载入照片”代替。"));
    setStillButtons(HasCamera);
}

TFrmCapture::~TFrmCapture()
{
    // The source is stopped while the codec, the last frame and the labels still exist, so that no
    // frame arrives at a half destroyed window.
    if (m_source)
        m_source->stop();
}

void TFrmCapture::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // m_started limits this to the first showing; hiding and showing the window again does not
    // restart the source.
    if (HasCamera && !m_started)
        StartCapture(0);
    setStillButtons(HasCamera);
}

// Needs a source: m_source is used without a test, and showEvent calls this only when HasCamera is
// true. The device number has no effect.
void TFrmCapture::StartCapture(int /*device*/)
{
    m_started = true;
    m_source->stop();
    // The codec is prepared each time the preview starts; a failure leaves
    // the window without live picture and says nothing more.
    try {
        // The old codec is released before the new one is built. A plain assignment would have
        // both alive for a moment.
        m_codec.reset();
        m_codec = std::make_unique<XvidCodec>();
    } catch (const std::exception& e) {
        ErrorLog::errorLog(QStringLiteral("PSetALog")).write(QStringLiteral("摄像头编码器：") + QString::fromUtf8(e.what()));
        // m_started is already true here, so showing the window again does not try once more.
        return;
    }
    m_source->start();
}

// Keeps the frame in full size for the still and scales only what is displayed. In a label of 320
// by 240, a frame of 640 by 360 is shown as 320 by 180.
void TFrmCapture::onFrame(const QImage& image)
{
    m_current = image;
    VideoWindow->setPixmap(QPixmap::fromImage(
        image.scaled(VideoWindow->size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
}

void TFrmCapture::onError(const QString& message)
{
    // Typically a camera held by another program.
    StatusLabel->setText(QStringLiteral("摄像头无法打开：%1\n可以用“从文件载入照片”代替。").arg(message));
    setStillButtons(false);
    ErrorLog::errorLog(QStringLiteral("PSetALog")).write(QStringLiteral("摄像头：") + message);
}

void TFrmCapture::setStillButtons(bool enabled)
{
    bsSkinSpeedButton2->setEnabled(enabled);
    bsSkinSpeedButton3->setEnabled(enabled);
}

void TFrmCapture::bsSkinSpeedButton1Click()
{
    reject();
}

// Each click takes the current frame, also the one that hides the still again. Before the first
// frame arrives Image is null, and the accept button then does nothing.
void TFrmCapture::bsSkinSpeedButton2Click()
{
    Image = m_current;
    ImageView->setPixmap(QPixmap::fromImage(Image));
    bsSkinExPanel1->setVisible(!bsSkinExPanel1->isVisible());
}

void TFrmCapture::bsSkinSpeedButton3Click()
{
    // Only a still that is on view can be accepted; after toggling back to live, Image is filled
    // but not offered.
    if (!bsSkinExPanel1->isVisible() || Image.isNull())
        return;
    Captured = true;
    accept();
}
