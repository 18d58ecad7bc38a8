// Waiting for a signal within a bound: the signal, the bound, and both in one turn of the event
// loop (the case that once called into a wait that had ended).
#include "platform/signal_wait.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

class Emitter : public QObject {
    Q_OBJECT
signals:
    void ended(int code);
};

// Keeps the event loop from running for `ms`, so that timers due meanwhile come together.
void holdTheLoop(int ms)
{
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < ms) {
    }
}

} // namespace

class SignalWaitTest : public QObject {
    Q_OBJECT

private slots:
    void signalOrBound_data()
    {
        QTest::addColumn<int>("emitAfterMs"); // -1: never
        QTest::addColumn<bool>("came");
        QTest::newRow("signal first") << 10 << true;
        QTest::newRow("bound first") << -1 << false;
    }
    void signalOrBound()
    {
        QFETCH(int, emitAfterMs);
        QFETCH(bool, came);
        Emitter emitter;
        if (emitAfterMs >= 0)
            QTimer::singleShot(emitAfterMs, &emitter, [&emitter] { emit emitter.ended(0); });
        QCOMPARE(testing_support::runTask(signal_wait::forSignal(&emitter, &Emitter::ended, 200ms)), came);
        // A signal after the wait ended reaches nothing of it.
        emit emitter.ended(1);
        QCoreApplication::processEvents();
    }

    // The signal and the end of the bound in the same turn of the loop: the wait ends once, and
    // what comes after it finds nothing of the wait (each round would touch freed memory in the
    // sanitizer build otherwise).
    void signalAndBoundTogether()
    {
        for (int round = 0; round < 20; ++round) {
            auto emitter = std::make_unique<Emitter>();
            Emitter* e = emitter.get();
            QTimer::singleShot(0, e, [e] {
                holdTheLoop(30); // the 10 ms bound passes meanwhile
                emit e->ended(0);
            });
            const bool came = testing_support::runTask(signal_wait::forSignal(e, &Emitter::ended, 10ms));
            Q_UNUSED(came); // either may win; what matters is that nothing is left
            bool later = false;
            QTimer::singleShot(5, [&later] { later = true; });
            QVERIFY(testing_support::waitUntil([&] { return later; }));
        }
    }

    void anObjectThatGoesAwayEndsTheWait()
    {
        auto* emitter = new Emitter();
        QTimer::singleShot(10, emitter, &QObject::deleteLater);
        QCOMPARE(testing_support::runTask(signal_wait::forSignal(emitter, &Emitter::ended, 5000ms)), false);
    }
};
KELMO_TEST(SignalWaitTest)

#include "tst_signal_wait.moc"
