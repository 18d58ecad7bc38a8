// Compares the client's start-up with an empty Qt Widgets window's: both programs run in turn
// (with the text window below, in an order that turns each round), each ending right after its
// first frame. The start-up is the time from before
// the program is started to the end of its first frame (the program writes that moment to a
// pipe); the whole run adds the process's end (the system tearing it down). Peak resident memory
// and CPU time come from wait4. Prints min / median / max of each figure and the median of the ratios
// client / empty taken pair by pair, so a drift of the machine's speed hits both sides alike.
//   kelmo_startup_benchmark [-n RUNS=20] [--warmup N=2]
// The window system is the one QT_QPA_PLATFORM names (offscreen when unset). Both programs get
// a fresh, empty home folder, so the client starts as on a new account and touches no real store.
// A third program, the empty window with one line of text, runs in each round too and is
// printed below as a floor: what any window that shows text costs.
// A program that ends before it has drawn its first frame (a window system that refused it, a
// crash) is said with its exit status or signal and the end of its error output, and that run
// is tried again (three attempts in all); a failure after the frame, or the third, ends it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Run {
    double frame = 0; // seconds, to the end of the first frame
    double wall = 0;  // seconds, to the end of the process
    double cpu = 0;  // user + sys seconds
    double peakMiB = 0;
};

double seconds(const timespec& ts)
{
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return seconds(ts);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string ownFolder(const char* argv0)
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
        buffer[n] = '\0';
        return folderOf(buffer);
    }
    return folderOf(argv0);
}

// How one run of a program ended, when it gave no figures.
struct Failure {
    std::string why;    // what went wrong, in one line
    std::string output; // the tail of the program's error output
    bool retry = false; // it did not draw (the window system refused it, or it died first): try again
};

// The last `limit` bytes of the file `path` (the child's error output), or "" when empty.
std::string tailOf(const std::string& path, size_t limit = 2000)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            text.append(buffer, n);
            if (text.size() > 4 * limit)
                text.erase(0, text.size() - limit);
        }
        std::fclose(f);
    }
    if (text.size() > limit)
        text.erase(0, text.size() - limit);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string describeStatus(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = strsignal(WTERMSIG(status));
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + (name ? name : "?") + ")";
    }
    return "status " + std::to_string(status);
}

// Runs one program to its end; a run that takes longer than the bound is killed and fails.
// The program's error output goes to `errorFile`, read back only when the run fails.
bool runOnce(const std::string& program, const std::string& home, const std::string& errorFile, Run& run, Failure& failure)
{
    int frame[2];
    if (pipe2(frame, O_CLOEXEC) != 0) {
        failure = {std::string("pipe: ") + std::strerror(errno), {}, false};
        return false;
    }
    const int errors = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const double start = now();
    const pid_t pid = fork();
    if (pid < 0) {
        failure = {std::string("fork: ") + std::strerror(errno), {}, false};
        close(frame[0]);
        close(frame[1]);
        if (errors >= 0)
            close(errors);
        return false;
    }
    if (pid == 0) {
        close(frame[0]);
        const int writeEnd = dup(frame[1]); // without close-on-exec
        setenv("KELMO_FIRST_FRAME_FD", std::to_string(writeEnd).c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        if (!getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(errors >= 0 ? errors : null, STDERR_FILENO);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "cannot start: %s\n", std::strerror(errno));
        _exit(127);
    }
    close(frame[1]);
    if (errors >= 0)
        close(errors);
    int status = 0;
    rusage usage{};
    const double bound = start + 60.0;
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            failure = {std::string("wait4: ") + std::strerror(errno), {}, false};
            close(frame[0]);
            return false;
        }
        if (now() > bound) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            close(frame[0]);
            failure = {"no first frame within 60 s", tailOf(errorFile), true};
            return false;
        }
        usleep(200);
    }
    run.wall = now() - start;
    timespec framed{};
    const bool told = read(frame[0], &framed, sizeof framed) == ssize_t(sizeof framed);
    close(frame[0]);
    if (!told) {
        // It ended before its first frame was drawn: the window system refused it or it died.
        failure = {"ended with " + describeStatus(status) + " before the end of its first frame", tailOf(errorFile), true};
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = {"drew its first frame, then ended with " + describeStatus(status), tailOf(errorFile), false};
        return false;
    }
    run.frame = seconds(framed) - start;
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return true;
}

// A run that did not draw is tried again, up to kAttempts in all; each failure is said with the
// program's status and error output, and the last one ends the benchmark.
constexpr int kAttempts = 3;

bool runMeasured(const std::string& program, const std::string& home, Run& run, int& retried)
{
    // Beside the home folder, not in it: the programs find their home empty.
    const std::string errorFile = home + ".stderr";
    for (int attempt = 1;; ++attempt) {
        Failure failure;
        if (runOnce(program, home, errorFile, run, failure))
            return true;
        const bool again = failure.retry && attempt < kAttempts;
        std::fprintf(stderr, "%s: %s%s\n", program.c_str(), failure.why.c_str(),
                     again ? "; trying again" : attempt > 1 ? " (the last of the attempts)" : "");
        if (!failure.output.empty())
            std::fprintf(stderr, "  its error output:\n%s\n", failure.output.c_str());
        else
            std::fprintf(stderr, "  its error output was empty\n");
        if (!again)
            return false;
        ++retried;
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void printRow(const char* what, const std::vector<double>& values, const char* unit, int decimals)
{
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    std::printf("  %-26s %10.*f %10.*f %10.*f  %s\n", what, decimals, *lo, decimals, median(values), decimals, *hi, unit);
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 20;
    int warmup = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-n" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--warmup" && i + 1 < argc)
            warmup = std::max(0, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [-n RUNS] [--warmup N]\n", argv[0]);
            return 2;
        }
    }

    const std::string folder = ownFolder(argv[0]);
    const std::string client = folder + "/kelmo_startup_client";
    const std::string empty = folder + "/kelmo_startup_empty";
    const std::string text = folder + "/kelmo_startup_text";
    char homeTemplate[] = "/tmp/kelmo-startup-XXXXXX";
    if (!mkdtemp(homeTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string home = homeTemplate;

    // The figures of one program, and of its runs against the empty window's, pair by pair.
    struct Series {
        std::vector<double> frame, wall, cpu, mem;          // ms, ms, ms, MiB
        std::vector<double> frameRatio, wallRatio, memRatio; // against the empty window
        void add(const Run& run, const Run& empty)
        {
            frame.push_back(run.frame * 1000);
            wall.push_back(run.wall * 1000);
            cpu.push_back(run.cpu * 1000);
            mem.push_back(run.peakMiB);
            frameRatio.push_back(run.frame / empty.frame);
            wallRatio.push_back(run.wall / empty.wall);
            memRatio.push_back(run.peakMiB / empty.peakMiB);
        }
    };
    Series clientRuns, emptyRuns, textRuns;
    bool ok = true;
    int retried = 0;
    for (int i = 0; i < warmup + runs && ok; ++i) {
        // The order turns from round to round: a program started right after another runs
        // while the system still clears up after that one.
        Run a, b, c;
        const std::pair<const std::string*, Run*> turn[3] = {{&client, &a}, {&empty, &b}, {&text, &c}};
        for (int k = 0; k < 3 && ok; ++k) {
            const auto& [program, run] = turn[(i + k) % 3];
            ok = runMeasured(*program, home, *run, retried);
        }
        if (!ok || i < warmup)
            continue;
        clientRuns.add(a, b);
        emptyRuns.add(b, b);
        textRuns.add(c, b);
    }
    std::string clean = "rm -rf '" + home + "' '" + home + ".stderr'";
    if (std::system(clean.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", home.c_str());
    if (!ok)
        return 1;

    const char* platform = getenv("QT_QPA_PLATFORM");
    std::printf("start-up, %d paired runs after %d warm-up, platform %s\n", runs, warmup, platform ? platform : "offscreen");
    if (retried > 0)
        std::printf("  (%d run(s) that did not draw were tried again; see the error output above)\n", retried);
    std::printf("  %-26s %10s %10s %10s\n", "", "min", "median", "max");
    const auto compare = [](const char* title, const std::vector<double>& client, const std::vector<double>& empty,
                              const std::vector<double>& ratio) {
        std::printf("%s\n", title);
        printRow("client", client, "ms", 1);
        printRow("empty window", empty, "ms", 1);
        printRow("client/empty", ratio, "x", 3);
    };
    compare("to the end of the first frame", clientRuns.frame, emptyRuns.frame, clientRuns.frameRatio);
    compare("whole run (with the process's end)", clientRuns.wall, emptyRuns.wall, clientRuns.wallRatio);
    printRow("client cpu", clientRuns.cpu, "ms", 1);
    printRow("empty window cpu", emptyRuns.cpu, "ms", 1);
    printRow("client peak memory", clientRuns.mem, "MiB", 1);
    printRow("empty window peak memory", emptyRuns.mem, "MiB", 1);
    printRow("memory client/empty", clientRuns.memRatio, "x", 3);
    std::printf("floor: the empty window with one line of text\n");
    printRow("text window, first frame", textRuns.frame, "ms", 1);
    printRow("text/empty, first frame", textRuns.frameRatio, "x", 3);
    printRow("text/empty, whole run", textRuns.wallRatio, "x", 3);
    printRow("text window peak memory", textRuns.mem, "MiB", 1);
    printRow("memory text/empty", textRuns.memRatio, "x", 3);
    return 0;
}
