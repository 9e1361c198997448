// zorvane_wall_over_cpu RUNS COMMAND [ARG...]: how much longer a program takes than the work
// it does. Each round starts /bin/true (what any process start costs) and then COMMAND, both
// with their output thrown away, and takes COMMAND's wall time and its CPU time (user and
// system, of it and its threads, from the kernel's accounting). The figure is
//   wall / (CPU + /bin/true's wall)
// per round, printed as a median with its range, as are the three times.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Times {
    double wall = 0, cpu = 0;
    int status = -1;
};

Times runOnce(char** argv) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv);
        _exit(127);
    }
    Times t;
    rusage usage{};
    int status = 0;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval& v) { return double(v.tv_sec) + double(v.tv_usec) * 1e-6; };
    t.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return t;
}

struct Spread {
    double median, min, max;
};
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: zorvane_wall_over_cpu RUNS COMMAND [ARG...]\n");
        return 64;
    }
    const int runs = std::atoi(argv[1]);
    char* trueArgv[] = {const_cast<char*>("/bin/true"), nullptr};
    runOnce(trueArgv);  // warm the caches
    runOnce(argv + 2);
    std::vector<double> walls, cpus, starts, ratios;
    for (int i = 0; i < runs; ++i) {
        const Times empty = runOnce(trueArgv);
        const Times t = runOnce(argv + 2);
        if (t.status != 0) {
            std::fprintf(stderr, "the command ended with %d\n", t.status);
            return 1;
        }
        walls.push_back(t.wall * 1e3);
        cpus.push_back(t.cpu * 1e3);
        starts.push_back(empty.wall * 1e3);
        ratios.push_back(t.wall / (t.cpu + empty.wall));
    }
    auto line = [](const char* what, Spread s, const char* unit) {
        std::printf("  %-34s %8.2f %s (%.2f .. %.2f)\n", what, s.median, unit, s.min, s.max);
    };
    std::string command;
    for (int i = 2; i < argc; ++i) command += std::string(i > 2 ? " " : "") + argv[i];
    std::printf("%s, %d rounds, median (min .. max):\n", command.c_str(), runs);
    line("wall time", spread(walls), "ms");
    line("CPU time (user + system)", spread(cpus), "ms");
    line("/bin/true, wall time", spread(starts), "ms");
    const Spread r = spread(ratios);
    line("wall / (CPU + /bin/true)", r, "x");
    std::printf("ratio %.4f %.4f %.4f\n", r.median, r.min, r.max);
    return 0;
}
