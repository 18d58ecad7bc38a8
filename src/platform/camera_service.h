#pragma once
// The machine's cameras as face verification uses them: list them, open one (high
// resolution, no audio, frames as BGRA 8888) with a live preview, and take a picture that is
// stored as an image file in a folder the caller gives (and removes).
//
// The real implementation is Qt Multimedia, kept in a module of its own
// (kelmo_camera_module) that is loaded on first use, so the program starts without it. When
// the module cannot be loaded the service lists no camera and says why when asked to open one.
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QWidget;

struct CameraInfo {
    QString id;
    QString description;
    bool facesUser = false; // the camera looks at the person in front of the screen
};

// An opened camera. Destroying it releases the camera.
class CameraSession {
public:
    virtual ~CameraSession() = default;
    // The live preview. The session creates it; whoever shows it takes it over (reparents it).
    virtual QWidget* takePreviewWidget() = 0;
    // Takes one picture and stores it as an image file in `folder`, which must exist; returns
    // the file's path. Throws AppError when no picture can be taken, TimeoutError when none was
    // stored in time. A camera may still store the picture after that (or after the session
    // closed) if the folder is still there: callers take each picture into a folder of their
    // own and remove it whole.
    virtual QCoro::Task<QString> takePicture(QString folder) = 0;
};

class CameraService {
public:
    virtual ~CameraService() = default;
    virtual QCoro::Task<QList<CameraInfo>> availableCameras() = 0;
    // Opens and starts the camera. Throws AppError when it cannot be opened.
    virtual QCoro::Task<std::unique_ptr<CameraSession>> open(CameraInfo camera) = 0;

    // The system's implementation, unless a test set a factory of its own.
    static std::unique_ptr<CameraService> create();
    static void setFactoryForTesting(std::function<std::unique_ptr<CameraService>()> factory);
};
