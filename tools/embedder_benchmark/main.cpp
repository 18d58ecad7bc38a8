// Face-embedding benchmark: loads the shipped model (or the file named on the command line)
// through FaceEmbedder, times one embedding (set-up once, then the median of 20 runs of
// copy-in, invoke and copy-out), and compares its output with a plain, slow reference
// computation of the same graph written straight from the file.
//
// First, before anything of the model is loaded, it opens the verification screen twice (with
// a stand-in camera service that lists no camera, so only the model is set up) and reports the
// longest time the event loop stood still from the screen's creation to the end of its set-up:
// what the window's user feels as a freeze.
#include "members/verification_page.h"
#include "platform/app_error.h"
#include "platform/camera_service.h"
#include "platform/face_embedder.h"
#include "platform/module_loader.h"
#include "tflite_minimal_generated.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

// A tensor in TensorFlow Lite's layout (batch, height, width, channels).
struct Tensor {
    // The sizes multiply to the number of values in `data`, and the last size varies fastest.
    // `conv` indexes by this rule without checking it.
    std::vector<int> shape;
    std::vector<float> data;
};

// Walks the graph's operators in file order and keeps each result under its tensor index, where
// later operators find it. Only a pointer into the bytes is kept, so the byte array must outlive
// this object.
class Reference {
public:
    explicit Reference(const QByteArray& bytes) : m_model(tflite_minimal::GetModel(bytes.constData())) {}

    // `picture` must hold 1 * 112 * 112 * 3 = 37632 values, channels together for each pixel. An
    // operator outside the cases below ends the run with an AppError rather than a wrong result.
    std::vector<float> run(const std::vector<float>& picture)
    {
        const auto* g = m_model->subgraphs()->Get(0);
        std::map<int, Tensor> values;
        const int in = g->inputs()->Get(0);
        Tensor input{{1, 112, 112, 3}, picture};
        values[in] = input;
        for (const auto* op : *g->operators()) {
            const auto* oc = m_model->operator_codes()->Get(op->opcode_index());
            // The schema has an old one-byte field and a newer wide one. Older files fill only the
            // old field, and codes too large for it leave a placeholder of 127 there, so the
            // larger of the two is the real code.
            const int code = std::max<int>(oc->builtin_code(), oc->deprecated_builtin_code());
            const int out = op->outputs()->Get(0);
            // Looks among the computed values first and falls back to the file's constants. It
            // returns a copy, so a case may change its operand in place without spoiling a value
            // that another operator still reads.
            auto get = [&](int t) -> Tensor {
                if (values.count(t))
                    return values[t];
                return constant(t);
            };
            switch (code) {
            // Both kinds of convolution share one routine; code 4 selects the depthwise form. The
            // weights and bias are read straight from the file, so only the first input may be a
            // computed value.
            case 3:
            case 4:
                values[out] = conv(get(op->inputs()->Get(0)), constant(op->inputs()->Get(1)), constant(op->inputs()->Get(2)), op,
                                   code == 4);
                break;
            case 19:
            case 101: {
                Tensor t = get(op->inputs()->Get(0));
                for (float& v : t.data)
                    v = code == 19 ? std::max(v, 0.0f) : std::fabs(v);
                values[out] = t;
                break;
            }
            case 0:
            case 41:
            case 18: {
                // The shorter operand is repeated along the longer one. As channels vary fastest,
                // 64 values against a 56 x 56 x 64 tensor apply one value per channel at every
                // pixel; operands of equal size pair up one to one.
                Tensor a = get(op->inputs()->Get(0)), b = get(op->inputs()->Get(1));
                if (a.data.size() < b.data.size()) {
                    // Swapping the operands changes nothing for a sum or a product, but would turn
                    // the sign of a difference, so that case is refused.
                    if (code == 41)
                        throw AppError(QStringLiteral("a subtraction from a constant"));
                    std::swap(a, b);
                }
                const size_t n = b.data.size();
                for (size_t i = 0; i < a.data.size(); ++i) {
                    const float y = b.data[i % n];
                    a.data[i] = code == 0 ? a.data[i] + y : code == 41 ? a.data[i] - y : a.data[i] * y;
                }
                values[out] = a;
                break;
            }
            case 22: {
                Tensor t = get(op->inputs()->Get(0));
                // Only the shape changes: the values keep their order, as one row for the single
                // picture.
                t.shape = {1, int(t.data.size())};
                values[out] = t;
                break;
            }
            default:
                throw AppError(QStringLiteral("operator %1").arg(code));
            }
        }
        return values[g->outputs()->Get(0)].data;
    }

private:
    // Copies a tensor stored in the file, taking its contents as 32-bit floats. The tensor names
    // its buffer by index, and the bytes are copied with memcpy because the buffer is typed as
    // plain bytes, not floats.
    Tensor constant(int index) const
    {
        const auto* t = m_model->subgraphs()->Get(0)->tensors()->Get(index);
        Tensor out;
        out.shape.assign(t->shape()->begin(), t->shape()->end());
        const auto* data = m_model->buffers()->Get(t->buffer())->data();
        out.data.resize(data->size() / 4);
        std::memcpy(out.data.data(), data->data(), data->size());
        return out;
    }

    // Plain weights are laid out as (output, height, width, input channel), depthwise ones as (1,
    // height, width, channel). The depthwise form computes output channel o from input channel o
    // alone, so it needs as many outputs as inputs.
    static Tensor conv(const Tensor& x, const Tensor& w, const Tensor& b, const tflite_minimal::Operator* op, bool depthwise)
    {
        int stride = 1;
        bool same = true;
        if (depthwise) {
            const auto* o = op->builtin_options_as_DepthwiseConv2DOptions();
            stride = o->stride_h();
            same = o->padding() == tflite_minimal::Padding_SAME;
        } else {
            const auto* o = op->builtin_options_as_Conv2DOptions();
            stride = o->stride_h();
            same = o->padding() == tflite_minimal::Padding_SAME;
        }
        const int H = x.shape[1], W = x.shape[2], C = x.shape[3];
        const int kh = w.shape[1], kw = w.shape[2];
        const int O = depthwise ? w.shape[3] : w.shape[0];
        // With size 112, kernel 3 and stride 2, SAME gives (112 + 1) / 2 = 56 cells, and without
        // padding (112 - 3) / 2 + 1 = 55.
        const int oh = same ? (H + stride - 1) / stride : (H - kh) / stride + 1;
        const int ow = same ? (W + stride - 1) / stride : (W - kw) / stride + 1;
        // For that SAME example the padding totals 55 * 2 + 3 - 112 = 1, and half of it rounds
        // down to 0 at the top: the odd cell falls at the bottom or right, as TensorFlow places
        // it. With stride 1 the total is 2, one on each side.
        const int padTop = same ? std::max(0, (oh - 1) * stride + kh - H) / 2 : 0;
        const int padLeft = same ? std::max(0, (ow - 1) * stride + kw - W) / 2 : 0;
        Tensor y{{1, oh, ow, O}, std::vector<float>(size_t(oh) * ow * O)};
        for (int r = 0; r < oh; ++r)
            for (int c = 0; c < ow; ++c)
                for (int o = 0; o < O; ++o) {
                    // Summed in double and narrowed once at the end, so the reference adds little
                    // rounding error of its own to the comparison.
                    double sum = b.data[size_t(o)];
                    for (int i = 0; i < kh; ++i)
                        for (int j = 0; j < kw; ++j) {
                            // Position in the input under kernel cell (i, j). Cells in the padding
                            // count as zero and are skipped.
                            const int sy = r * stride + i - padTop, sx = c * stride + j - padLeft;
                            if (sy < 0 || sx < 0 || sy >= H || sx >= W)
                                continue;
                            const float* px = &x.data[(size_t(sy) * W + sx) * C];
                            if (depthwise)
                                sum += px[o] * w.data[(size_t(i) * kw + j) * O + o];
                            else
                                for (int ci = 0; ci < C; ++ci)
                                    sum += px[ci] * w.data[((size_t(o) * kh + i) * kw + j) * C + ci];
                        }
                    y.data[(size_t(r) * ow + c) * O + o] = float(sum);
                }
        return y;
    }

    const tflite_minimal::Model* m_model;
};

// A machine without a camera: the screen's set-up ends right after the model.
class NoCameraService : public CameraService {
public:
    QCoro::Task<QList<CameraInfo>> availableCameras() override { co_return QList<CameraInfo>(); }
    QCoro::Task<std::unique_ptr<CameraSession>> open(CameraInfo) override
    {
        // The co_return below is never reached, but it makes this function a coroutine: the
        // exception is held in the task and reaches whoever awaits it, instead of leaving the call
        // itself.
        throw AppError(QStringLiteral("no camera"));
        co_return std::unique_ptr<CameraSession>();
    }
};

// `setUpMs` counts from just before the screen is created. `done` stays false when the time limit
// ends the wait, and the caller must check it before using the times.
struct Stall {
    double longestMs = 0;
    double setUpMs = 0;
    bool done = false;
};

// Opens the verification screen and turns the event loop until its set-up has ended, with a
// 1 ms timer that notes the longest gap between two of its ticks (the screen's constructor
// included).
Stall screenSetUpStall(const QString& modelPath)
{
    // Both overrides are process-wide, so they are set before the screen exists and lifted only
    // after it is deleted.
    VerificationPage::setModelPathForTesting(modelPath);
    CameraService::setFactoryForTesting([] { return std::make_unique<NoCameraService>(); });
    Stall stall;
    QEventLoop loop;
    QElapsedTimer clock;
    // Zero is the moment the clock starts, so the first gap also covers the screen's constructor
    // and its showing.
    qint64 last = 0;
    QLabel* status = nullptr;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        stall.longestMs = std::max(stall.longestMs, (now - last) / 1e6);
        last = now;
        // Any other text counts as the end of the set-up, whatever it says, so `done` alone does
        // not prove that the model loaded.
        if (status && status->text() != QLatin1String("Tayarisha sura kwa uhakiki...")) {
            stall.setUpMs = now / 1e6;
            stall.done = true;
            loop.quit();
        }
    });
    // Gives up after 60 seconds. The loop is the timer's context, so a shot still pending is
    // dropped with it and cannot disturb the second opening.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // Ticks are delivered only by a running event loop. Started before the constructor, the timer
    // is already due when the loop begins, and its first tick records that blocked time.
    ticker.start();
    clock.start();
    auto* page = new VerificationPage(Json{{"firstname", "NEEMA"}, {"lastname", "MREMA"}});
    page->resize(480, 720);
    page->show();
    status = page->findChild<QLabel*>(QStringLiteral("verificationStatus"));
    loop.exec();
    delete page;
    CameraService::setFactoryForTesting({});
    VerificationPage::setModelPathForTesting(std::nullopt);
    return stall;
}

} // namespace

// Returns 0 when both the speed and the accuracy bounds hold, 2 when either is missed, and 1 when
// the measurement could not be completed.
int main(int argc, char** argv)
{
    // The screen is drawn nowhere unless a window system is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : module_loader::shippedFile(QStringLiteral("assets/mobilefacenet.tflite"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no face model: put it at assets/mobilefacenet.tflite (see the README) or name a file\n");
        return 1;
    }
    const QByteArray bytes = file.readAll();
    // A cost paid only once per process shows up as the difference between the two openings.
    for (const char* which : {"first", "second"}) {
        const Stall stall = screenSetUpStall(path);
        if (!stall.done) {
            std::fprintf(stderr, "the verification screen did not finish its set-up\n");
            return 1;
        }
        std::printf("verification screen, %s opening: set-up ended after %.1f ms; longest event-loop stall %.1f ms\n", which,
                    stall.setUpMs, stall.longestMs);
    }
    try {
        QElapsedTimer setup;
        setup.start();
        auto embedder = FaceEmbedder::create();
        embedder->createModel(bytes);
        embedder->createInterpreter();
        const double setupMs = setup.nsecsElapsed() / 1e6;

        std::vector<float> picture(static_cast<size_t>(FaceEmbedder::kInputSize));
        // A fixed pattern, the same on every run. As 37 is odd, the remainders pass through all of
        // 0 to 255, giving inputs from -0.996 to 0.996; index 1, for instance, gives (37 - 127.5)
        // / 128 = -0.707.
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = float((int((i * 37) % 256)) - 127.5) / 128.0f;
        std::vector<double> times;
        std::vector<float> output;
        QElapsedTimer first;
        // Timed apart from the 20 runs, so that work done only at the first invocation stays out
        // of the median.
        first.start();
        embedder->copyInput(picture);
        embedder->invoke();
        output = embedder->copyOutput();
        const double firstMs = first.nsecsElapsed() / 1e6;
        for (int run = 0; run < 20; ++run) {
            QElapsedTimer t;
            t.start();
            embedder->copyInput(picture);
            embedder->invoke();
            output = embedder->copyOutput();
            times.push_back(t.nsecsElapsed() / 1e6);
        }
        std::sort(times.begin(), times.end());
        // The middle pair of 20 sorted values. These indexes must change along with the number of
        // runs.
        const double median = (times[9] + times[10]) / 2;
        std::printf("model: %s (%lld bytes)\n", qPrintable(path), qlonglong(bytes.size()));
        std::printf("set-up (model and interpreter): %.1f ms; first embedding: %.1f ms\n", setupMs, firstMs);
        std::printf("one embedding, median of 20 runs: %.1f ms (fastest %.1f, slowest %.1f)\n", median, times.front(), times.back());

        // Uses the same picture as the timed runs, so `output` can be compared value by value.
        const std::vector<float> reference = Reference(bytes).run(picture);
        double worst = 0, norm = 0;
        for (size_t i = 0; i < output.size() && i < reference.size(); ++i) {
            worst = std::max(worst, double(std::fabs(output[i] - reference[i])));
            norm = std::max(norm, double(std::fabs(reference[i])));
        }
        std::printf("largest difference from the reference computation: %.3g (largest value %.3g)\n", worst, norm);
        std::printf("%s\n", median <= 150.0 ? "within the 150 ms bound" : "ABOVE the 150 ms bound");
        // The tolerance grows with the largest reference value but never drops below 0.001: a
        // largest value of 0.2 allows 0.001, one of 5 allows 0.005.
        return median <= 150.0 && worst <= 1e-3 * std::max(1.0, norm) ? 0 : 2;
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
}
