#pragma once
// TFrmCapture "摄像头程序": the live picture of the first camera, a still
// frozen on request (the freeze button toggles between still and live), and
// the accepted still handed back in Image. Without a camera, or with one that
// another program holds, the window says so and only closing works; the
// photo-from-file route of the card editor is unaffected.
#include <QDialog>
#include <QImage>
#include <memory>

class CaptureSource;
class QLabel;
class QPushButton;
class QWidget;
class XvidCodec;

class TFrmCapture : public QDialog {
    Q_OBJECT
public:
    explicit TFrmCapture(QWidget* owner = nullptr);
    ~TFrmCapture() override;

    bool HasCamera = false;
    bool Captured = false;
    QImage Image;           // the frozen still

    QLabel* VideoWindow;    // the live picture
    QWidget* bsSkinExPanel1; // the still panel (hidden at start)
    QLabel* ImageView;
    QLabel* StatusLabel;    // no camera / camera error
    QPushButton* bsSkinSpeedButton1; // close
    QPushButton* bsSkinSpeedButton2; // freeze still
    QPushButton* bsSkinSpeedButton3; // accept

    void StartCapture(int device);
    void bsSkinSpeedButton1Click();
    void bsSkinSpeedButton2Click();
    void bsSkinSpeedButton3Click();

    // The last frame the source delivered.
    const QImage& currentFrame() const { return m_current; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void onFrame(const QImage& image);
    void onError(const QString& message);
    void setStillButtons(bool enabled);

    std::unique_ptr<CaptureSource> m_source;
    std::unique_ptr<XvidCodec> m_codec;
    QImage m_current;
    bool m_started = false;
};
