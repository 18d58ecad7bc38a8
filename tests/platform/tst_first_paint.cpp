// Work put off until a first paint: it runs once, from the event loop after the paint of a
// widget in its scope (any widget without a scope), never for a paint elsewhere, and not at all
// once its scope is gone.
#include "platform/first_paint.h"
#include "support/test_registry.h"

#include <QPointer>
#include <QTest>
#include <QWidget>
#include <memory>

class TestFirstPaint : public QObject {
    Q_OBJECT

private slots:
    void runsOnceAfterAPaintInItsScope()
    {
        QWidget other;
        other.resize(100, 100);
        QWidget window;
        window.resize(200, 200);
        auto* inner = new QWidget(&window);
        inner->setGeometry(10, 10, 50, 50);
        int scoped = 0;
        int anywhere = 0;
        first_paint::after(inner, [&scoped] { ++scoped; });

        // A paint outside the scope runs only the work without one.
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        first_paint::after(nullptr, [&anywhere] { ++anywhere; });
        other.update();
        QTRY_COMPARE_WITH_TIMEOUT(anywhere, 1, 5000);
        QCOMPARE(scoped, 0);

        // Queued behind the paint: not run from inside it.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE_WITH_TIMEOUT(scoped, 1, 5000);

        // Once only: the next paint comes and goes (its own watch runs) without running it again.
        bool repainted = false;
        first_paint::after(nullptr, [&repainted] { repainted = true; });
        inner->update();
        other.update();
        QTRY_VERIFY_WITH_TIMEOUT(repainted, 5000);
        QCOMPARE(scoped, 1);
        QCOMPARE(anywhere, 1);
    }

    void goesWithItsScope()
    {
        auto window = std::make_unique<QWidget>();
        window->resize(100, 100);
        bool ran = false;
        first_paint::after(window.get(), [&ran] { ran = true; });
        window.reset();
        QWidget later;
        later.resize(100, 100);
        later.show();
        QVERIFY(QTest::qWaitForWindowExposed(&later));
        // A paint comes and goes (the watch below runs) without the gone scope's work.
        bool seen = false;
        first_paint::after(nullptr, [&seen] { seen = true; });
        later.update();
        QTRY_VERIFY_WITH_TIMEOUT(seen, 5000);
        QVERIFY(!ran);
    }
};

KELMO_TEST(TestFirstPaint)
#include "tst_first_paint.moc"
