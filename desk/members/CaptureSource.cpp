/*
 * Delivers camera pictures as QImage signals and lets the camera be replaced by another source
 * through a factory. Frames run from the camera through the capture session into the video sink,
 * whose signal is converted and passed on.
 */
#include "CaptureSource.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

class CameraSource final : public CaptureSource {
public:
    CameraSource()
    {
        const auto inputs = QMediaDevices::videoInputs();
        // With no camera m_camera stays null: available() returns false, and start() and stop() do
        // nothing.
        if (inputs.isEmpty())
            return;
        m_camera = std::make_unique<QCamera>(inputs.first());
        m_session.setCamera(m_camera.get());
        m_session.setVideoSink(&m_sink);
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
            const QImage img = f.toImage();
            // A frame that cannot be converted is dropped, so receivers get no null image from
            // here.
            if (!img.isNull())
                emit frame(img);
        });
        connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
            emit error(text);
        });
    }
    ~CameraSource() override { stop(); }
    bool available() const override { return m_camera != nullptr; }
    void start() override
    {
        if (m_camera)
            m_camera->start();
    }
    void stop() override
    {
        if (m_camera)
            m_camera->stop();
    }

private:
    std::unique_ptr<QCamera> m_camera;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
};

CaptureSources::Factory& factory()
{
    // Built on first use, so it is ready even during static initialisation.
    static CaptureSources::Factory f;
    return f;
}

} // namespace

namespace CaptureSources {

std::unique_ptr<CaptureSource> firstCamera() { return std::make_unique<CameraSource>(); }

void setFactory(Factory f) { factory() = std::move(f); }

// An empty factory means the real camera; setFactory with an empty function restores that default.
std::unique_ptr<CaptureSource> make() { return factory() ? factory()() : firstCamera(); }

} // namespace CaptureSources
