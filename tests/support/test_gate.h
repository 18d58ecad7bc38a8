#pragma once
// A gate at which a fake holds a call until the test opens it. A fake must not await a
// QTimer's timeout for this: QCoro receives that signal through a queued call, which hands
// the signal's private tag over as a reference to nothing (undefined behaviour, reported by
// UndefinedBehaviorSanitizer). This gate's signal carries no argument.
#include <QObject>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

class TestGate : public QObject {
    Q_OBJECT
public:
    // Opens the gate from the event loop, for the calls waiting at it by then.
    void open()
    {
        QTimer::singleShot(0, this, [this] { emit opened(); });
    }
    QCoro::Task<> wait() { co_await qCoro(this, &TestGate::opened); }

signals:
    void opened();
};
