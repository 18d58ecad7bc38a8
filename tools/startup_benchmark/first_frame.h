#pragma once
// Ends the program once the first frame of its window has been painted and handed to the
// window system: the window's first paint event marks the frame, and the exit is queued
// behind it, so it runs only after the whole frame (every child widget) is painted and flushed,
// and before anything queued later (work that waits for the first frame is not start-up).
// The process ends there, without tearing the window down, the same way for both programs.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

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
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow()) {
            m_seen = true;
            QCoreApplication::instance()->removeEventFilter(this);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    std::fflush(nullptr);
                    std::_Exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_seen = false;
};
