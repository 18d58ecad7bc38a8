#pragma once
// Qt's raster paint engine hands every translucent fill of more than about a hundred lines to the
// global thread pool, split by lines, and the first such fill starts one thread per core. In the
// sign-in window that is the first frame's shadows and rounded cards: seven threads started (and
// waited for) while the window paints, for fills that take a fraction of a millisecond. Until the
// first window has painted its first frame the pool keeps to one thread; afterwards it gets its
// usual size back, and the allocator its usual settings (see startup_worker). The pixels are the
// same: the lines are filled by the same code, one part after the other.
namespace first_frame_threads {
// Call once, right after the application object is made.
void holdPoolUntilFirstFrame();

// Starts every thread the global pool may have and has not started yet, now, on the calling
// thread, and returns without waiting for them. Work given to the pool afterwards (the raster
// engine's fills included) finds its threads there for as long as they are kept (the pool's
// expiry time, 30 s unless changed): none is started meanwhile. Starting a thread takes the
// dynamic loader's lock, which a worker loading a library holds for as long as the library
// takes to load; so a window's thread calls this before such a load, not during it.
void startPoolThreads();
} // namespace first_frame_threads
