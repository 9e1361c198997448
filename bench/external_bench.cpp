// Speed of the NTSC image window and of the external loop test on the simulated board.
//
//   NtscWindow: streams for a few seconds through the whole path (simulated board thread,
//   hook dispatch, NtscImageHandler, the window thread drawing into the image surface) and
//   reports frames shown per second, the latency from a frame's arrival to its drawing, and
//   the program's CPU use as a share of one core. Targets: >= 29 fps, latency < 1.5 frames
//   (50 ms), CPU < 30 %.
//   ExternalLoopTest: one run of entry 5 from テスト実行 to the final status. Target < 0.5 s.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "boardtests/memory/ntsc_area.h"
#include "diagnosis/converter_fit.h"
#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "ui/headless_backend.h"
#include "ui/qt/qt_backend.h"
#include "ui/window_thread.h"

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Serves the window thread for ms as the program does: with a real event loop under the Qt
// widgets, through the headless backend's own queue without them (a Qt event loop alone would
// leave the worker's calls unanswered).
void serve(int ms, bool widgets) {
    if (!widgets) {
        ui::waitPumping([] { return false; }, std::chrono::milliseconds(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Session {
    ui::HeadlessBackend backend;
    std::unique_ptr<ui::QtBackend> qt;
    std::unique_ptr<SimBoard> board;
    std::unique_ptr<MainTestDialog> session;
    explicit Session(bool widgets = false) {
        std::string error;
        board = SimBoard::create("", error);
        if (widgets) qt = std::make_unique<ui::QtBackend>();
        ui::setBackend(widgets ? static_cast<ui::Backend*>(qt.get()) : &backend);
        session = std::make_unique<MainTestDialog>(*board);
        session->create();
    }
    ~Session() {
        session->teardown();
        session->destroy();
        session.reset();
        ui::setBackend(nullptr);
    }
    void start(const char* name) {
        session->resetContent(mainwin::RunList);
        session->addString(mainwin::RunList, name);
        session->runCommand();
    }
    void waitForRuns(uint64_t n) {
        ui::waitPumping([&] { return session->session().completedRuns() >= n; },
                        std::chrono::seconds(30));
    }
};

// range(0): milliseconds measured; range(1): 1 for the Qt widgets (on the platform the
// program runs on: offscreen, or xcb with a DISPLAY), 0 headless.
void NtscWindow(benchmark::State& state) {
    const bool widgets = state.range(1) == 1;
    Session s(widgets);
    for (auto _ : state) {
        s.start("NTSC入力データ転送確認");
        serve(500, widgets);  // warm up: the ten queued requests drain, the stream settles
        NtscImageDialog& window = s.session->session().ntsc().ntscImageDialog();
        auto before = window.showStats();
        double cpu0 = cpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        serve(static_cast<int>(state.range(0)), widgets);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double cpu = cpuSeconds() - cpu0;
        auto after = window.showStats();
        window.userClick(ntscwin::EndButton);
        s.waitForRuns(1);

        // With widgets a frame is on screen when a paint shows it; headless when it is drawn.
        double shown = widgets ? static_cast<double>(after.framesPainted - before.framesPainted)
                               : static_cast<double>(after.framesShown - before.framesShown);
        double fps = shown / wall;
        double meanLatency = shown > 0
                                 ? (widgets ? after.totalPaintLatencyMs - before.totalPaintLatencyMs
                                            : after.totalLatencyMs - before.totalLatencyMs) /
                                       shown
                                 : 0;
        if (widgets) after.maxLatencyMs = after.maxPaintLatencyMs;
        double frameMs = 1001.0 / 30.0;
        state.SetIterationTime(wall);
        state.counters["fps"] = fps;
        state.counters["latency_ms_mean"] = meanLatency;
        state.counters["latency_ms_max"] = after.maxLatencyMs;
        state.counters["latency_frames_max"] = after.maxLatencyMs / frameMs;
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        std::printf(
            "NTSC window (%s): %.2f frames/s shown (target >= 29), latency mean %.2f ms max %.2f ms = %.2f frames "
            "(target < 1.5), CPU %.1f %% of one core (target < 30) -> %s\n",
            widgets ? ("Qt widgets, " + QGuiApplication::platformName().toStdString()).c_str()
                    : "headless",
            fps, meanLatency, after.maxLatencyMs, after.maxLatencyMs / frameMs, 100.0 * cpu / wall,
            fps >= 29 && after.maxLatencyMs / frameMs < 1.5 && 100.0 * cpu / wall < 30 ? "met"
                                                                                       : "NOT MET");
    }
}
BENCHMARK(NtscWindow)
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void ExternalLoopRun(benchmark::State& state) {
    Session s;
    // The first run opens the board; then the DSP program goes in.
    s.start("スキャンエラー情報表示");
    s.waitForRuns(1);
    s.board->BoardDownloadDsp(s.session->session().boardHandle(),
                              ZORVANE_SOURCE_DIR "/data/zv2test.idm");
    uint64_t runs = 1;
    double worst = 0;
    bool allPassed = true;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        s.start("基板外ループ試験(D/A, A/D部確認)");
        s.waitForRuns(++runs);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, seconds);
        allPassed = allPassed && s.session->session().lastRunVerdict() == 0;
        state.SetIterationTime(seconds);
    }
    state.counters["worst_s"] = worst;
    std::printf("External loop test: worst %.3f s from start to end (target < 0.5), %s -> %s\n",
                worst, allPassed ? "all passed" : "SOME FAILED",
                worst < 0.5 && allPassed ? "met" : "NOT MET");
}
BENCHMARK(ExternalLoopRun)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The external loop's diagnosis: both converters' fits of a received line (budget 1 ms).
void BM_ExternalLoopDiagnosis(benchmark::State& state) {
    uint8_t ad1[512], ad2[512];
    for (int i = 0; i < 512; ++i) {
        ad1[i] = static_cast<uint8_t>(i * 160 / 512 + (i % 3 == 0));
        ad2[i] = static_cast<uint8_t>(i * 158 / 512 + 1);
    }
    for (auto _ : state) {
        auto f1 = diagnosis::fitConverter(1, ad1, 512, 12);
        auto f2 = diagnosis::fitConverter(2, ad2, 512, 12);
        benchmark::DoNotOptimize(f1.gain + f2.gain);
    }
}
BENCHMARK(BM_ExternalLoopDiagnosis)->Unit(benchmark::kMicrosecond);

}  // namespace
