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
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

struct FakeVisionScript {
    // Camera.
    QList<CameraInfo> cameras{{QStringLiteral("back"), QStringLiteral("Back camera"), false},
                              {QStringLiteral("front"), QStringLiteral("Front camera"), true}};
    QString openError;
    QString captureError;
    // The picture the camera "takes": written to a new file in `folder` at each capture.
    QImage picture;
    QByteArray pictureBytes; // when set, written instead of `picture`
    // The camera waits for release() before it opens, or before a picture is stored.
    bool holdOpen = false;
    bool holdCapture = false;
    QStringList opened;
    QStringList picturesTaken;
    int sessionsAlive = 0;

    // Detector.
    QList<QRect> faces{QRect(10, 10, 80, 80)};
    QString detectError;
    QStringList detectedFiles;
    FaceDetector::Options detectorOptions;

    // Model.
    QString modelError;
    QByteArray modelBuffer;
    std::vector<float> lastInput;
    std::vector<float> output;
    int invocations = 0;
    int embeddersAlive = 0;

    QTemporaryDir folder;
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
    QCoro::Task<QString> takePicture() override
    {
        auto s = m_s;
        if (s->holdCapture)
            co_await s->gate.wait();
        if (!s->captureError.isEmpty())
            throw AppError(s->captureError);
        const QString path = QDir(s->folder.path()).filePath(QStringLiteral("picture_%1.png").arg(s->picturesTaken.size()));
        if (!s->pictureBytes.isEmpty()) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(s->pictureBytes);
        } else {
            s->picture.save(path, "PNG");
        }
        s->picturesTaken << path;
        co_return path;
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
        if (s->holdOpen)
            co_await s->gate.wait();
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
    void createInterpreter() override {}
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
