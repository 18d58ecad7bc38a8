#pragma once
// Desktop notifications. The desktop build has no push-notification service, so setting up
// only writes a line to the debug console; a failure while setting up is written there too
// and never stops start-up.
#include <functional>
#include <qcoro/qcorotask.h>

class Notifications {
public:
    // Sets notifications up; never throws.
    static QCoro::Task<void> init();

    // Tests: replaces the platform step that init() runs (empty: the built-in one).
    static void setPlatformStepForTesting(std::function<void()> step);
};
