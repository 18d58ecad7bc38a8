#pragma once
// Scripted stand-ins for the camera, the face detector and the face model: what each step
// answers (or the error it throws), whether a step waits until the test lets it go on, and
// what each received. Set in with install() and taken out again by the destructor.
#include "platform/app_error.h"
#include "platform/camera_service.h"
#include "platform/face_detector.h"
#include "platform/face_embedder.h"
#include "support/test_gate.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSemaphore>
#include <QTimer>
#include <atomic>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

struct FakeVisionScript {
    // Camera.
    QList<CameraInfo> cameras{{QStringLiteral("back"), QStringLiteral("Back camera"), false},
                              {QStringLiteral("front"), QStringLiteral("Front camera"), true}};
    QString openError;
    QString captureError;
    // The picture the camera "takes": written to a new file in the folder it is given.
    QImage picture;
    QByteArray pictureBytes; // when set, written instead of `picture`
    // The camera waits for release() before it opens, or before a picture is stored.
    bool holdOpen = false;
    bool holdCapture = false;
    // The camera gives up at once (TimeoutError) and stores the picture later, at release().
    bool captureTimesOut = false;
    QStringList opened;
    // Calls of open() waiting at the gate now.
    int openHeld = 0;
    // Every folder a picture was asked into, and every file the camera stored or tried to
    // store (a folder that is gone takes no file).
    QStringList pictureFolders;
    QStringList picturesTaken;
    int sessionsAlive = 0;

    // Detector.
    QList<QRect> faces{QRect(10, 10, 80, 80)};
    QString detectError;
    QStringList detectedFiles;
    FaceDetector::Options detectorOptions;

    // Model.
    QString modelError;
    // Building the interpreter waits, on whichever thread runs it, until the test lets it go
    // on with releaseModelSetUp() (for at most 5 s, so a set-up run on the test's own thread
    // ends too); modelSetUpRunning says that it is waiting.
    bool holdModelSetUp = false;
    std::atomic<bool> modelSetUpRunning{false};
    QSemaphore modelSetUpGate;
    QByteArray modelBuffer;
    std::vector<float> lastInput;
    std::vector<float> output;
    int invocations = 0;
    int embeddersAlive = 0;

    TestGate gate;
    FakeVisionScript()
    {
        picture = QImage(200, 100, QImage::Format_RGB32);
        picture.fill(Qt::white);
        output.resize(FaceEmbedder::kEmbeddingSize);
        for (int i = 0; i < FaceEmbedder::kEmbeddingSize; ++i)
            output[size_t(i)] = float(i) / 10.0f;
    }
    void release() { gate.open(); }
    void releaseModelSetUp() { modelSetUpGate.release(); }

    // Stores the picture in `folder` as the camera does; returns the file's path.
    QString store(const QString& folder)
    {
        const QString path = QDir(folder).filePath(QStringLiteral("picture_%1.png").arg(picturesTaken.size()));
        if (!pictureBytes.isEmpty()) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(pictureBytes);
        } else {
            picture.save(path, "PNG");
        }
        picturesTaken << path;
        return path;
    }
};

class FakeCameraSession : public CameraSession {
public:
    explicit FakeCameraSession(std::shared_ptr<FakeVisionScript> s) : m_s(std::move(s)) { ++m_s->sessionsAlive; }
    ~FakeCameraSession() override { --m_s->sessionsAlive; }
    QWidget* takePreviewWidget() override
    {
        auto* preview = new QLabel(QStringLiteral("preview"));
        preview->setObjectName(QStringLiteral("fakePreview"));
        return preview;
    }
    QCoro::Task<QString> takePicture(QString folder) override
    {
        auto s = m_s;
        s->pictureFolders << folder;
        if (s->captureTimesOut) {
            std::weak_ptr<FakeVisionScript> later = s;
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = QObject::connect(&s->gate, &TestGate::opened, [later, folder, connection] {
                QObject::disconnect(*connection);
                if (auto script = later.lock())
                    script->store(folder);
            });
            throw TimeoutError(QStringLiteral("the camera took no picture in time"));
        }
        if (s->holdCapture)
            co_await s->gate.wait();
        if (!s->captureError.isEmpty())
            throw AppError(s->captureError);
        co_return s->store(folder);
    }

private:
    std::shared_ptr<FakeVisionScript> m_s;
};

class FakeCameraService : public CameraService {
public:
    explicit FakeCameraService(std::shared_ptr<FakeVisionScript> s) : m_s(std::move(s)) {}
    QCoro::Task<QList<CameraInfo>> availableCameras() override { co_return m_s->cameras; }
    QCoro::Task<std::unique_ptr<CameraSession>> open(CameraInfo camera) override
    {
        auto s = m_s;
        if (s->holdOpen) {
            ++s->openHeld;
            co_await s->gate.wait();
            --s->openHeld;
        }
        if (!s->openError.isEmpty())
            throw AppError(s->openError);
        s->opened << camera.id;
        co_return std::make_unique<FakeCameraSession>(s);
    }

private:
    std::shared_ptr<FakeVisionScript> m_s;
};

class FakeFaceDetector : public FaceDetector {
public:
    explicit FakeFaceDetector(std::shared_ptr<FakeVisionScript> s) : m_s(std::move(s)) {}
    QCoro::Task<QList<QRect>> processImage(QString path) override
    {
        m_s->detectedFiles << path;
        if (!m_s->detectError.isEmpty())
            throw AppError(m_s->detectError);
        co_return m_s->faces;
    }

private:
    std::shared_ptr<FakeVisionScript> m_s;
};

class FakeFaceEmbedder : public FaceEmbedder {
public:
    explicit FakeFaceEmbedder(std::shared_ptr<FakeVisionScript> s) : m_s(std::move(s)) { ++m_s->embeddersAlive; }
    ~FakeFaceEmbedder() override { --m_s->embeddersAlive; }
    void createModel(const QByteArray& buffer) override
    {
        if (!m_s->modelError.isEmpty())
            throw AppError(m_s->modelError);
        m_s->modelBuffer = buffer;
    }
    void createInterpreter() override
    {
        if (m_s->holdModelSetUp) {
            m_s->modelSetUpRunning = true;
            m_s->modelSetUpGate.tryAcquire(1, 5000);
            m_s->modelSetUpRunning = false;
        }
    }
    void copyInput(const std::vector<float>& input) override { m_s->lastInput = input; }
    void invoke() override { ++m_s->invocations; }
    std::vector<float> copyOutput() const override { return m_s->output; }

private:
    std::shared_ptr<FakeVisionScript> m_s;
};

// Sets the three fakes in for as long as it lives.
struct FakeVision {
    std::shared_ptr<FakeVisionScript> script = std::make_shared<FakeVisionScript>();
    FakeVision()
    {
        auto s = script;
        CameraService::setFactoryForTesting([s] { return std::make_unique<FakeCameraService>(s); });
        FaceDetector::setFactoryForTesting([s](const FaceDetector::Options& o) {
            s->detectorOptions = o;
            return std::make_unique<FakeFaceDetector>(s);
        });
        FaceEmbedder::setFactoryForTesting([s] { return std::make_unique<FakeFaceEmbedder>(s); });
    }
    ~FakeVision()
    {
        CameraService::setFactoryForTesting({});
        FaceDetector::setFactoryForTesting({});
        FaceEmbedder::setFactoryForTesting({});
    }
};
