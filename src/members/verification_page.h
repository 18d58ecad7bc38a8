#pragma once
// Face verification: a picture from the camera is checked for a face, turned into an
// embedding of 192 numbers by the face model, and sent to the primary server's
// match_face.php, which names the member it matches. The record the screen was opened for
// only gives the name in its panel.
#include "platform/camera_service.h"
#include "platform/face_detector.h"
#include "platform/face_embedder.h"
#include "platform/json_values.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

class QLabel;
namespace ui {
class BusyButton;
class StateStack;
}
class QTemporaryDir;

class VerificationPage : public QWidget {
    Q_OBJECT
public:
    explicit VerificationPage(Json member, QWidget* parent = nullptr);
    ~VerificationPage() override;

    const Json member;

    // The model input of a picture: stretched to 112 x 112 by nearest-neighbour sampling and
    // each channel value v written as (v - 127.5) / 128, red, green, blue per pixel, rows top
    // to bottom.
    static std::vector<float> _prepareInput(const QImage& picture);
    // The body of the match request: {"embedding": "<the JSON array of the numbers>"}.
    static QByteArray matchBody(const std::vector<float>& embedding);

    // Where the model is read from (the shipped "assets/mobilefacenet.tflite" unless a test
    // points elsewhere; an empty path means no model).
    static QString modelPath();
    static void setModelPathForTesting(std::optional<QString> path);

private:
    QCoro::Task<void> _initAIAndCamera();
    QCoro::Task<void> _processVerification();
    std::vector<float> _extractEmbeddings(const QString& picturePath);
    void _showUserDetails(const Json& user);
    void _showResult(const QString& message);
    void buildView();
    void refresh();

    // The screen's private folder for the pictures the camera takes (the user's own, mode 0700).
    // Each attempt takes its picture into a folder of its own inside it, removed whole when the
    // attempt ends, and this folder goes whole with the screen, after the camera is released:
    // a picture the camera stores late finds no folder to be stored in.
    std::unique_ptr<QTemporaryDir> m_pictureFolder;
    int m_attempts = 0;

    std::unique_ptr<CameraSession> _cameraController;
    std::unique_ptr<FaceEmbedder> _interpreter;
    std::unique_ptr<FaceDetector> _faceDetector;
    bool _isCameraReady = false;
    bool _isProcessing = false;
    // The set-up failed: the preview area shows no progress any more (the status line says why).
    bool m_setUpFailed = false;
    QString _statusMessage = QStringLiteral("Tayarisha sura kwa uhakiki...");

    ui::StateStack* m_previewStack = nullptr;
    QWidget* m_previewHost = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_status = nullptr;
    ui::BusyButton* m_button = nullptr;
};
