// Compares the client's start-up with an empty Qt Widgets window's: both programs run in turn
// (A B A B ...), each from process start to the end of its first frame, and the figures of each
// run come from the operating system (wall time around the child, its peak resident memory and
// CPU time from wait4). Prints min / median / max of each figure and the median of the ratios
// client / empty taken pair by pair, so a drift of the machine's speed hits both sides alike.
//   kelmo_startup_benchmark [-n RUNS=20] [--warmup N=2]
// The window system is the one QT_QPA_PLATFORM names (offscreen when unset). Both programs get
// a fresh, empty home folder, so the client starts as on a new account and touches no real store.
// A third program, the empty window with one line of text, runs in each round too and is
// printed below as a floor: what any window that shows text costs.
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
#include <vector>

namespace {

struct Run {
    double wall = 0; // seconds
    double cpu = 0;  // user + sys seconds
    double peakMiB = 0;
};

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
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

// Runs one program to its end; a run that takes longer than the bound is killed and fails.
bool runOnce(const std::string& program, const std::string& home, Run& run)
{
    const double start = now();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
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
            dup2(null, STDERR_FILENO);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    const double bound = start + 60.0;
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return false;
        if (now() > bound) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            std::fprintf(stderr, "%s: no first frame within 60 s\n", program.c_str());
            return false;
        }
        usleep(200);
    }
    run.wall = now() - start;
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: ended with status %d\n", program.c_str(), status);
        return false;
    }
    return true;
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
    std::printf("  %-22s %10.*f %10.*f %10.*f  %s\n", what, decimals, *lo, decimals, median(values), decimals, *hi, unit);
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

    std::vector<double> clientWall, emptyWall, wallRatio, clientMem, emptyMem, memRatio, clientCpu, emptyCpu;
    std::vector<double> textWall, textWallRatio, textCpu, textMem, textMemRatio;
    bool ok = true;
    for (int i = 0; i < warmup + runs && ok; ++i) {
        Run a, b, c;
        ok = runOnce(client, home, a) && runOnce(empty, home, b) && runOnce(text, home, c);
        if (!ok || i < warmup)
            continue;
        clientWall.push_back(a.wall * 1000);
        emptyWall.push_back(b.wall * 1000);
        wallRatio.push_back(a.wall / b.wall);
        clientCpu.push_back(a.cpu * 1000);
        emptyCpu.push_back(b.cpu * 1000);
        clientMem.push_back(a.peakMiB);
        emptyMem.push_back(b.peakMiB);
        memRatio.push_back(a.peakMiB / b.peakMiB);
        textWall.push_back(c.wall * 1000);
        textWallRatio.push_back(c.wall / b.wall);
        textCpu.push_back(c.cpu * 1000);
        textMem.push_back(c.peakMiB);
        textMemRatio.push_back(c.peakMiB / b.peakMiB);
    }
    std::string clean = "rm -rf '" + home + "'";
    if (std::system(clean.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", home.c_str());
    if (!ok)
        return 1;

    const char* platform = getenv("QT_QPA_PLATFORM");
    std::printf("start-up to the first frame, %d paired runs after %d warm-up, platform %s\n", runs, warmup,
                platform ? platform : "offscreen");
    std::printf("  %-22s %10s %10s %10s\n", "", "min", "median", "max");
    printRow("client wall", clientWall, "ms", 1);
    printRow("empty window wall", emptyWall, "ms", 1);
    printRow("wall client/empty", wallRatio, "x", 3);
    printRow("client cpu", clientCpu, "ms", 1);
    printRow("empty window cpu", emptyCpu, "ms", 1);
    printRow("client peak memory", clientMem, "MiB", 1);
    printRow("empty window peak memory", emptyMem, "MiB", 1);
    printRow("memory client/empty", memRatio, "x", 3);
    std::printf("floor: the empty window with one line of text\n");
    printRow("text window wall", textWall, "ms", 1);
    printRow("wall text/empty", textWallRatio, "x", 3);
    printRow("text window cpu", textCpu, "ms", 1);
    printRow("text window peak memory", textMem, "MiB", 1);
    printRow("memory text/empty", textMemRatio, "x", 3);
    return 0;
}
