/*
 * Runs one replaceable set-up step inside a catch-all, so that awaiting it ends normally whatever
 * the step throws.
 */
#include "notifications.h"

#include "platform/app_error.h"

#include <QDebug>

namespace {
std::function<void()>& platformStep()
{
    // Built on first use and returned by reference, so the setter and init() share this one object
    // for the program's life.
    static std::function<void()> step;
    return step;
}
} // namespace

void Notifications::setPlatformStepForTesting(std::function<void()> step)
{
    platformStep() = std::move(step);
}

QCoro::Task<void> Notifications::init()
{
    try {
        if (platformStep())
            platformStep()();
        else
            qDebug().noquote() << QStringLiteral("Notifications skipped on desktop: Windows");
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Notification init error (continuing anyway): ") + errorText(e);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Notification init error (continuing anyway): unknown error");
    }
    co_return;
}
