/*
 * Turns the callback interface of the separately loaded camera module into coroutines that return
 * a value or throw. The service fetches the module's interface when cameras are first listed or
 * opened and wraps an opened camera in a session object that owns it. A picture's result goes from
 * the module's callback into an AsyncRelay, on which the coroutine waits for a bounded time. A
 * factory set for testing replaces the whole service, so it has to be set before create() is
 * called.
 */
#include "camera_service.h"

#include "app_error.h"
#include "async_relay.h"
#include "camera_module/camera_module_api.h"
#include "module_loader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>
#include <qcoro/qcorosignal.h>

using namespace std::chrono_literals;

namespace {

std::function<std::unique_ptr<CameraService>()>& cameraFactoryForTesting()
{
    static std::function<std::unique_ptr<CameraService>()> factory;
    return factory;
}

camera_module::Api* cameraModule()
{
    static camera_module::Api* api = nullptr;
    // The pointer is kept only after success, so a failed attempt is repeated on the next call.
    if (!api) {
        auto create = reinterpret_cast<KelmoCameraModuleApiFunction>(
            module_loader::resolve(QStringLiteral("kelmo_camera_module"), "kelmo_camera_module_api"));
        api = create();
        if (!api)
            throw AppError(QStringLiteral("kelmo_camera_module is not available"));
    }
    return api;
}

// A picture is given this long to be stored.
constexpr auto kCaptureBound = 15s;

class ModuleCameraSession : public CameraSession {
public:
    // Takes ownership of the raw pointer that the module's open() released.
    explicit ModuleCameraSession(camera_module::Session* session) : m_session(session) {}
    ~ModuleCameraSession() override { delete m_session; }

    QWidget* takePreviewWidget() override { return m_session->takePreviewWidget(); }

    // `folder` is taken by value, so it stays valid while the coroutine is suspended. After the
    // wait only locals are used, not members, so the session may be destroyed meanwhile.
    QCoro::Task<QString> takePicture(QString folder) override
    {
        if (!QFileInfo(folder).isDir())
            throw AppError(QStringLiteral("the folder for the picture is missing: ") + folder);
        const QString path = QDir(folder).filePath(QStringLiteral("face_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
        auto relay = std::make_unique<AsyncRelay>();
        // Turns null when the coroutine ends and destroys the relay; that is how a late callback
        // learns that nobody is waiting.
        QPointer<AsyncRelay> target = relay.get();
        m_session->capture(path, [target, path](QString error) {
            if (target)
                target->finish(path, error);
            else if (error.isEmpty())
                QFile::remove(path); // stored after the wait ended: nobody will use it
        });
        // The callback may already have run inside capture(). Its signal would then be past, and
        // waiting for it would last the full 15 seconds.
        if (!relay->isDone())
            co_await qCoro(relay.get(), &AsyncRelay::done, kCaptureBound);
        // The wait ends on the signal or on the time limit; only the relay's state tells which.
        if (!relay->isDone())
            throw TimeoutError(QStringLiteral("the camera took no picture in time"));
        if (!relay->error().isEmpty())
            throw AppError(relay->error());
        co_return relay->value();
    }

private:
    camera_module::Session* m_session;
};

class ModuleCameraService : public CameraService {
public:
    ModuleCameraService()
    {
        // Earlier versions kept pictures in one shared folder under the temporary folder and
        // could leave some there; they are face pictures, so the folder goes.
        const QString old = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(QStringLiteral("kelmo-camera"));
        if (QFileInfo(old).isDir())
            QDir(old).removeRecursively();
    }

    QCoro::Task<QList<CameraInfo>> availableCameras() override
    {
        QList<CameraInfo> out;
        for (const camera_module::Camera& c : cameraModule()->cameras())
            out.append({c.id, c.description, c.front});
        co_return out;
    }

    QCoro::Task<std::unique_ptr<CameraSession>> open(CameraInfo camera) override
    {
        QString error;
        camera_module::Session* session = cameraModule()->open(camera.id, &error);
        // The module reports failure as a null session with a text; the fixed message stands in
        // when that text is empty.
        if (!session)
            throw AppError(error.isEmpty() ? QStringLiteral("the camera cannot be opened") : error);
        co_return std::make_unique<ModuleCameraSession>(session);
    }
};

} // namespace

std::unique_ptr<CameraService> CameraService::create()
{
    // With a test factory set, ModuleCameraService is not constructed, so its folder clean-up does
    // not run either.
    if (cameraFactoryForTesting())
        return cameraFactoryForTesting()();
    return std::make_unique<ModuleCameraService>();
}

// Passing an empty function brings the module-backed service back for later create() calls.
void CameraService::setFactoryForTesting(std::function<std::unique_ptr<CameraService>()> factory)
{
    cameraFactoryForTesting() = std::move(factory);
}
