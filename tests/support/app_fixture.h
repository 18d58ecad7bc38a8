#pragma once
// Pieces shared by the fixtures that show screens in a window: the messages a navigator's
// snack bar shows, and every shared holder of the application back to a fresh start.
#include "ui/snack_bar.h"

#include <QList>
#include <QString>

class Navigator;

struct ShownMessage {
    QString text;
    SnackBar::Kind kind;
};

namespace testing_support {

// Appends every message the navigator's snack bar shows to `into`.
void recordMessages(Navigator* navigator, QList<ShownMessage>& into);
bool waitForMessages(const QList<ShownMessage>& messages, int count, int timeoutMs = 8000);

// The signed-in user, inactivity tracking, language, theme, settings cache, offline queue
// service and the per-user store keys as a new run of the program finds them.
void resetApplicationState();

} // namespace testing_support
