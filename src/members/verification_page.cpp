#include "verification_page.h"

#include "core/app_localizations.h"
#include "core/address_walk.h"
#include "core/server_config.h"
#include "member_pictures.h"
#include "platform/app_error.h"
#include "platform/async_relay.h"
#include "platform/background_task.h"
#include "platform/first_frame_threads.h"
#include "platform/first_paint.h"
#include "platform/http_client.h"
#include "platform/image_decoder.h"
#include "platform/module_loader.h"
#include "ui/app_bar.h"
#include "ui/app_icons.h"
#include "ui/busy_button.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/state_stack.h"
#include "ui/style.h"
#include "ui/tinted_disc.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cmath>
#include <optional>
#include <qcoro/qcorosignal.h>

using namespace std::chrono_literals;

namespace {

const QString kSetupFailed = QStringLiteral("Kosa: Hakikisha model ya AI imewekwa vizuri.");
// Bounds of our own: the camera's set-up steps and the match request.
constexpr auto kCameraSetupBound = 20s;
constexpr auto kMatchTimeout = 30s;

std::optional<QString>& modelPathOverride()
{
    static std::optional<QString> path;
    return path;
}

// Awaits `task` for at most `bound`; throws TimeoutError after that. A result that arrives
// later is dropped (a camera opened late is released at once).
template <typename T>
QCoro::Task<T> withinBound(QCoro::Task<T> task, std::chrono::milliseconds bound, QString what)
{
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto relay = std::make_unique<AsyncRelay>();
    [](QCoro::Task<T> inner, std::shared_ptr<Outcome> out, QPointer<AsyncRelay> done) -> QCoro::Task<void> {
        try {
            out->value.emplace(co_await std::move(inner));
        } catch (...) {
            out->error = std::current_exception();
        }
        if (done)
            done->finish({});
    }(std::move(task), outcome, relay.get());
    if (!relay->isDone())
        co_await qCoro(relay.get(), &AsyncRelay::done, bound);
    if (!relay->isDone())
        throw TimeoutError(what);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

// The ring drawn over the preview where the face belongs.
class FaceGuide : public QWidget {
public:
    explicit FaceGuide(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // White on the black preview, in both themes, edged in black on both sides, so the ring
        // stands out from whatever the camera shows behind it (a white wall too).
        p.setBrush(Qt::NoBrush);
        const QRectF ring(width() / 2.0 - 125, height() / 2.0 - 125, 250, 250);
        p.setPen(QPen(QColor(Qt::black), 7));
        p.drawEllipse(ring);
        p.setPen(QPen(style::colours().onFill, 3));
        p.drawEllipse(ring);
    }
};

// The preview area: the stack, with the ring kept above it.
class PreviewArea : public QWidget {
public:
    PreviewArea(QStackedWidget* stack, QWidget* parent) : QWidget(parent), m_stack(stack), m_guide(new FaceGuide(this))
    {
        stack->setParent(this);
        setAutoFillBackground(true);
        // The camera's preview area is black in both themes.
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(Qt::black));
        setPalette(pal);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        m_stack->setGeometry(rect());
        m_guide->setGeometry(rect());
        m_guide->raise();
    }

private:
    QStackedWidget* m_stack;
    FaceGuide* m_guide;
};

// A large red cancel mark: the title of the result dialog.
QPixmap cancelMark(int side)
{
    const style::Colours& c = style::colours();
    QPixmap pixmap = ui::tintedDisc(c.danger, side, 255);
    QPainter p(&pixmap);
    const int inset = side / 8;
    ui::icon(ui::Icon::Clear, c.onFill).paint(&p, QRect(0, 0, side, side).adjusted(inset, inset, -inset, -inset));
    return pixmap;
}

QString verificationText(const char* key, const char* builtIn)
{
    return AppLocalizations::text(QString::fromLatin1(key), QString::fromUtf8(builtIn));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The model's input and the request body

std::vector<float> VerificationPage::_prepareInput(const QImage& picture)
{
    constexpr int side = FaceEmbedder::kInputSide;
    const QImage source = picture.convertToFormat(QImage::Format_RGB32);
    const int width = source.width();
    const int height = source.height();
    std::vector<float> input;
    input.reserve(FaceEmbedder::kInputSize);
    const bool unchanged = width == side && height == side;
    const double columnStep = double(width) / side;
    const double rowStep = double(height) / side;
    for (int y = 0; y < side; ++y) {
        const int sourceRow = unchanged ? y : int(y * rowStep);
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(sourceRow));
        for (int x = 0; x < side; ++x) {
            const int sourceColumn = unchanged ? x : int(columnStep * x);
            const QRgb pixel = line[sourceColumn];
            for (int v : {qRed(pixel), qGreen(pixel), qBlue(pixel)})
                input.push_back(float((v - 127.5) / 128.0));
        }
    }
    return input;
}

QByteArray VerificationPage::matchBody(const std::vector<float>& embedding)
{
    // Each number is the model's 32-bit value widened to 64 bits, in the shortest form that
    // reads back to that value.
    QString array = QStringLiteral("[");
    for (size_t i = 0; i < embedding.size(); ++i) {
        const double value = embedding[i];
        if (!std::isfinite(value))
            throw AppError(QStringLiteral("the face model gave a value that is not a number"));
        if (i > 0)
            array += QLatin1Char(',');
        array += json::numberText(value);
    }
    array += QLatin1Char(']');
    Json body = Json::object();
    body["embedding"] = json::str(array);
    return json::dumpUtf8(body);
}

QString VerificationPage::modelPath()
{
    if (modelPathOverride())
        return *modelPathOverride();
    return module_loader::shippedFile(QStringLiteral("assets/mobilefacenet.tflite"));
}

void VerificationPage::setModelPathForTesting(std::optional<QString> path)
{
    modelPathOverride() = path;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

VerificationPage::VerificationPage(Json memberRecord, QWidget* parent)
    : QWidget(parent)
    , member(std::move(memberRecord))
{
    setObjectName(QStringLiteral("verificationPage"));
    FaceDetector::Options options;
    options.classification = true;
    options.landmarks = false;
    options.contours = false;
    options.tracking = false;
    options.minFaceSize = 0.1;
    options.accurate = true;
    _faceDetector = FaceDetector::create(options);
    m_pictureFolder = std::make_unique<QTemporaryDir>(
        QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(QStringLiteral("kelmo-face-XXXXXX")));
    buildView();
    refresh();
    // The set-up starts once the screen's first frame is painted: by then its busy bar has
    // drawn (the raster engine's fills have their threads, the style's animation has started),
    // so the window's thread starts no thread and loads nothing while the model is set up.
    first_paint::after(this, [this] { _initAIAndCamera(); });
}

// The camera, the interpreter and the detector are released with the page; then the picture
// folder goes, with anything still in it.
VerificationPage::~VerificationPage() = default;

QCoro::Task<void> VerificationPage::_initAIAndCamera()
{
    QPointer<VerificationPage> self = this;
    try {
        // The model comes first: without it the camera is never opened. Reading it and building
        // the interpreter take from a quarter of a second to well over a second (the first time
        // the inference library is loaded), so they run on a worker thread while the window goes
        // on drawing its progress; the worker touches nothing but the interpreter and the file.
        // The interpreter object is made and released here, on the window's thread.
        const QString path = modelPath();
        std::unique_ptr<FaceEmbedder> interpreter = FaceEmbedder::create();
        // (A named function moved into the call: GCC 12 destroys a temporary handed to a
        // coroutine's parameter twice.)
        auto setUp = [model = interpreter.get(), path] {
            QFile file(path);
            if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
                throw AppError(QStringLiteral("Unable to load asset: \"assets/mobilefacenet.tflite\"."));
            model->createModel(file.readAll());
            model->createInterpreter();
        };
        // The pool's threads are all started before the inference library loads on one of them
        // (the loader's lock is held while it loads): the fills of the busy bar, handed to the
        // pool meanwhile, then find them started and never wait for the lock.
        first_frame_threads::startPoolThreads();
        co_await background::run(std::move(setUp));
        // Closed meanwhile: the interpreter is released here at once.
        if (!self)
            co_return;
        _interpreter = std::move(interpreter);

        auto service = std::shared_ptr<CameraService>(CameraService::create());
        const QList<CameraInfo> cameras =
            co_await withinBound(service->availableCameras(), kCameraSetupBound, QStringLiteral("the cameras were not listed in time"));
        if (!self)
            co_return;
        if (cameras.isEmpty())
            throw AppError(QStringLiteral("No camera found"));
        CameraInfo chosen = cameras.first();
        for (const CameraInfo& camera : cameras) {
            if (camera.facesUser) {
                chosen = camera;
                break;
            }
        }
        std::unique_ptr<CameraSession> session =
            co_await withinBound(service->open(chosen), kCameraSetupBound, QStringLiteral("the camera did not open in time"));
        // Closed meanwhile: the camera is released here at once.
        if (!self)
            co_return;
        _cameraController = std::move(session);
        if (QWidget* preview = _cameraController->takePreviewWidget()) {
            preview->setParent(m_previewHost);
            m_previewHost->layout()->addWidget(preview);
            preview->show();
        }
        _isCameraReady = true;
        refresh();
    } catch (const std::exception& e) {
        qDebug().noquote() << "Kosa la Initialization: " + errorText(e);
        if (!self)
            co_return;
        _statusMessage = kSetupFailed;
        m_setUpFailed = true;
        refresh();
    }
}

// ---------------------------------------------------------------------------------------------
// Verification

std::vector<float> VerificationPage::_extractEmbeddings(const QString& picturePath)
{
    QFile file(picturePath);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("FileSystemException: Cannot open file, path = '%1'").arg(picturePath));
    const QImage picture = image_decoder::decodeUpright(file.readAll());
    if (picture.isNull())
        throw AppError(QStringLiteral("Hitilafu katika kusoma picha."));
    _interpreter->copyInput(_prepareInput(picture));
    _interpreter->invoke();
    std::vector<float> output = _interpreter->copyOutput();
    if (int(output.size()) != FaceEmbedder::kEmbeddingSize)
        throw AppError(QStringLiteral("the face model gave %1 numbers, not %2").arg(output.size()).arg(FaceEmbedder::kEmbeddingSize));
    return output;
}

QCoro::Task<void> VerificationPage::_processVerification()
{
    if (!_isCameraReady || _isProcessing || !_cameraController || !_interpreter)
        co_return;
    QPointer<VerificationPage> self = this;
    _isProcessing = true;
    _statusMessage = QStringLiteral("Inachakata...");
    refresh();

    // The attempt's own folder; whatever is in it goes with it when the attempt ends, and a
    // picture the camera stores later finds no folder.
    QString attemptFolder;
    auto removeAttemptFolder = [&attemptFolder] {
        if (!attemptFolder.isEmpty())
            QDir(attemptFolder).removeRecursively();
        attemptFolder.clear();
    };
    std::optional<QString> resultMessage;
    try {
        if (!m_pictureFolder->isValid())
            throw PlatformError(QStringLiteral("FileSystemException: Cannot create the picture folder: ") + m_pictureFolder->errorString());
        const QString folder = m_pictureFolder->filePath(QStringLiteral("attempt-%1").arg(++m_attempts));
        if (!QDir().mkdir(folder))
            throw PlatformError(QStringLiteral("FileSystemException: Cannot create the picture folder, path = '%1'").arg(folder));
        attemptFolder = folder;
        const QString picturePath = co_await _cameraController->takePicture(folder);
        if (!self) {
            removeAttemptFolder();
            co_return;
        }
        const QList<QRect> faces = co_await _faceDetector->processImage(picturePath);
        if (!self) {
            removeAttemptFolder();
            co_return;
        }
        if (faces.isEmpty()) {
            resultMessage = QStringLiteral("Sura haionekani! Jaribu tena.");
        } else {
            const std::vector<float> embedding = _extractEmbeddings(picturePath);
            removeAttemptFolder();
            // A 2xx JSON object is the answer; a JSON object under another status is the
            // server's refusal; anything else is not its answer.
            const AddressWalk::Rule rule = [](const HttpResponse& reply) {
                const std::optional<Json> decoded = json::tryParse(reply.body);
                if (!decoded || !decoded->is_object())
                    return AddressWalk::Verdict::MoveOn;
                if (reply.status / 100 == 2)
                    return AddressWalk::Verdict::Accept;
                return reply.status == 404 ? AddressWalk::Verdict::MoveOn : AddressWalk::Verdict::Refusal;
            };
            const AddressWalk::Outcome outcome = co_await AddressWalk::sendOne(
                HttpRequest::postJson(QUrl(ServerConfig::primaryServerRoot() + QStringLiteral("match_face.php")),
                                      matchBody(embedding), kMatchTimeout),
                QStringLiteral("match_face.php"), rule);
            if (!self)
                co_return;
            const AddressWalk::Attempt* last = outcome.lastReply();
            if (outcome.result == AddressWalk::Result::Unknown) {
                // Nothing is kept by a match: another attempt is safe.
                resultMessage = QStringLiteral("Hatukupata jibu kamili la server: uhakiki haukukamilika. Jaribu tena.");
            } else if (outcome.result == AddressWalk::Result::DoneUnreadable) {
                throw UnreadableReplyError(outcome.unknownDetail);
            } else if (last && last->reply->status / 100 != 2) {
                // The server's own text where it gave one, else its status.
                resultMessage = QStringLiteral("Kosa la server: ")
                                + (outcome.refusalText.isEmpty() ? QString::number(last->reply->status) : outcome.refusalText);
            } else {
                const Json data = AddressWalk::replyOrThrow(outcome);
                if (!data.is_object())
                    throw UnreadableReplyError(QStringLiteral("the reply is not a JSON object"));
                const Json& success = json::field(data, "success");
                if (!success.is_boolean())
                    throw UnreadableReplyError(QStringLiteral("the reply's success is not a boolean"));
                const Json& user = json::field(data, "user");
                if (!user.is_null() && !user.is_object())
                    throw UnreadableReplyError(QStringLiteral("the reply's user is not an object"));
                if (success.get<bool>() && user.is_object()) {
                    _showUserDetails(user);
                    _statusMessage = QStringLiteral("Uhakiki wa uso umefanikiwa!");
                } else {
                    resultMessage = QStringLiteral("Hakuna aliyelingana na uso.");
                }
            }
        }
    } catch (const std::exception& e) {
        resultMessage = QStringLiteral("Kosa la kiufundi: ") + errorText(e);
    }
    removeAttemptFolder();
    if (!self)
        co_return;
    if (resultMessage)
        _showResult(*resultMessage);
    _isProcessing = false;
    refresh();
}

void VerificationPage::_showResult(const QString& message)
{
    Navigator* nav = Navigator::of(this);
    if (!nav)
        return;
    auto* body = new QWidget();
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(body);
    icon->setObjectName(QStringLiteral("resultIcon"));
    icon->setPixmap(cancelMark(64));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* text = new PlainLabel(message, body);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    body->setMinimumWidth(320);
    QWidget* dialog = nav->makeDialog(QString(), body,
                                      {{verificationText("okButton", "SAWA"), QStringLiteral("resultOkButton"), true}},
                                      QStringLiteral("verificationResultDialog"));
    Navigator::OverlayOptions options;
    options.dismissible = false;
    nav->openOverlay(dialog, options);
}

void VerificationPage::_showUserDetails(const Json& user)
{
    Navigator* nav = Navigator::of(this);
    if (!nav)
        return;
    auto* sheet = new QFrame();
    sheet->setObjectName(QStringLiteral("matchedMemberSheet"));
    sheet->setProperty("dialogFrame", true);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 10, 24, 20);
    layout->setSpacing(8);

    auto* handle = new QFrame(sheet);
    handle->setObjectName(QStringLiteral("grabHandle"));
    handle->setFixedSize(40, 5);
    handle->setProperty("divider", true);
    layout->addWidget(handle, 0, Qt::AlignHCenter);

    auto* avatar = new QLabel(sheet);
    avatar->setObjectName(QStringLiteral("matchedAvatar"));
    avatar->setFixedSize(96, 96);
    avatar->setPixmap(member_pictures::personPlaceholder(96));
    layout->addWidget(avatar, 0, Qt::AlignHCenter);
    const Json& profile = json::field(user, "profile_url");
    if (!profile.is_null()) {
        QPointer<QLabel> target = avatar;
        [](QPointer<QLabel> target, QString url) -> QCoro::Task<void> {
            QPixmap picture;
            try {
                const HttpResponse reply = co_await HttpClient::send(HttpRequest::get(QUrl(url), 20s));
                if (reply.status == 200)
                    picture.loadFromData(reply.rawBody);
            } catch (...) {
            }
            if (!target || picture.isNull())
                co_return;
            const QPixmap scaled = picture.scaled(96, 96, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            QPixmap round(96, 96);
            round.fill(Qt::transparent);
            QPainter p(&round);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath clip;
            clip.addEllipse(QRectF(0, 0, 96, 96));
            p.setClipPath(clip);
            p.drawPixmap((96 - scaled.width()) / 2, (96 - scaled.height()) / 2, scaled);
            p.end();
            target->setPixmap(round);
        }(target, json::text(profile));
    }

    auto* name = new PlainLabel(json::text(json::field(user, "firstname")) + QLatin1Char(' ') + json::text(json::field(user, "lastname")), sheet);
    name->setObjectName(QStringLiteral("matchedName"));
    name->setAlignment(Qt::AlignCenter);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    name->setFont(big);
    layout->addWidget(name);

    const Json& role = json::field(user, "role");
    auto* position = new PlainLabel(verificationText("positionLabel", "Nafasi") + QStringLiteral(": ")
                                        + (role.is_null() ? verificationText("notFilled", "Haijajazwa") : json::text(role)),
                                    sheet);
    position->setObjectName(QStringLiteral("matchedPosition"));
    position->setAlignment(Qt::AlignCenter);
    layout->addWidget(position);

    layout->addWidget(ui::divider(sheet));

    // A row: its icon (a picture, or a character of the text font), the value in bold and the
    // caption under it.
    auto addLine = [&](const QString& objectName, const QString& mark, const QPixmap& picture, const QString& value,
                       const QString& caption) {
        auto* row = new QHBoxLayout();
        auto* icon = new QLabel(mark, sheet);
        icon->setObjectName(objectName + QStringLiteral("Icon"));
        if (picture.isNull()) {
            QFont f = icon->font();
            f.setPointSizeF(f.pointSizeF() * 1.4);
            icon->setFont(f);
        } else {
            icon->setPixmap(picture);
        }
        icon->setFixedWidth(32);
        row->addWidget(icon);
        auto* column = new QVBoxLayout();
        column->setSpacing(0);
        auto* valueLabel = new PlainLabel(value, sheet);
        valueLabel->setObjectName(objectName);
        QFont bold = valueLabel->font();
        bold.setBold(true);
        valueLabel->setFont(bold);
        column->addWidget(valueLabel);
        QLabel* captionLabel = ui::toneLabel(caption, QStringLiteral("muted"), sheet);
        column->addWidget(captionLabel);
        row->addLayout(column, 1);
        layout->addLayout(row);
    };
    addLine(QStringLiteral("matchedPhone"), QStringLiteral("☎"), QPixmap(), json::text(json::field(user, "phone")),
            verificationText("phoneLabel", "Simu"));
    // The identity card is drawn: no font of the machine need hold a picture for it.
    addLine(QStringLiteral("matchedNida"), QString(), ui::icon(ui::Icon::IdCard, style::colours().text).pixmap(24),
            json::text(json::field(user, "nida")), verificationText("nidaLabel", "NIDA"));
    layout->addStretch(1);

    Navigator::OverlayOptions options;
    options.kind = Navigator::OverlayKind::BottomSheet;
    options.dismissible = true;
    options.heightFraction = 0.6;
    nav->openOverlay(sheet, options);
}

// ---------------------------------------------------------------------------------------------
// View

void VerificationPage::buildView()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* bar = new AppBar(QStringLiteral("Uhakiki wa AI"), this);
    root->addWidget(bar);

    m_previewStack = new ui::StateStack();
    m_previewStack->setObjectName(QStringLiteral("previewStack"));
    m_previewStack->loadingIndicator()->setObjectName(QStringLiteral("cameraLoading"));
    m_previewHost = new QWidget(m_previewStack);
    m_previewHost->setObjectName(QStringLiteral("cameraPreview"));
    auto* hostLayout = new QVBoxLayout(m_previewHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_previewStack->setContent(m_previewHost);
    auto* area = new PreviewArea(m_previewStack, this);
    area->setObjectName(QStringLiteral("previewArea"));
    area->setMinimumHeight(300);
    root->addWidget(area, 1);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("verificationPanel"));
    panel->setProperty("card", true);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(24, 18, 24, 20);
    panelLayout->setSpacing(8);
    m_name = new PlainLabel((json::text(json::field(member, "firstname")) + QLatin1Char(' ') + json::text(json::field(member, "lastname"))),
                            panel);
    m_name->setObjectName(QStringLiteral("verificationName"));
    m_name->setAlignment(Qt::AlignCenter);
    QFont nameFont = m_name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
    nameFont.setBold(true);
    m_name->setFont(nameFont);
    panelLayout->addWidget(m_name);
    m_status = new QLabel(panel);
    m_status->setObjectName(QStringLiteral("verificationStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    ui::setTone(m_status, QStringLiteral("muted"));
    panelLayout->addWidget(m_status);

    // While a verification runs the button shows the busy circle and "Tafadhali subiri...",
    // takes no press and keeps the focus.
    m_button = new ui::BusyButton(QStringLiteral("ANZA UHAKIKI"), panel);
    m_button->setObjectName(QStringLiteral("startVerificationButton"));
    ui::setVariant(m_button, QStringLiteral("primary"));
    m_button->setMinimumHeight(46);
    m_button->setBusyText(QStringLiteral("Tafadhali subiri..."));
    m_button->setIdleIcon(ui::icon(ui::Icon::Check, style::colours().onFill));
    connect(m_button, &QPushButton::clicked, this, [this] { _processVerification(); });
    panelLayout->addWidget(m_button);
    root->addWidget(panel);
    setFocusProxy(m_button);
}

void VerificationPage::refresh()
{
    if (_isCameraReady)
        m_previewStack->showContent();
    else if (m_setUpFailed)
        m_previewStack->showMessage(QString()); // still: nothing is being prepared any more
    else
        m_previewStack->showLoading();
    m_status->setText(_statusMessage);
    m_button->setBusy(_isProcessing);
}
