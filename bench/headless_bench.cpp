// The headless program's window thread while a run goes on. The calling thread is the window
// thread, as in the program; the run is the four-bank target memory compare (about 28 s of
// pauses on the simulated board), during which the window thread only waits for the worker
// and serves its calls. Its CPU time is read from the thread's own clock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "app/command_line.h"
#include "app/headless_run.h"
#include "quiet_stdout.h"
#include "sim/sim_board.h"
#include "ui/window_thread.h"

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_HeadlessCompareFourBanks_WindowThreadCpu(benchmark::State& state) {
    const std::string params = "/tmp/zorvane_bench_compare_params.ini";
    std::ofstream(params) << "[TargetMemoryParams]\nbankSet = 0xF\nfillByte = 0x55\nmode = 3\n";
    std::string error;
    auto cl = parseCommandLine({"--headless", "--params", params, "1"}, error);
    if (!cl) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        auto board = SimBoard::create("", error);
        int rc;
        const double cpu0 = threadCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        {
            QuietStdout quiet;
            rc = runHeadless(*cl, *board, "/nonexistent/zorvanetp.ini");
        }
        const double cpu = threadCpuSeconds() - cpu0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        if (rc != 0) state.SkipWithError("the compare did not pass");
        state.counters["run_s"] = wall;
        state.counters["window_thread_cpu_s"] = cpu;
        state.counters["window_thread_cpu_per_run_s"] = cpu / wall;
    }
    std::remove(params.c_str());
}
BENCHMARK(BM_HeadlessCompareFourBanks_WindowThreadCpu)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    ui::setWindowThreadToCurrent();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
