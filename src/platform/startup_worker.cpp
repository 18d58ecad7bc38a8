#include "startup_worker.h"

#include <QFontDatabase>
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#if defined(Q_OS_LINUX) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define KELMO_FIRST_WINDOW_HEAP 1
#endif

namespace {
using Work = std::vector<std::function<void()>>;

// Qt's font database. (The font engines are each thread's own: one made here would not serve
// the main thread, and while it is made the database is locked.)
void buildFontDatabase()
{
    (void)QFontDatabase::families();
}

struct HeapRange {
    char* from = nullptr;
    size_t bytes = 0;
};

#ifdef KELMO_FIRST_WINDOW_HEAP
// About what the first window takes of the heap at the usual scale where the window system
// keeps its contents in the program's memory: its backing store (1200 x 800 pixels of 4 bytes)
// and its widgets (some 2 MiB).
constexpr size_t kFirstWindowHeap = size_t(6) << 20;
// glibc's own values, which its documentation gives for both.
constexpr int kUsualMmapThreshold = 128 * 1024;
constexpr int kUsualTrimThreshold = 128 * 1024;
bool g_allocatorChanged = false;
#endif

// Until the first frame, blocks of up to 16 MiB come from the heap and the heap's top is not
// given back; the first window's share is taken at the top of the heap and freed again, so the
// allocations to come land in it. Returns its whole pages.
HeapRange reserveFirstWindowHeap()
{
#ifdef KELMO_FIRST_WINDOW_HEAP
    if (mallopt(M_MMAP_THRESHOLD, 16 << 20) != 1 || mallopt(M_TRIM_THRESHOLD, 64 << 20) != 1)
        return {};
    g_allocatorChanged = true;
    auto* block = static_cast<char*>(std::malloc(kFirstWindowHeap));
    if (!block)
        return {};
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + kFirstWindowHeap) & ~(page - 1);
    std::free(block);
    return {reinterpret_cast<char*>(from), to > from ? size_t(to - from) : 0};
#else
    return {};
#endif
}

// Faults the range in with one call (the kernel fills the pages without a fault for each). The
// memory is free in the allocator's eyes and may be handed out meanwhile: faulting in changes
// no content. Kernels before 5.14 refuse the call, and the pages are then faulted in on use.
void faultIn(const HeapRange& range)
{
#ifdef KELMO_FIRST_WINDOW_HEAP
    if (range.bytes > 0)
        (void)madvise(range.from, range.bytes, MADV_POPULATE_WRITE);
#else
    (void)range;
#endif
}

struct Worker {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Work> work; // handed by continueWith()
    bool ending = false;      // the program ends: no work will come
    bool handedOnce = false;

    void finish()
    {
        {
            const std::lock_guard lock(mutex);
            ending = true;
        }
        changed.notify_all();
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
    }
    ~Worker() { finish(); }
};

Worker& worker()
{
    static Worker w;
    return w;
}

void runAll(Work& work)
{
    for (auto& step : work)
        if (step)
            step();
}
} // namespace

bool startup_worker::windowContentsInHeap(int argc, char** argv, const char* platformVariable)
{
    std::string_view platform = platformVariable ? platformVariable : "";
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-platform" || arg == "--platform")
            platform = argv[i + 1];
    }
    // "name:options", or a list "first;second" of which the first is tried first.
    platform = platform.substr(0, std::min(platform.find(':'), platform.find(';')));
    return platform == "offscreen" || platform == "minimal";
}

void startup_worker::startEarly(int argc, char** argv)
{
    Worker& w = worker();
    if (w.thread.joinable())
        return;
    // Fontconfig is loaded with the program (Qt's GUI library links it); looked up by name, so
    // that a build whose Qt uses no fontconfig simply skips this step.
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit"));
    const HeapRange heap = windowContentsInHeap(argc, argv, std::getenv("QT_QPA_PLATFORM")) ? reserveFirstWindowHeap() : HeapRange{};
    w.thread = std::thread([init, heap, &w] {
        if (init)
            (void)init();
        faultIn(heap);
        Work work;
        {
            std::unique_lock lock(w.mutex);
            w.changed.wait(lock, [&w] { return w.work.has_value() || w.ending; });
            if (!w.work)
                return;
            work = std::move(*w.work);
        }
        runAll(work);
    });
}

void startup_worker::continueWith(std::vector<std::function<void()>> more)
{
    Work work;
    work.reserve(more.size() + 1);
    work.emplace_back(buildFontDatabase);
    for (auto& step : more)
        work.push_back(std::move(step));

    Worker& w = worker();
    {
        const std::lock_guard lock(w.mutex);
        if (w.thread.joinable() && !w.handedOnce && !w.ending) {
            w.handedOnce = true;
            w.work = std::move(work);
            w.changed.notify_all();
            return;
        }
    }
    QThreadPool::globalInstance()->start([work = std::move(work)]() mutable { runAll(work); });
}

void startup_worker::finish()
{
    worker().finish();
}

void startup_worker::afterFirstFrame()
{
#ifdef KELMO_FIRST_WINDOW_HEAP
    if (std::exchange(g_allocatorChanged, false)) {
        mallopt(M_MMAP_THRESHOLD, kUsualMmapThreshold);
        mallopt(M_TRIM_THRESHOLD, kUsualTrimThreshold);
    }
#endif
}
