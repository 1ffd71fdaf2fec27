#pragma once
// Where the camera window gets its live picture: the first video input of
// the system (Qt Multimedia, a V4L2 camera on Linux), or any other source
// that delivers frames (tests feed pictures). Frames arrive on the window's
// thread as QImage; a source that cannot open its device reports error().
#include <QImage>
#include <QObject>
#include <functional>
#include <memory>

class CaptureSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CaptureSource() override = default;
    // True when there is a device to open.
    virtual bool available() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    void frame(const QImage& image);
    void error(const QString& message);
};

namespace CaptureSources {
using Factory = std::function<std::unique_ptr<CaptureSource>()>;
// The source of the first system camera.
std::unique_ptr<CaptureSource> firstCamera();
// Tests replace the camera; an empty factory puts the system camera back.
void setFactory(Factory factory);
std::unique_ptr<CaptureSource> make();
} // namespace CaptureSources
