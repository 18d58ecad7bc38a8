// The real platform layers of face verification, loaded from their modules: the face model
// run on a tiny generated model file and checked against values computed by hand, the face
// detector on pictures without a face, the camera service on a machine without a camera, and
// the loader's failure for a module that is not there.
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "tiny_face_model.h"

#include "platform/app_error.h"
#include "platform/camera_service.h"
#include "platform/face_detector.h"
#include "platform/face_embedder.h"
#include "platform/module_loader.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

// Each slot builds its own objects through the create() factories, so no state passes from one
// test to the next. The embedder is a chain of steps in a fixed order: createModel,
// createInterpreter, copyInput, invoke, copyOutput. The first test walks the whole chain, and the
// refusal test breaks it at different points.
class VisionLayersTest : public QObject {
    Q_OBJECT

private slots:
    void tinyModelGivesTheHandComputedEmbedding_data();
    void tinyModelGivesTheHandComputedEmbedding();
    void embedderStepsRefuseWhatTheyCannotRun();
    void detectorFindsNoFaceWhereThereIsNone();
    void cameraServiceListsWithoutACamera();
    void missingModuleIsReported();
};

// The rows carry only a number. The picture itself is computed in the test's switch, where 3 is
// handled by the default branch.
void VisionLayersTest::tinyModelGivesTheHandComputedEmbedding_data()
{
    QTest::addColumn<int>("pattern");
    QTest::newRow("mixed values") << 0;
    QTest::newRow("white picture") << 1;
    QTest::newRow("black picture") << 2;
    QTest::newRow("values only in the corner") << 3;
}

void VisionLayersTest::tinyModelGivesTheHandComputedEmbedding()
{
    QFETCH(int, pattern);
    const QByteArray model = tiny_face_model::build();
    QVERIFY(model.size() < 16 * 1024);
    std::vector<float> input(static_cast<size_t>(FaceEmbedder::kInputSize));
    for (size_t i = 0; i < input.size(); ++i) {
        switch (pattern) {
        // The remainder runs from 0 to 16, so the values lie between -1 and 1: i = 0 gives -1, i =
        // 1 gives 13 / 8 - 1 = 0.625.
        case 0: input[i] = float((i * 13) % 17) / 8.0f - 1.0f; break;
        case 1: input[i] = 255.0f / 256; break;
        case 2: input[i] = -255.0f / 256; break;
        default: {
            // Three consecutive values make one pixel and 112 pixels one row. For i = 340 the
            // pixel is 113, so y = 1 and x = 1: inside the corner, with the value 0 - 2 = -2.
            const size_t pixel = i / 3;
            const size_t y = pixel / 112, x = pixel % 112;
            input[i] = (y < 3 && x < 3) ? float(i % 5) - 2.0f : 0.0f;
        }
        }
    }
    std::unique_ptr<FaceEmbedder> embedder = FaceEmbedder::create();
    embedder->createModel(model);
    embedder->createInterpreter();
    embedder->copyInput(input);
    embedder->invoke();
    const std::vector<float> output = embedder->copyOutput();
    const std::vector<float> expected = tiny_face_model::expected(input);
    // Checked before the loop, which indexes 0 to 191.
    QCOMPARE(int(output.size()), 192);
    // The tolerance is absolute up to a magnitude of 1 and relative above it: 0.2 may be off by
    // 0.0001, 50 by 0.005.
    for (int k = 0; k < 192; ++k)
        QVERIFY2(std::fabs(output[size_t(k)] - expected[size_t(k)]) <= 1e-4f * std::max(1.0f, std::fabs(expected[size_t(k)])),
                 qPrintable(QStringLiteral("%1: %2 != %3").arg(k).arg(output[size_t(k)]).arg(expected[size_t(k)])));
    // A second run on the same interpreter gives the same numbers.
    embedder->invoke();
    // The input is not copied in again and the comparison has no tolerance, so a run that changed
    // its input or kept state would show here.
    QVERIFY(embedder->copyOutput() == output);
}

void VisionLayersTest::embedderStepsRefuseWhatTheyCannotRun()
{
    {
        auto embedder = FaceEmbedder::create();
        QVERIFY_THROWS_EXCEPTION(AppError, embedder->createModel("not a model at all"));
        // The refused model leaves nothing to build on, so the later steps must throw too.
        QVERIFY_THROWS_EXCEPTION(AppError, embedder->createInterpreter());
        QVERIFY_THROWS_EXCEPTION(AppError, embedder->invoke());
    }
    {
        // The file identifier without a valid model behind it.
        auto embedder = FaceEmbedder::create();
        // The length is explicit because the bytes contain zeros; without it the array would end
        // after the first byte. createModel accepts these 12 bytes, and the refusal comes one step
        // later.
        embedder->createModel(QByteArray("\x08\0\0\0TFL3\0\0\0\0", 12));
        QVERIFY_THROWS_EXCEPTION(AppError, embedder->createInterpreter());
    }
    {
        auto embedder = FaceEmbedder::create();
        embedder->createModel(tiny_face_model::build());
        embedder->createInterpreter();
        // A vector of any length other than kInputSize stands for a wrong picture size; here it is
        // 100. Nothing has been invoked yet, so there is no output to copy either.
        QVERIFY_THROWS_EXCEPTION(AppError, embedder->copyInput(std::vector<float>(100)));
        QVERIFY_THROWS_EXCEPTION(AppError, embedder->copyOutput());
    }
}

void VisionLayersTest::detectorFindsNoFaceWhereThereIsNone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blank.png"));
    QImage blank(320, 240, QImage::Format_RGB32);
    blank.fill(QColor(0x80, 0x90, 0xA0));
    QVERIFY(blank.save(path));
    FaceDetector::Options options;
    auto detector = FaceDetector::create(options);
    const QList<QRect> faces = testing_support::runTask(detector->processImage(path));
    QVERIFY(faces.isEmpty());
    // A file that cannot be read must throw; an empty list would look like a picture without a
    // face.
    QVERIFY_THROWS_EXCEPTION(AppError, testing_support::runTask(detector->processImage(dir.filePath(QStringLiteral("missing.jpg")))));
}

void VisionLayersTest::cameraServiceListsWithoutACamera()
{
    // A headless machine has no camera: the list is empty and nothing crashes.
    auto service = CameraService::create();
    const QList<CameraInfo> cameras = testing_support::runTask(service->availableCameras());
    // With a real camera the rest proves nothing, so the test is skipped before it opens one.
    if (!cameras.isEmpty())
        QSKIP("this machine has a camera");
    QVERIFY_THROWS_EXCEPTION(AppError, testing_support::runTask(service->open(CameraInfo{QStringLiteral("none"), {}, false})));
}

void VisionLayersTest::missingModuleIsReported()
{
    try {
        module_loader::resolve(QStringLiteral("kelmo_no_such_module"), "anything");
        // Reached only when resolve returns instead of throwing.
        QFAIL("no error");
    } catch (const AppError& e) {
        QVERIFY(e.message().startsWith(QStringLiteral("kelmo_no_such_module is not available")));
    }
    // A failed resolve must not leave the module marked as loaded.
    QVERIFY(!module_loader::isLoaded(QStringLiteral("kelmo_no_such_module")));
    try {
        // For an unknown symbol the text still starts with the module's name, not the symbol's.
        module_loader::resolve(QStringLiteral("kelmo_vision_module"), "kelmo_no_such_symbol");
        QFAIL("no error");
    } catch (const AppError& e) {
        QVERIFY(e.message().startsWith(QStringLiteral("kelmo_vision_module is not available")));
    }
}

KELMO_TEST(VisionLayersTest)
#include "tst_vision_layers.moc"
