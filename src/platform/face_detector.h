#pragma once
// An on-device face detector working on an image file.
//
// The real implementation is OpenCV's Haar cascade for frontal faces (the cascade file that
// Debian's opencv-data installs), kept in the vision module (kelmo_vision_module) that is
// loaded on first use.
#include <QList>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class FaceDetector {
public:
    struct Options {
        bool classification = true;
        bool landmarks = false;
        bool contours = false;
        bool tracking = false;
        // The smallest face reported, as a fraction of the picture's width.
        double minFaceSize = 0.1;
        bool accurate = true;
    };

    virtual ~FaceDetector() = default;
    // The faces found in the picture stored at `path` (their boxes, in the upright picture).
    // Throws AppError when the file cannot be read or the detector cannot run.
    virtual QCoro::Task<QList<QRect>> processImage(QString path) = 0;

    static std::unique_ptr<FaceDetector> create(const Options& options);
    static void setFactoryForTesting(std::function<std::unique_ptr<FaceDetector>(const Options&)> factory);
};
