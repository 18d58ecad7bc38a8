#pragma once
// What the camera module (built with Qt Multimedia, loaded on first use) offers the program.
// The module and the program are built together, so the interface is plain C++ classes; the
// one exported C function hands out the module's implementation.
#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace camera_module {

struct Camera {
    QString id;
    QString description;
    bool front = false;
};

class Session {
public:
    virtual ~Session() = default;
    virtual QWidget* takePreviewWidget() = 0;
    // Stores one picture at `path`; `done` gets "" on success, else the error's text.
    virtual void capture(const QString& path, std::function<void(QString error)> done) = 0;
};

class Api {
public:
    virtual ~Api() = default;
    virtual QList<Camera> cameras() = 0;
    // The opened, started camera, or nullptr with `error` set.
    virtual Session* open(const QString& id, QString* error) = 0;
};

} // namespace camera_module

// Exported by the module: its one implementation, alive for the rest of the run.
extern "C" camera_module::Api* kelmo_camera_module_api();
using KelmoCameraModuleApiFunction = camera_module::Api* (*)();
