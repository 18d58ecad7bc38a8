// The start-up's hold on the global thread pool: one thread until the first window has painted,
// its usual size after that frame, and the pool still runs work meanwhile (on its one thread);
// and the pool's threads started beforehand, so later work starts none.
#include "platform/first_frame_threads.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QAtomicInt>
#include <QDir>
#include <QSemaphore>
#include <QPainter>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

namespace {
// A window whose first frame is a large translucent fill, as the sign-in window's shadows are:
// the raster engine splits it over the pool.
class TranslucentFillWindow : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(13, 138, 188, 70));
        ++paints;
    }
};
} // namespace

class TestFirstFrameThreads : public QObject {
    Q_OBJECT

private slots:
    void poolKeepsToOneThreadUntilTheFirstFrame()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        const int usual = pool->maxThreadCount();
        first_frame_threads::holdPoolUntilFirstFrame();
        QCOMPARE(pool->maxThreadCount(), 1);

        // Work given to the pool meanwhile still runs.
        QAtomicInt ran = 0;
        for (int i = 0; i < 4; ++i)
            pool->start([&ran] { ran.fetchAndAddRelaxed(1); });
        QVERIFY(pool->waitForDone(10000));
        QCOMPARE(ran.loadRelaxed(), 4);
        QCOMPARE(pool->maxThreadCount(), 1);

        TranslucentFillWindow window;
        window.resize(800, 600);
        window.show();
        QVERIFY(testing_support::waitUntil([&] { return window.paints > 0 && pool->maxThreadCount() == usual; }));
        QCOMPARE(pool->maxThreadCount(), usual);
    }

    // Once started beforehand, the pool's threads take all the work it can run at once: no
    // thread is started meanwhile (the process has as many threads after as before).
    void poolThreadsStartedBeforehand()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        QVERIFY(pool->waitForDone(10000));
        first_frame_threads::startPoolThreads();
        const int before = threadsOfThisProcess();
        const int width = pool->maxThreadCount();
        QSemaphore arrived, leave;
        for (int i = 0; i < width; ++i)
            pool->start([&] {
                arrived.release();
                leave.acquire();
            });
        // Every task runs at the same time, so each is on a thread of its own.
        QVERIFY(arrived.tryAcquire(width, 10000));
        QCOMPARE(threadsOfThisProcess(), before);
        leave.release(width);
        QVERIFY(pool->waitForDone(10000));
    }

private:
    static int threadsOfThisProcess() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }
};

KELMO_TEST(TestFirstFrameThreads)
#include "tst_first_frame_threads.moc"
