// Linked into the benchmark's copy of the client: as soon as the application object exists,
// arranges for the program to end after the first frame of its first window.
#include "first_frame.h"

#include <QCoreApplication>

namespace {
void quitAfterFirstFrame()
{
    new QuitAfterFirstFrame(QCoreApplication::instance());
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(quitAfterFirstFrame)
