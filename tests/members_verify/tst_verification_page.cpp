// Face verification driven as a user over fakes of the camera, the detector and the model:
// set-up (camera choice, missing model, no camera), the preprocessing of the picture, the
// embedding body, the match reply table, no face, closing mid-request, the pictures deleted
// on every path (used, stored after the camera's bound, stored after the screen closed), and
// the model set up while the window goes on turning.
#include "support/fake_vision.h"
#include "support/test_helpers.h"
#include "support/colour_contrast.h"
#include "support/test_registry.h"

#include "members/verification_page.h"
#include "platform/image_decoder.h"
#include "ui/navigator.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// Members are destroyed in reverse order, so the navigator, with the page in it, goes before the
// fake vision and the servers that the page works with. Keep both declared above the navigator.
struct VerifyFixture {
    testing_support::TwoServers servers;
    FakeVision vision;
    Navigator navigator;
    // Turns null by itself once the page is deleted, which is how the closing tests learn that the
    // page is really gone and not merely hidden.
    QPointer<VerificationPage> page;
    QTemporaryDir modelDir;
    // Read afresh for each request by the route set in the constructor, so a test may replace it
    // at any time before the page sends.
    FakeReply matchReply = FakeReply::json(Json{{"success", false}});

    // Gives each test a window of known size, a blank first page below the one under test, a model
    // file in a temporary folder and a route for the match request. The page itself is not made
    // here, so that a test can change the script or the model path before open().
    VerifyFixture()
    {
        navigator.resize(900, 800);
        navigator.show();
        navigator.push(new QWidget());
        const QString model = modelDir.filePath(QStringLiteral("model.tflite"));
        QFile file(model);
        file.open(QIODevice::WriteOnly);
        // The length is given because the text holds zero bytes and would otherwise end after the
        // first character. It counts 4 bytes, the 4 of TFL3, the 8 of " a model" and the closing
        // zero: 17.
        file.write(QByteArray("\x1c\0\0\0TFL3 a model", 17));
        file.close();
        VerificationPage::setModelPathForTesting(model);
        servers.primary.route(QStringLiteral("match_face.php"), [this](const RecordedRequest&) { return matchReply; });
    }
    // The path is set through a static function and outlives the fixture, so it is cleared here;
    // otherwise the next test would start with a path into a deleted folder.
    ~VerifyFixture() { VerificationPage::setModelPathForTesting(std::nullopt); }

    // With waitReady the call returns only once the preview is showing. Tests that hold or break
    // the set-up pass false, because that state is then late or never reached. The wait sits in a
    // lambda because QVERIFY leaves its function with a plain return, which does not compile in
    // one that returns a pointer.
    VerificationPage* open(bool waitReady = true)
    {
        page = new VerificationPage(Json{{"id", 42}, {"firstname", "NEEMA"}, {"lastname", "MREMA"}});
        navigator.push(page);
        if (waitReady)
            [&] { QVERIFY(testing_support::waitUntil([&] { return ready(); })); }();
        return page;
    }
    // Searches the whole navigator by object name, covering the page and its overlays. The result
    // is null if nothing has that name, and ready(), status() and button() use it unchecked, so
    // they need an open page.
    template <typename T = QWidget>
    T* find(const QString& name) const { return navigator.findChild<T*>(name); }
    // Index 1 of the stack is the live preview; the page stays on another index while it prepares
    // and after a failed set-up.
    bool ready() const { return find<QStackedWidget>(QStringLiteral("previewStack"))->currentIndex() == 1; }
    QString status() const { return find<QLabel>(QStringLiteral("verificationStatus"))->text(); }
    QPushButton* button() const { return find<QPushButton>(QStringLiteral("startVerificationButton")); }
    // Looks at the topmost overlay alone: a result dialog lying beneath another overlay counts as
    // absent.
    QWidget* resultDialog() const
    {
        QWidget* top = navigator.topOverlay();
        return top && top->objectName() == QLatin1String("verificationResultDialog") ? top : nullptr;
    }
    // Empty when no result dialog is on top, so a comparison with an expected message fails
    // instead of crashing.
    QString resultText() const
    {
        QWidget* d = resultDialog();
        return d ? d->findChild<QLabel*>(QStringLiteral("dialogText"))->text() : QString();
    }
    QWidget* matchSheet() const
    {
        QWidget* top = navigator.topOverlay();
        return top && top->objectName() == QLatin1String("matchedMemberSheet") ? top : nullptr;
    }
    // Presses the button and waits until the attempt has ended.
    void verify()
    {
        QVERIFY(button()->isEnabled());
        QTest::mouseClick(button(), Qt::LeftButton);
        // An enabled button is not enough, as it is enabled before the press too; an overlay must
        // also have appeared. Either outcome ends the wait: the dialog for a message, the sheet
        // for a match.
        QVERIFY(testing_support::waitUntil([&] { return button()->isEnabled() && (resultDialog() || matchSheet()); }, 8000));
    }
};

// A JPEG of `image` carrying the EXIF orientation `transform`.
QByteArray jpegWithOrientation(const QImage& image, QImageIOHandler::Transformations transform)
{
    // The buffer writes straight into these bytes. The pixels are stored as given and only the
    // orientation tag differs, so a reader that ignores the tag would return the picture unturned.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    writer.setTransformation(transform);
    writer.write(image);
    return bytes;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Because the class with Q_OBJECT is in a source file, the .moc include at
// the end is required.
class VerificationPageTest : public QObject {
    Q_OBJECT

private slots:
    void preprocessing_data();
    void preprocessing();
    void nearestNeighbourPositions();
    void orientationTurnsThePictureUpright();
    void embeddingBody();
    void setUpChoosesTheCamera_data();
    void setUpChoosesTheCamera();
    void setUpFailures_data();
    void setUpFailures();
    void matchReplies_data();
    void matchReplies();
    void aMatchShowsTheMember();
    void busyButtonKeepsTheFocus();
    void noFaceSendsNothing();
    void unreadablePicture();
    void closingMidRequestChangesNothing();
    void closingDuringSetUpReleasesTheCamera();
    void picturesNeverStayOnDisk_data();
    void picturesNeverStayOnDisk();
    void windowKeepsTurningWhileTheModelIsSetUp();
    void closingDuringModelSetUpReleasesTheInterpreter();
    void faceRingShowsOverAnyPicture_data();
    void faceRingShowsOverAnyPicture();
};

void VerificationPageTest::preprocessing_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<float>("red");
    QTest::addColumn<float>("green");
    QTest::addColumn<float>("blue");
    // Each channel becomes (value - 127.5) / 128. For 255 that is 127.5 / 128 = 255 / 256 and for
    // 0 it is -255 / 256, so the range is even about zero and never quite reaches 1.
    QTest::newRow("white") << QColor(Qt::white) << QSize(112, 112) << 255.f / 256 << 255.f / 256 << 255.f / 256;
    QTest::newRow("black") << QColor(Qt::black) << QSize(112, 112) << -255.f / 256 << -255.f / 256 << -255.f / 256;
    // Three different channel values show a swap of red and blue at once: 255 gives 255/256, 0
    // gives -255/256 and 128 gives 0.5/128. The picture is neither square nor of the model's size,
    // so scaling is covered as well.
    QTest::newRow("channels in order, scaled down") << QColor(255, 0, 128) << QSize(640, 480) << 255.f / 256 << -255.f / 256
                                                    << 0.5f / 128;
    QTest::newRow("scaled up") << QColor(64, 127, 200) << QSize(30, 20) << float((64 - 127.5) / 128) << float(-0.5 / 128)
                               << float((200 - 127.5) / 128);
}

void VerificationPageTest::preprocessing()
{
    QFETCH(QColor, colour);
    QFETCH(QSize, size);
    QFETCH(float, red);
    QFETCH(float, green);
    QFETCH(float, blue);
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const std::vector<float> input = VerificationPage::_prepareInput(image);
    // One float for each channel of each pixel of a 112 x 112 picture, 37632 in all, whatever the
    // size of the source.
    QCOMPARE(int(input.size()), 112 * 112 * 3);
    // The channels lie interleaved, red, green, blue for each pixel, so a step of 3 visits each
    // pixel once. A picture of one colour must give the same triple everywhere, edges included.
    for (size_t i = 0; i < input.size(); i += 3) {
        QCOMPARE(input[i], red);
        QCOMPARE(input[i + 1], green);
        QCOMPARE(input[i + 2], blue);
    }
}

void VerificationPageTest::nearestNeighbourPositions()
{
    // Each source pixel carries its own column in red and its row in green.
    auto coded = [](int w, int h) {
        // The sizes used stay below 256, so the remainder changes nothing and each pixel has a
        // colour of its own. A blend of neighbours would give a colour that names the wrong pixel.
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, 0));
        return image;
    };
    // Undoes the scaling of the input to recover the source position: a stored 222 becomes 94.5 /
    // 128, and times 128 plus 127.5 gives 222 again. Rounding removes the small float error that a
    // plain cast could turn into the pixel before.
    auto sourceOf = [](const std::vector<float>& input, int x, int y) {
        const size_t at = size_t((y * 112 + x) * 3);
        return QPoint(int(std::lround(input[at] * 128 + 127.5)), int(std::lround(input[at + 1] * 128 + 127.5)));
    };
    // 224 x 112: column 2x, row y (a non-square picture is stretched, not cropped).
    std::vector<float> input = VerificationPage::_prepareInput(coded(224, 112));
    QCOMPARE(sourceOf(input, 0, 0), QPoint(0, 0));
    QCOMPARE(sourceOf(input, 1, 0), QPoint(2, 0));
    QCOMPARE(sourceOf(input, 111, 111), QPoint(222, 111));
    // 200 x 150: column floor(200/112 * x), row floor(y * 150/112).
    input = VerificationPage::_prepareInput(coded(200, 150));
    // Column 55 gives 98.2 and so 98; row 3 gives 4.02 and so 4. At 56 the exact results are the
    // whole numbers 100 and 75, where the smallest rounding error changes the pixel. The expected
    // value therefore forms the ratio first, in double, and multiplies afterwards; keep that
    // order.
    for (int x : {0, 1, 55, 56, 111})
        for (int y : {0, 3, 56, 111})
            QCOMPARE(sourceOf(input, x, y), QPoint(int((200.0 / 112) * x), int(y * (150.0 / 112))));
    // 112 x 112 is taken unchanged; 56 x 56 repeats each pixel twice.
    input = VerificationPage::_prepareInput(coded(112, 112));
    QCOMPARE(sourceOf(input, 37, 91), QPoint(37, 91));
    input = VerificationPage::_prepareInput(coded(56, 56));
    // The ratio is 0.5, so column 3 falls on 1.5 and row 5 on 2.5, and both are cut down, to 1 and
    // 2. Rounding to the nearest would give other pixels.
    QCOMPARE(sourceOf(input, 3, 5), QPoint(1, 2));
}

void VerificationPageTest::orientationTurnsThePictureUpright()
{
    // 40 x 20, left half red, right half blue.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));

    const QImage plain = image_decoder::decodeUpright(jpegWithOrientation(image, QImageIOHandler::TransformationNone));
    QCOMPARE(plain.size(), QSize(40, 20));
    // JPEG does not keep colours exactly, hence a threshold and not an equality. The sample lies
    // far from the border between the halves, where the colours may mix.
    QVERIFY(qRed(plain.pixel(2, 10)) > 200);

    // Orientation 6: shown turned a quarter clockwise, so the red half comes on top.
    const QImage turned = image_decoder::decodeUpright(jpegWithOrientation(image, QImageIOHandler::TransformationRotate90));
    // Width and height change places, which tells a real quarter turn from a picture that only had
    // its colours moved.
    QCOMPARE(turned.size(), QSize(20, 40));
    QVERIFY(qRed(turned.pixel(10, 2)) > 200);
    // Blue at the bottom settles the direction: a turn the other way would also give 20 x 40, but
    // with blue on top.
    QVERIFY(qBlue(turned.pixel(10, 37)) > 200);

    // Orientation 3: upside down.
    const QImage flipped = image_decoder::decodeUpright(jpegWithOrientation(image, QImageIOHandler::TransformationRotate180));
    // Half a turn keeps the size, so only the colours can show it: the left side, red before, must
    // now be blue.
    QCOMPARE(flipped.size(), QSize(40, 20));
    QVERIFY(qBlue(flipped.pixel(2, 10)) > 200);

    // The format is taken from the bytes; bytes of no picture give nothing.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QCOMPARE(image_decoder::decodeUpright(png).size(), QSize(40, 20));
    // Failure is reported as a null image and not as an exception, so a caller has to check for
    // it.
    QVERIFY(image_decoder::decodeUpright("not a picture").isNull());
}

void VerificationPageTest::embeddingBody()
{
    // The first values cover the ways a number can be written: one with no exact binary form, a
    // whole one, a negative, a very small and a very large one. The rest stay zero.
    std::vector<float> embedding(192, 0.0f);
    embedding[0] = 0.1f;
    embedding[1] = 1.0f;
    embedding[2] = -2.5f;
    embedding[3] = 1e-7f;
    embedding[4] = 3.4028235e38f;
    // The body is parsed twice: the outer object has one member, whose value is a string, and that
    // string is itself a JSON array. A real array in its place would fail the is_string check
    // below.
    const Json body = json::parse(QString::fromUtf8(VerificationPage::matchBody(embedding)));
    QVERIFY(body.is_object());
    QCOMPARE(int(body.size()), 1);
    QVERIFY(body["embedding"].is_string());
    const QString text = QString::fromStdString(body["embedding"].get<std::string>());
    // The numbers are written as doubles, so 0.1f appears with the digits of its exact float value
    // and not as 0.1. Whole numbers keep their ".0" and exponents have a sign and at least two
    // digits. This fixes the text itself, which the later numeric comparison would not notice.
    QVERIFY(text.startsWith(QStringLiteral("[0.10000000149011612,1.0,-2.5,1.0000000116860974e-07,3.4028234663852886e+38,0.0,")));
    const Json numbers = json::parse(text);
    QCOMPARE(int(numbers.size()), 192);
    // Each number reads back to the model's value.
    for (int i = 0; i < 192; ++i)
        QCOMPARE(float(numbers[size_t(i)].get<double>()), embedding[size_t(i)]);
    // JSON has no way to write a NaN, so one such value must make the whole body fail with an
    // AppError before anything can be sent.
    embedding[7] = std::nanf("");
    QVERIFY_THROWS_EXCEPTION(AppError, VerificationPage::matchBody(embedding));
}

void VerificationPageTest::setUpChoosesTheCamera_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QList<bool>>("front");
    QTest::addColumn<QString>("opened");
    // Two cameras face the user here, so the row also fixes the choice between them: the first in
    // the list wins, though another camera comes before it.
    QTest::newRow("the one facing the user") << QStringList{"back", "front", "front2"} << QList<bool>{false, true, true} << "front";
    QTest::newRow("none facing the user: the first") << QStringList{"a", "b"} << QList<bool>{false, false} << "a";
}

void VerificationPageTest::setUpChoosesTheCamera()
{
    QFETCH(QStringList, ids);
    QFETCH(QList<bool>, front);
    QFETCH(QString, opened);
    VerifyFixture f;
    // The script starts with cameras of its own; they must go so that the row alone decides what
    // can be chosen.
    f.vision.script->cameras.clear();
    for (int i = 0; i < ids.size(); ++i)
        f.vision.script->cameras.append({ids[i], ids[i], front[i]});
    f.open();
    // Comparing the whole list also proves that just one camera was opened, with no trial of the
    // others.
    QCOMPARE(f.vision.script->opened, QStringList{opened});
    QCOMPARE(f.status(), QStringLiteral("Tayarisha sura kwa uhakiki..."));
    QVERIFY(f.find<QLabel>(QStringLiteral("fakePreview")));
    QCOMPARE(f.find<QLabel>(QStringLiteral("verificationName"))->text(), QStringLiteral("NEEMA MREMA"));
    QCOMPARE(f.button()->text(), QStringLiteral("ANZA UHAKIKI"));
    QCOMPARE(f.find<QLabel>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Uhakiki wa AI"));
    // The detector is made with the screen's options.
    QCOMPARE(f.vision.script->detectorOptions.minFaceSize, 0.1);
    QVERIFY(f.vision.script->detectorOptions.classification);
    QVERIFY(!f.vision.script->detectorOptions.landmarks);
    QVERIFY(f.vision.script->detectorOptions.accurate);
    // The model was read from its file.
    QVERIFY(f.vision.script->modelBuffer.startsWith(QByteArray("\x1c\0\0\0TFL3", 8)));
}

void VerificationPageTest::setUpFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("cameraTouched");
    QTest::newRow("no model file") << "no model" << false;
    QTest::newRow("model rejected") << "bad model" << false;
    QTest::newRow("no camera") << "no camera" << true;
    QTest::newRow("camera cannot be opened") << "open fails" << true;
}

void VerificationPageTest::setUpFailures()
{
    QFETCH(QString, failure);
    QFETCH(bool, cameraTouched);
    VerifyFixture f;
    // The failure is put in place between the fixture and open(), since the set-up begins with the
    // page. The missing file replaces the path that the fixture had set.
    if (failure == QLatin1String("no model"))
        VerificationPage::setModelPathForTesting(f.modelDir.filePath(QStringLiteral("missing.tflite")));
    else if (failure == QLatin1String("bad model"))
        f.vision.script->modelError = QStringLiteral("not a model");
    else if (failure == QLatin1String("no camera"))
        f.vision.script->cameras.clear();
    else
        f.vision.script->openError = QStringLiteral("busy");
    f.open(false);
    // The four causes share this one message, so the text cannot tell a missing model from a
    // camera that will not open.
    QVERIFY(testing_support::waitUntil([&] { return f.status() == QStringLiteral("Kosa: Hakikisha model ya AI imewekwa vizuri."); }));
    QVERIFY(!f.ready());
    // Nothing is prepared any more: the preview's circle no longer turns.
    QVERIFY(!f.find<QWidget>(QStringLiteral("cameraLoading"))->isVisible());
    QCOMPARE(f.vision.script->opened.isEmpty(), true);
    // A failed set-up must not leave a camera session behind, even when the failure came from
    // opening the camera.
    QCOMPARE(f.vision.script->sessionsAlive, 0);
    Q_UNUSED(cameraTouched);
    // The button stays enabled but does nothing.
    QVERIFY(f.button()->isEnabled());
    QTest::mouseClick(f.button(), Qt::LeftButton);
    // That nothing happens cannot be waited for as an event, so the loop runs for a short while to
    // let a wrongly started attempt show itself.
    QTest::qWait(50);
    QVERIFY(f.vision.script->picturesTaken.isEmpty());
    QCOMPARE(f.status(), QStringLiteral("Kosa: Hakikisha model ya AI imewekwa vizuri."));
    QCOMPARE(f.servers.primary.requests().size(), 0);
}

void VerificationPageTest::matchReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    // The body claims success, yet the status decides: a reply of 500 is reported as a server
    // error whatever it contains.
    QTest::newRow("500") << 500 << QByteArray(R"({"success":true})") << "Kosa la server: 500";
    QTest::newRow("success without user") << 200 << QByteArray(R"({"success":true})") << "Hakuna aliyelingana na uso.";
    QTest::newRow("success with null user") << 200 << QByteArray(R"({"success":true,"user":null})") << "Hakuna aliyelingana na uso.";
    // A user is present but success is false, so the user must not be shown.
    QTest::newRow("no success") << 200 << QByteArray(R"({"success":false,"user":{"firstname":"X"}})") << "Hakuna aliyelingana na uso.";
    // Types are taken strictly: the text "true" is not the boolean true. Such a reply counts as
    // unreadable, not as a missing match, and so does a user that is no object.
    QTest::newRow("success as text") << 200 << QByteArray(R"({"success":"true","user":{}})")
                                     << "Kosa la kiufundi: Jibu la server halikuweza kusomwa.";
    QTest::newRow("user not an object") << 200 << QByteArray(R"({"success":true,"user":"Asha"})")
                                        << "Kosa la kiufundi: Jibu la server halikuweza kusomwa.";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "Kosa la kiufundi: Jibu la server halikuweza kusomwa.";
}

void VerificationPageTest::matchReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    VerifyFixture f;
    f.matchReply = FakeReply::text(body, status, "application/json");
    f.open();
    f.verify();
    // Only the start is compared, and the full text is printed on failure so that the log shows
    // what the dialog said.
    QVERIFY2(f.resultText().startsWith(message), qPrintable(f.resultText()));
    // The attempt's status line stays; the screen is ready for another attempt.
    QCOMPARE(f.status(), QStringLiteral("Inachakata..."));
    QCOMPARE(f.button()->text(), QStringLiteral("ANZA UHAKIKI"));
    // The result dialog does not close on a click outside; "SAWA" closes it.
    QWidget* dialog = f.resultDialog();
    QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("resultOkButton"))->text(), QStringLiteral("SAWA"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("resultOkButton")), Qt::LeftButton);
    QVERIFY(testing_support::waitUntil([&] { return f.resultDialog() == nullptr; }));

    // What was sent: the embedding alone, as a JSON text of 192 numbers.
    const RecordedRequest r = f.servers.primary.requestsTo(QStringLiteral("match_face.php")).first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    const Json sent = r.json();
    QCOMPARE(int(sent.size()), 1);
    const Json numbers = json::parse(QString::fromStdString(sent["embedding"].get<std::string>()));
    QCOMPARE(int(numbers.size()), 192);
    // The float widened to double is 0.10000000149011612, not 0.1, so the value must have
    // travelled without being rounded to fewer digits.
    QCOMPARE(numbers[1].get<double>(), double(0.1f));
    // The model saw the prepared picture (a white one) and ran once.
    QCOMPARE(f.vision.script->invocations, 1);
    QCOMPARE(f.vision.script->lastInput.front(), 255.f / 256);
    // The picture is gone once used.
    QCOMPARE(f.vision.script->picturesTaken.size(), 1);
    QVERIFY(!QFile::exists(f.vision.script->picturesTaken.first()));
}

void VerificationPageTest::aMatchShowsTheMember()
{
    VerifyFixture f;
    // The reply leaves out the position, to reach the text shown for an empty field, and puts
    // markup in the last name, which must appear letter for letter.
    f.matchReply = FakeReply::json(Json{{"success", true},
                                        {"user", Json{{"firstname", "ASHA"}, {"lastname", "<b>KIMARO</b>"}, {"phone", "0712"}, {"nida", "1990"}}}});
    f.open();
    f.verify();
    QWidget* sheet = f.matchSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("matchedName"))->text(), QStringLiteral("ASHA <b>KIMARO</b>"));
    QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("matchedName"))->textFormat(), Qt::PlainText);
    QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("matchedPosition"))->text(), QStringLiteral("Nafasi: Haijajazwa"));
    QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("matchedPhone"))->text(), QStringLiteral("0712"));
    QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("matchedNida"))->text(), QStringLiteral("1990"));
    // The window is 800 high, so the sheet must take at least 440 pixels if the navigator keeps
    // that size.
    QVERIFY(sheet->height() >= int(f.navigator.height() * 0.55));
    QCOMPARE(f.status(), QStringLiteral("Uhakiki wa uso umefanikiwa!"));
    // Every character the sheet writes is in the fonts it is drawn with (no empty boxes), and
    // the identity number's row shows the drawn identity card.
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        const QFontMetrics metrics(label->font());
        // Going through UCS-4 keeps a character outside the basic plane in one piece; as UTF-16 it
        // would be two halves that no font contains.
        for (const char32_t c : label->text().toUcs4())
            QVERIFY2(metrics.inFontUcs4(c), qPrintable(QStringLiteral("%1: U+%2").arg(label->objectName()).arg(uint(c), 0, 16)));
    }
    auto* card = sheet->findChild<QLabel*>(QStringLiteral("matchedNidaIcon"));
    QVERIFY(card);
    QVERIFY(!card->pixmap().isNull());
}

// Pressed from the keyboard, the button keeps the focus while the attempt runs: it takes no
// press then, and a second Space presses nothing else.
void VerificationPageTest::busyButtonKeepsTheFocus()
{
    VerifyFixture f;
    f.matchReply = FakeReply::json(Json{{"success", false}}).after(300);
    f.open();
    // A widget has the keyboard focus only in an active window, so the focus checks below would
    // fail without this wait.
    QVERIFY(QTest::qWaitForWindowActive(&f.navigator));
    f.button()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.button(), Qt::Key_Space);
    QCOMPARE(f.button()->text(), QStringLiteral("Tafadhali subiri..."));
    // Qt moves the focus away from a widget when it is disabled, so this check and the next one
    // hold together only if the page sees to it.
    QVERIFY(!f.button()->isEnabled());
    QVERIFY(f.button()->hasFocus());
    // Sent to whichever widget holds the focus, as a real key press would be. Had the focus moved
    // on, this Space would press that widget instead.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(testing_support::waitUntil([&] { return f.resultDialog() != nullptr; }, 8000));
    // One picture and one request after two presses: the second Space started no further attempt.
    QCOMPARE(f.vision.script->picturesTaken.size(), 1);
    QCOMPARE(f.servers.primary.countTo(QStringLiteral("match_face.php")), 1);
}

void VerificationPageTest::noFaceSendsNothing()
{
    VerifyFixture f;
    f.vision.script->faces.clear();
    f.open();
    f.verify();
    QCOMPARE(f.resultText(), QStringLiteral("Sura haionekani! Jaribu tena."));
    // The detector was given the very file the camera stored, and no other.
    QCOMPARE(f.vision.script->detectedFiles, f.vision.script->picturesTaken);
    QCOMPARE(f.vision.script->invocations, 0);
    // Counts requests of every kind, not only the match request, so no other call may go out
    // either.
    QCOMPARE(f.servers.primary.requests().size(), 0);
    QVERIFY(!QFile::exists(f.vision.script->picturesTaken.first()));
}

void VerificationPageTest::unreadablePicture()
{
    VerifyFixture f;
    // The scripted faces are left in place, so detection succeeds and the failure comes later,
    // when the picture is decoded for the model.
    f.vision.script->pictureBytes = "these bytes are no picture";
    f.open();
    f.verify();
    QCOMPARE(f.resultText(), QStringLiteral("Kosa la kiufundi: Exception: Hitilafu katika kusoma picha."));
    QCOMPARE(f.servers.primary.requests().size(), 0);
    QVERIFY(!QFile::exists(f.vision.script->picturesTaken.first()));

    // A camera error ends the same way.
    f.navigator.closeAllOverlays();
    // The picture bytes are still unreadable, but the capture now fails first, so the camera's own
    // message is what must appear. The earlier dialog had to be closed so that resultText() cannot
    // read the old text.
    f.vision.script->captureError = QStringLiteral("camera gone");
    f.verify();
    QCOMPARE(f.resultText(), QStringLiteral("Kosa la kiufundi: Exception: camera gone"));
}

void VerificationPageTest::closingMidRequestChangesNothing()
{
    VerifyFixture f;
    // A successful match is the strictest reply here: if it still reached the screen's code after
    // closing, a sheet would open. The delay of 300 ms leaves time to close the page first.
    f.matchReply = FakeReply::json(Json{{"success", true}, {"user", Json{{"firstname", "ASHA"}}}}).after(300);
    f.open();
    QTest::mouseClick(f.button(), Qt::LeftButton);
    QCOMPARE(f.button()->text(), QStringLiteral("Tafadhali subiri..."));
    QVERIFY(!f.button()->isEnabled());
    // Makes sure the request has reached the server, so the page is closed while the reply is
    // pending and not before the sending.
    QVERIFY(f.servers.primary.waitForRequestsTo(QStringLiteral("match_face.php"), 1));
    f.navigator.popPage(f.page);
    QVERIFY(testing_support::waitUntil([&] { return f.page.isNull(); }));
    QCOMPARE(f.vision.script->sessionsAlive, 0);
    QCOMPARE(f.vision.script->embeddersAlive, 0);
    // Longer than the 300 ms delay, so the reply has had time to arrive with the page gone.
    QTest::qWait(600);
    QVERIFY(f.navigator.topOverlay() == nullptr);
    // The one page left is the blank one the fixture pushed first.
    QCOMPARE(f.navigator.pageCount(), 1);
}

void VerificationPageTest::closingDuringSetUpReleasesTheCamera()
{
    VerifyFixture f;
    f.vision.script->holdOpen = true;
    f.open(false);
    // Closed while the camera is being opened.
    QVERIFY(testing_support::waitUntil([&] { return f.vision.script->openHeld == 1; }));
    f.navigator.popPage(f.page);
    QVERIFY(testing_support::waitUntil([&] { return f.page.isNull(); }));
    // Lets the held opening finish after the page is gone, so the camera comes to a screen that no
    // longer exists.
    f.vision.script->release();
    // This wait must come first: the count of live sessions can also be zero before the opening
    // ends, and the next check would then prove nothing.
    QVERIFY(testing_support::waitUntil([&] { return f.vision.script->opened.size() == 1; }));
    QVERIFY(testing_support::waitUntil([&] { return f.vision.script->sessionsAlive == 0; }));
}

void VerificationPageTest::picturesNeverStayOnDisk_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("used and answered") << "answered";
    QTest::newRow("stored after the camera gave up") << "late";
    QTest::newRow("stored after the screen closed") << "closed";
}

void VerificationPageTest::picturesNeverStayOnDisk()
{
    QFETCH(QString, path);
    VerifyFixture f;
    FakeVisionScript& s = *f.vision.script;
    // In the late case the camera reports a timeout and stores the picture only on release(); in
    // the closed case the capture is held until the page is gone. With neither flag the attempt
    // runs straight through.
    s.captureTimesOut = path == QLatin1String("late");
    s.holdCapture = path == QLatin1String("closed");
    f.open();
    QTest::mouseClick(f.button(), Qt::LeftButton);
    // The folder for the picture is known before the picture is stored, so its place can be
    // recorded even in the two cases where storing is held back.
    QVERIFY(testing_support::waitUntil([&] { return s.pictureFolders.size() == 1; }));
    // The screen's own folder, for the user alone.
    const QString screenFolder = QFileInfo(s.pictureFolders.first()).path();
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QVERIFY(QFileInfo(screenFolder).isDir());
    // Masks out the owner's bits and requires the rest to be empty: a single read bit for the
    // group would fail, as these are pictures of people's faces.
    QCOMPARE(QFileInfo(screenFolder).permissions() & others, QFileDevice::Permissions());

    if (path == QLatin1String("answered")) {
        QVERIFY(testing_support::waitUntil([&] { return f.button()->isEnabled() && f.resultDialog(); }, 8000));
    } else if (path == QLatin1String("late")) {
        QVERIFY(testing_support::waitUntil([&] { return f.button()->isEnabled() && f.resultDialog(); }, 8000));
        QCOMPARE(f.resultText(), QStringLiteral("Kosa la kiufundi: the camera took no picture in time"));
        // The camera stores the picture now, with the screen still open.
        s.release();
    } else {
        // The order matters: the page must be gone before release(), so that the picture is stored
        // when no screen is left to delete it.
        f.navigator.popPage(f.page);
        QVERIFY(testing_support::waitUntil([&] { return f.page.isNull(); }));
        QCOMPARE(s.sessionsAlive, 0);
        s.release();
    }
    // The camera must first have stored its picture; a check for a missing file would otherwise
    // pass simply because nothing had been written yet.
    QVERIFY(testing_support::waitUntil([&] { return s.picturesTaken.size() == 1; }));
    QVERIFY2(!QFileInfo::exists(s.picturesTaken.first()), qPrintable(s.picturesTaken.first()));
    QVERIFY(!QFileInfo::exists(s.pictureFolders.first()));
    // In the closed case the page is already gone and the pointer null. In the others it is closed
    // now, as the screen's own folder is expected to go only with the screen.
    if (f.page) {
        f.navigator.popPage(f.page);
        QVERIFY(testing_support::waitUntil([&] { return f.page.isNull(); }));
    }
    QVERIFY(!QFileInfo::exists(screenFolder));
}

void VerificationPageTest::windowKeepsTurningWhileTheModelIsSetUp()
{
    VerifyFixture f;
    FakeVisionScript& s = *f.vision.script;
    s.holdModelSetUp = true;
    // Counts turns of the window's event loop. The timer lives in this thread, so it could not
    // fire if the model were set up here.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    f.open(false);
    // The set-up is under way and the window's timers go on firing meanwhile, with the
    // progress shown and the button there.
    QVERIFY(testing_support::waitUntil([&] { return s.modelSetUpRunning.load(); }));
    // Ticks from before the set-up do not count: five more are needed from this point, about 50 ms
    // at 10 ms each.
    const int atStart = ticks;
    QVERIFY(testing_support::waitUntil([&] { return ticks >= atStart + 5; }));
    // Checked again after the ticks, since they prove nothing if the set-up had ended in the
    // meantime.
    QVERIFY(s.modelSetUpRunning.load());
    QVERIFY(!f.ready());
    QVERIFY(f.find<QWidget>(QStringLiteral("cameraLoading"))->isVisible());
    QCOMPARE(f.status(), QStringLiteral("Tayarisha sura kwa uhakiki..."));
    // Nothing of the camera before the model is there.
    QVERIFY(s.opened.isEmpty());
    s.releaseModelSetUp();
    QVERIFY(testing_support::waitUntil([&] { return f.ready(); }));
    QCOMPARE(s.opened, QStringList{QStringLiteral("front")});
    // A whole attempt follows, to show that the model made in the background can be used once the
    // page has it.
    f.verify();
    QCOMPARE(s.invocations, 1);
}

void VerificationPageTest::closingDuringModelSetUpReleasesTheInterpreter()
{
    VerifyFixture f;
    FakeVisionScript& s = *f.vision.script;
    s.holdModelSetUp = true;
    f.open(false);
    QVERIFY(testing_support::waitUntil([&] { return s.modelSetUpRunning.load(); }));
    f.navigator.popPage(f.page);
    // The page must go while the set-up is still held, so closing may not wait for the model to be
    // ready.
    QVERIFY(testing_support::waitUntil([&] { return f.page.isNull(); }));
    s.releaseModelSetUp();
    // The interpreter may be finished only now, with no page to take it, and must still be
    // released.
    QVERIFY(testing_support::waitUntil([&] { return s.embeddersAlive == 0; }));
    QTest::qWait(50);
    // A set-up that ends after closing must not go on to its next step, which would open the
    // camera.
    QVERIFY(s.opened.isEmpty());
    QCOMPARE(s.sessionsAlive, 0);
}

void VerificationPageTest::faceRingShowsOverAnyPicture_data()
{
    QTest::addColumn<QString>("picture");
    // Both rows are needed: a ring of a single pale colour would stand out on black and vanish on
    // white, and a dark one the reverse.
    QTest::newRow("white picture") << QStringLiteral("white");
    QTest::newRow("black picture") << QStringLiteral("black");
}

// The ring that marks where the face belongs stands out by 3:1 from what the camera shows, a
// white wall as much as a dark room: across the ring, from the picture inside it to the picture
// outside it, some pixel stands out from the picture.
void VerificationPageTest::faceRingShowsOverAnyPicture()
{
    QFETCH(QString, picture);
    VerifyFixture f;
    f.open();
    auto* preview = f.find<QLabel>(QStringLiteral("fakePreview"));
    QVERIFY(preview);
    // The preview becomes one flat colour: its text is removed so that no letter can count as
    // contrast, and the background fill is turned on because a label does not paint its palette's
    // window colour by itself.
    preview->setText(QString());
    preview->setAutoFillBackground(true);
    QPalette pal = preview->palette();
    pal.setColor(QPalette::Window, QColor(picture));
    preview->setPalette(pal);
    QWidget* area = f.find(QStringLiteral("previewArea"));
    // Lets pending layout and paint events run, so that the grab shows the new colours.
    QCoreApplication::processEvents();
    const QImage image = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor shown(picture);
    const QPoint centre = area->rect().center();
    // Along the middle row, from 110 to 140 pixels right of the centre (the ring is 250 across).
    QCOMPARE(image.pixelColor(centre + QPoint(110, 0)).name(), shown.name());
    QCOMPARE(image.pixelColor(centre + QPoint(140, 0)).name(), shown.name());
    // 1 is the contrast of a colour with itself, the lowest there is, so a ring that cannot be
    // seen leaves the value at 1 and fails.
    double most = 1.0;
    for (int x = 110; x <= 140; ++x)
        most = std::max(most, testing_support::contrastRatio(shown, image.pixelColor(centre + QPoint(x, 0))));
    QVERIFY2(most >= 3.0, qPrintable(QStringLiteral("ring %1:1 on the picture").arg(most)));
}

KELMO_TEST(VerificationPageTest)
#include "tst_verification_page.moc"
