#pragma once
// One thread that does the start-up's preparation while the main thread loads the libraries,
// makes the application object and builds the first window.
//
// startEarly(), called first thing in main(), starts it. Until the application object exists it
// uses no Qt (a thread that used Qt before would be taken for the main thread): it runs
// fontconfig's own start-up (reading and parsing its configuration and the list of installed
// fonts, most of the fonts' cost). On a window system that keeps the window's contents in the
// program's own memory (offscreen, minimal: headless runs) it then faults in, with one call, the
// heap that the first window will use (its backing store and widgets, a few MiB that would
// otherwise cost the main thread a page fault for each page); until the first frame the
// allocator then keeps large blocks in the heap (so that the backing store lands in that
// memory) and does not give its top back, and afterFirstFrame() restores the usual settings.
// On X11 and Wayland the contents are shared memory, and the heap is left as it is.
//
// continueWith(), called right after the application object is made, hands it Qt's font
// database (QFontDatabase locks itself: a window that needs it before the worker is done waits
// for it, and the database is the same either way) and then the given work, in order. The
// application's code calls finish() before the application object goes: it waits for the thread
// (and ends it when no work was handed). Without an early start (or when called a second time)
// the same work goes to the global thread pool.
#include <functional>
#include <vector>

namespace startup_worker {
// argc and argv are main()'s: the window system is the one they name (-platform), else the
// one QT_QPA_PLATFORM names.
void startEarly(int argc, char** argv);
// Whether that window system keeps the window's contents in the program's memory.
bool windowContentsInHeap(int argc, char** argv, const char* platformVariable);
void continueWith(std::vector<std::function<void()>> work = {});
void finish();
void afterFirstFrame();
} // namespace startup_worker
