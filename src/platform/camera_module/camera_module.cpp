// The camera module: Qt Multimedia behind camera_module_api.h, loaded by the program on
// first use so that its start-up does not pay for Qt Multimedia.
#include "camera_module_api.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrameFormat>
#include <QVideoWidget>
#include <memory>

namespace {

// One opened camera with its preview and picture taking. The constructor only wires the parts
// together; start() must run before a picture can be taken.
class QtCameraSession : public camera_module::Session {
public:
    explicit QtCameraSession(const QCameraDevice& device)
        : m_camera(std::make_unique<QCamera>(device))
        , m_capture(std::make_unique<QImageCapture>())
        , m_preview(new QVideoWidget())
    {
        // The largest picture the camera offers, frames as BGRA 8888 where it offers them.
        QCameraFormat best;
        // The format with the most pixels wins, and BGRA only breaks a tie. With 1280x720 BGRA
        // (921600 pixels), 1920x1080 in another format (2073600) and 1920x1080 BGRA, the second
        // beats the first and the third replaces the second. bestArea is -1 while nothing is
        // chosen, so the first format is taken.
        for (const QCameraFormat& format : device.videoFormats()) {
            const bool bgra = format.pixelFormat() == QVideoFrameFormat::Format_BGRA8888;
            const qint64 area = qint64(format.resolution().width()) * format.resolution().height();
            const qint64 bestArea = best.isNull() ? -1 : qint64(best.resolution().width()) * best.resolution().height();
            if (area > bestArea || (area == bestArea && bgra))
                best = format;
        }
        // A device that lists no formats keeps the camera's own default.
        if (!best.isNull())
            m_camera->setCameraFormat(best);
        m_capture->setQuality(QImageCapture::VeryHighQuality);
        m_capture->setFileFormat(QImageCapture::JPEG);
        // No audio input is set on the session.
        m_session.setCamera(m_camera.get());
        m_session.setImageCapture(m_capture.get());
        m_session.setVideoOutput(m_preview.data());
    }

    ~QtCameraSession() override
    {
        m_camera->stop();
        // A preview nobody took over goes with the session.
        if (m_preview && !m_preview->parent())
            delete m_preview.data();
    }

    // Sees only an error that is already set when QCamera::start() returns.
    bool start(QString* error)
    {
        m_camera->start();
        if (m_camera->error() != QCamera::NoError) {
            *error = m_camera->errorString();
            return false;
        }
        return true;
    }

    // The session keeps its pointer after handing the widget out. Whether it was taken over is
    // judged in the destructor by its parent, so a widget shown without a parent is still deleted
    // with the session.
    QWidget* takePreviewWidget() override { return m_preview.data(); }

    // `done` may run before this returns, when the camera is not ready or the capture is refused;
    // otherwise a signal triggers it later. If the session is destroyed first, the connections go
    // with m_capture and `done` does not run.
    void capture(const QString& path, std::function<void(QString error)> done) override
    {
        if (!m_capture->isReadyForCapture()) {
            done(QStringLiteral("the camera is not ready to take a picture"));
            return;
        }
        // Both signal handlers hold a copy of `finish`, so the callback and the flag are shared;
        // separate copies of the flag could let `done` run twice.
        auto callback = std::make_shared<std::function<void(QString)>>(std::move(done));
        auto finished = std::make_shared<bool>(false);
        auto* capture = m_capture.get();
        // The connections are made after `finish` captures them, so it holds shared slots that are
        // filled in later.
        auto saved = std::make_shared<QMetaObject::Connection>();
        auto failed = std::make_shared<QMetaObject::Connection>();
        auto finish = [callback, finished, saved, failed](const QString& error) {
            if (*finished)
                return;
            *finished = true;
            QObject::disconnect(*saved);
            QObject::disconnect(*failed);
            (*callback)(error);
        };
        const int id = capture->captureToFile(path);
        *saved = QObject::connect(capture, &QImageCapture::imageSaved, capture, [finish, id](int savedId, const QString&) {
            if (savedId == id)
                finish(QString());
        });
        *failed = QObject::connect(capture, &QImageCapture::errorOccurred, capture,
                                   [finish, id](int failedId, QImageCapture::Error, const QString& text) {
                                       // An id of -1 belongs to no particular picture and counts
                                       // as this one's failure; errors of other pictures are
                                       // ignored.
                                       if (failedId == id || failedId == -1)
                                           finish(text.isEmpty() ? QStringLiteral("the picture could not be taken") : text);
                                   });
        // A negative id means the capture did not begin, so no imageSaved will match it.
        if (id < 0)
            finish(capture->errorString());
    }

private:
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QImageCapture> m_capture;
    QMediaCaptureSession m_session;
    // A QPointer, because a parent that took the widget over may destroy it first; it then reads
    // null and the destructor skips it.
    QPointer<QVideoWidget> m_preview;
};

class QtCameraApi : public camera_module::Api {
public:
    QList<camera_module::Camera> cameras() override
    {
        QList<camera_module::Camera> out;
        for (const QCameraDevice& device : QMediaDevices::videoInputs())
            out.append({QString::fromUtf8(device.id()), device.description(), device.position() == QCameraDevice::FrontFace});
        return out;
    }

    // Looks the id up in a fresh device list, since the camera may have been unplugged after
    // cameras() ran. The caller owns the returned session and must delete it.
    camera_module::Session* open(const QString& id, QString* error) override
    {
        for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
            if (QString::fromUtf8(device.id()) != id)
                continue;
            auto session = std::make_unique<QtCameraSession>(device);
            if (!session->start(error))
                return nullptr;
            return session.release();
        }
        *error = QStringLiteral("the camera is no longer there");
        return nullptr;
    }
};

} // namespace

// C linkage keeps the symbol name unmangled and default visibility exports it, so it can be looked
// up by name. Callers must not delete the returned object, which is a static.
extern "C" __attribute__((visibility("default"))) camera_module::Api* kelmo_camera_module_api()
{
    static QtCameraApi api;
    return &api;
}
