/*
 * Finds faces in an image file by passing its path and that of an installed cascade to a C
 * function resolved from the vision module. A caller gets a detector from create, unless a test
 * factory supplies another, and awaits processImage. The C function fills buffers owned by the
 * caller and returns a code, which become a list of rectangles or an AppError.
 */
#include "face_detector.h"

#include "app_error.h"
#include "module_loader.h"
#include "vision_module/vision_module_api.h"

#include <QFileInfo>
#include <algorithm>
#include <array>

namespace {

std::function<std::unique_ptr<FaceDetector>(const FaceDetector::Options&)>& detectorFactoryForTesting()
{
    static std::function<std::unique_ptr<FaceDetector>(const FaceDetector::Options&)> factory;
    return factory;
}

// The frontal-face cascade of Debian's opencv-data.
QString cascadePath()
{
    // The order decides: the first path that exists wins, so the opencv4 folder is preferred when
    // both are installed.
    for (const char* path : {"/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml",
                             "/usr/share/opencv/haarcascades/haarcascade_frontalface_default.xml"})
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    throw AppError(QStringLiteral("the face detector's cascade file is missing (opencv-data)"));
}

class HaarFaceDetector : public FaceDetector {
public:
    explicit HaarFaceDetector(const Options& options) : m_options(options) {}

    // The body awaits nothing, so the detection runs to its end on the calling thread.
    QCoro::Task<QList<QRect>> processImage(QString path) override
    {
        auto detect = reinterpret_cast<KelmoDetectFacesFunction>(
            module_loader::resolve(QStringLiteral("kelmo_vision_module"), "kelmo_vision_detect_faces"));
        // Each face takes four integers, so 32 faces need 128; face 2 is read from boxes[8] to
        // boxes[11].
        constexpr int kMaxFaces = 32;
        std::array<int, kMaxFaces * 4> boxes{};
        std::array<char, 512> error{};
        int count = 0;
        const QByteArray file = QFileInfo(path).absoluteFilePath().toLocal8Bit();
        const QByteArray cascade = cascadePath().toLocal8Bit();
        if (detect(file.constData(), cascade.constData(), m_options.minFaceSize, boxes.data(), kMaxFaces, &count,
                   error.data(), int(error.size())) != 0)
            throw AppError(QString::fromUtf8(error.data()));
        QList<QRect> faces;
        // The cap keeps the reads inside boxes even if the reported count is larger than 32.
        for (int i = 0; i < std::min(count, kMaxFaces); ++i)
            faces.append(QRect(boxes[i * 4], boxes[i * 4 + 1], boxes[i * 4 + 2], boxes[i * 4 + 3]));
        co_return faces;
    }

private:
    Options m_options;
};

} // namespace

std::unique_ptr<FaceDetector> FaceDetector::create(const Options& options)
{
    if (detectorFactoryForTesting())
        return detectorFactoryForTesting()(options);
    return std::make_unique<HaarFaceDetector>(options);
}

void FaceDetector::setFactoryForTesting(std::function<std::unique_ptr<FaceDetector>(const Options&)> factory)
{
    detectorFactoryForTesting() = std::move(factory);
}
