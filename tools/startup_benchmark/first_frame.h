#pragma once
// Ends the program once the first frame of its window has been painted and handed to the
// window system: the first paint event of any widget marks the frame (a window covered whole by
// opaque children gets none of its own), and the exit is queued behind it, so it runs only
// after the whole frame (every widget in it) is painted and flushed,
// and before anything queued later (work that waits for the first frame is not start-up).
// The process ends there, without tearing the window down, the same way for both programs.
// Just before, the moment (CLOCK_MONOTONIC) is written to the descriptor that the environment
// variable KELMO_FIRST_FRAME_FD names, when it is set (the benchmark's pipe).
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

class QuitAfterFirstFrame : public QObject {
public:
    explicit QuitAfterFirstFrame(QObject* parent = nullptr)
        : QObject(parent)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_seen = true;
            QCoreApplication::instance()->removeEventFilter(this);
            // Ahead of everything else posted meanwhile: the program's own work queued for after
            // the first frame (it may be queued by a filter that saw this paint event first).
            QCoreApplication::postEvent(this, new QEvent(kExitEvent), Qt::HighEventPriority);
        }
        return false;
    }
    bool event(QEvent* event) override
    {
        if (event->type() != kExitEvent)
            return QObject::event(event);
        if (const char* fd = std::getenv("KELMO_FIRST_FRAME_FD")) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            (void)!::write(std::atoi(fd), &now, sizeof now);
        }
        std::fflush(nullptr);
        std::_Exit(0);
    }

private:
    static constexpr QEvent::Type kExitEvent = static_cast<QEvent::Type>(QEvent::User + 717);
    bool m_seen = false;
};
