// The start-up worker: the work handed to it runs once, after the font database is built, on a
// thread of its own while the main thread uses the font database (the two take its lock in
// turn); finish() waits for it, and ends a worker that was handed nothing. Without an early
// start, or handed work a second time, the work goes to the global pool.
#include "platform/startup_worker.h"
#include "support/test_registry.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {
// Records where and how often a step ran, and whether the font database was there by then.
struct StepRecord {
    std::atomic<int> runs{0};
    std::atomic<bool> onMainThread{false};
    std::atomic<bool> fontsReady{false};

    std::function<void()> step(std::thread::id mainThread)
    {
        return [this, mainThread] {
            ++runs;
            onMainThread = std::this_thread::get_id() == mainThread;
            fontsReady = !QFontDatabase::families().isEmpty();
        };
    }
};

// Runs finish() with a bound: false when it does not return in time.
bool finishWithin(std::chrono::seconds bound)
{
    auto done = std::async(std::launch::async, [] { startup_worker::finish(); });
    return done.wait_for(bound) == std::future_status::ready;
}
} // namespace

class TestStartupWorker : public QObject {
    Q_OBJECT

private slots:
    void handedWorkRunsOnceOffTheMainThread_data()
    {
        QTest::addColumn<bool>("early");
        // The order matters: the first early start is the one that takes work.
        QTest::newRow("no early start: the pool") << false;
        QTest::newRow("early start: the worker") << true;
        QTest::newRow("handed a second time: the pool") << true;
    }
    void handedWorkRunsOnceOffTheMainThread()
    {
        QFETCH(bool, early);
        if (early)
            startup_worker::startEarly(0, nullptr);
        StepRecord record;
        startup_worker::continueWith({record.step(std::this_thread::get_id())});
        // The main thread goes on at once, as the first window does.
        QLabel label(QStringLiteral("KELMO"));
        QVERIFY(label.sizeHint().width() > 0);
        QVERIFY(finishWithin(std::chrono::seconds(30)));
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        QCOMPARE(record.runs.load(), 1);
        QVERIFY(!record.onMainThread);
        QVERIFY(record.fontsReady);
        QVERIFY(QFontMetrics(QGuiApplication::font()).horizontalAdvance(QStringLiteral("KELMO")) > 0);
        startup_worker::afterFirstFrame();
    }

    // The heap is faulted in ahead only where the window's contents live in it.
    void windowContentsInHeapFollowsTheWindowSystem_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("variable"); // "-" for unset
        QTest::addColumn<bool>("inHeap");
        QTest::newRow("variable offscreen") << QStringList{} << "offscreen" << true;
        QTest::newRow("variable with options") << QStringList{} << "offscreen:fontengine=freetype" << true;
        QTest::newRow("variable minimal") << QStringList{} << "minimal" << true;
        QTest::newRow("variable xcb") << QStringList{} << "xcb" << false;
        QTest::newRow("list, wayland first") << QStringList{} << "wayland;offscreen" << false;
        QTest::newRow("nothing named (the system's default)") << QStringList{} << "-" << false;
        QTest::newRow("argument") << QStringList{"-platform", "offscreen"} << "-" << true;
        QTest::newRow("argument before the variable") << QStringList{"-platform", "xcb"} << "offscreen" << false;
        QTest::newRow("argument without a name") << QStringList{"-platform"} << "xcb" << false;
    }
    void windowContentsInHeapFollowsTheWindowSystem()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, variable);
        QFETCH(bool, inHeap);
        std::vector<QByteArray> bytes{QByteArrayLiteral("kelmo")};
        for (const QString& a : arguments)
            bytes.push_back(a.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        const QByteArray name = variable.toUtf8();
        QCOMPARE(startup_worker::windowContentsInHeap(int(argv.size()), argv.data(), variable == "-" ? nullptr : name.constData()),
                 inHeap);
    }

    // A program that ends before handing the worker anything (another client runs already)
    // does not wait for it forever.
    void finishEndsAWorkerHandedNothing()
    {
        startup_worker::startEarly(0, nullptr);
        QVERIFY(finishWithin(std::chrono::seconds(30)));
        startup_worker::afterFirstFrame();
    }
};

KELMO_TEST(TestStartupWorker)
#include "tst_startup_worker.moc"
