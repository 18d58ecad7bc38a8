// The start-up's hold on the global thread pool: one thread until the first window has painted,
// its usual size after that frame, and the pool still runs work meanwhile (on its one thread).
#include "platform/first_frame_threads.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QAtomicInt>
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
};

KELMO_TEST(TestFirstFrameThreads)
#include "tst_first_frame_threads.moc"
