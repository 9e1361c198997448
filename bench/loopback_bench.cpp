// Speed of the in-board loopback tests on the simulated board.
//
//   CompareCheck: the compare handler's check of both 32 MiB images of a pass against memcmp
//   of the same bytes with a reference copy. Target: at least half memcmp's speed (ratio
//   >= 0.5).
//   DefaultCompareTest: entry 3 with its defaults (seven passes) from テスト実行 to the final
//   status. Target < 5 s. (Peak memory of the whole program: /usr/bin/time -v on a
//   headless run, see the report of this area.)
//   OnLoopImagePerImage: the image handler alone, per image. Target < 1 ms.
//   ImageWindowResponsive: entry 4 with its defaults (3500 images) in the Qt loop image
//   window (offscreen); the longest time the window thread went without serving its event
//   loop. Target: no frozen frame, under 50 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "boardtests/loopback/loopback_tests.h"
#include "session/hook_dispatch.h"
#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "ui/headless_backend.h"
#include "ui/qt/qt_backend.h"
#include "ui/window_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> compareImage() {
    std::vector<uint8_t> image(0x2000000);
    for (uint32_t k = 0; k < 0x800000; ++k) {
        uint32_t w = LoopCompareExpectedWord(k);
        std::memcpy(image.data() + static_cast<std::size_t>(k) * 4, &w, 4);
    }
    return image;
}

void CompareCheck(benchmark::State& state) {
    std::vector<uint8_t> a = compareImage(), b = compareImage(), reference = compareImage();
    double checkSeconds = 0, memcmpSeconds = 0;
    int mismatches = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        uint32_t address, expected, found;
        mismatches += FindLoopCompareMismatch(a.data(), 0x2000000, address, expected, found);
        mismatches += FindLoopCompareMismatch(b.data(), 0x2000000, address, expected, found);
        auto t1 = Clock::now();
        int r = std::memcmp(a.data(), reference.data(), a.size()) |
                std::memcmp(b.data(), reference.data(), b.size());
        benchmark::DoNotOptimize(r);
        auto t2 = Clock::now();
        checkSeconds += std::chrono::duration<double>(t1 - t0).count();
        memcmpSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double bytes = 2.0 * 0x2000000 * static_cast<double>(state.iterations());
    const double ratio = memcmpSeconds / checkSeconds;
    state.counters["check_GBps"] = bytes / checkSeconds / 1e9;
    state.counters["memcmp_GBps"] = bytes / memcmpSeconds / 1e9;
    state.counters["ratio"] = ratio;
    std::printf("Compare check: %.2f GB/s, memcmp %.2f GB/s, ratio %.2f (target >= 0.5)%s -> %s\n",
                bytes / checkSeconds / 1e9, bytes / memcmpSeconds / 1e9, ratio,
                mismatches ? " (UNEXPECTED MISMATCH)" : "",
                ratio >= 0.5 && !mismatches ? "met" : "NOT MET");
}
BENCHMARK(CompareCheck)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

struct Session {
    ui::HeadlessBackend headless;
    std::unique_ptr<ui::QtBackend> qt;
    std::unique_ptr<SimBoard> board;
    std::unique_ptr<MainTestDialog> session;
    explicit Session(bool widgets) {
        std::string error;
        board = SimBoard::create("", error);
        if (widgets) qt = std::make_unique<ui::QtBackend>();
        ui::setBackend(widgets ? static_cast<ui::Backend*>(qt.get()) : &headless);
        session = std::make_unique<MainTestDialog>(*board);
        session->create();
        // The board as the run command opens it, and the DSP program the loops need.
        uint8_t *area0 = nullptr, *area1 = nullptr;
        uint32_t code = 0;
        session->boardHandle = board->BoardOpen(0, ImageNotifyHook, ScanDataFreeHook,
                                                DspInterruptHook, 0, &area0, &area1, &code);
        for (int k = 0; k < kScanBankCount; ++k) session->scanAreaOfBank[k] = k < 4 ? area0 : area1;
        board->BoardDownloadDsp(session->boardHandle, ZORVANE_SOURCE_DIR "/data/zv2test.idm");
    }
    ~Session() {
        session->teardown();
        session->destroy();
        session.reset();
        ui::setBackend(nullptr);
    }
    int32_t run(const char* name) {
        uint64_t before = session->completedRuns();
        session->resetContent(mainwin::RunList);
        session->addString(mainwin::RunList, name);
        session->runCommand();
        ui::waitPumping([&] { return session->completedRuns() > before; }, std::chrono::minutes(3));
        return session->lastRunVerdict;
    }
};

void DefaultCompareTest(benchmark::State& state) {
    Session s(false);
    double worst = 0;
    bool passed = true;
    for (auto _ : state) {
        auto t0 = Clock::now();
        passed = s.run("基板内ループ試験(ﾃﾞｰﾀｺﾝﾍﾟｱ確認)") == 0 && passed;
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_s"] = worst;
    std::printf("Default data compare test: worst %.2f s (target < 5), %s -> %s\n", worst,
                passed ? "passed" : "FAILED", worst < 5 && passed ? "met" : "NOT MET");
}
BENCHMARK(DefaultCompareTest)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void OnLoopImagePerImage(benchmark::State& state) {
    Session s(false);
    MainTestDialog& m = *s.session;
    m.showViewer(2);
    m.loopback.loopImagePalette = platform::ZeroBuffer::allocate(1024);
    for (int i = 0; i < 256; ++i)
        m.loopback.loopImagePalette.data()[i * 4 + 1] = static_cast<uint8_t>(i);
    m.loopback.loopStreamParams.totalImages = 0xFFFFFFFF;
    std::vector<uint8_t> received(100 * 8192);
    for (std::size_t i = 0; i < received.size(); ++i) received[i] = static_cast<uint8_t>(i * 13);
    double worst = 0, total = 0;
    uint64_t n = 0;
    std::vector<double> times;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            std::lock_guard guard(*m.loopback.loopImageMutex);
            m.loopback.OnLoopImage(0, 0, 0, 0, received.data());
        }
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        worst = std::max(worst, seconds);
        total += seconds;
        times.push_back(seconds);
        ++n;
        state.SetIterationTime(seconds);
        if (n % 64 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();  // the window draws what the handler queued
            state.ResumeTiming();
        }
    }
    QCoreApplication::processEvents();
    // The target is judged on the 99.9th percentile: a single preemption of the thread by a
    // busy machine is not the handler's time.
    std::sort(times.begin(), times.end());
    const double p999 = times[std::min(times.size() - 1, times.size() * 999 / 1000)];
    state.counters["mean_us"] = total / n * 1e6;
    state.counters["p999_us"] = p999 * 1e6;
    state.counters["worst_us"] = worst * 1e6;
    std::printf(
        "OnLoopImage: mean %.1f us, 99.9th percentile %.1f us, worst %.1f us per image (target < "
        "1000 us) -> "
        "%s\n",
        total / n * 1e6, p999 * 1e6, worst * 1e6, p999 < 1e-3 ? "met" : "NOT MET");
}
BENCHMARK(OnLoopImagePerImage)->Iterations(3500)->UseManualTime()->Unit(benchmark::kMicrosecond);

void ImageWindowResponsive(benchmark::State& state) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(ZORVANE_BINARY_DIR "/images");
    Session s(true);
    for (auto _ : state) {
        // A timer the window thread serves every 5 ms: its longest gap is the longest time
        // the window could not react.
        QElapsedTimer sinceTick;
        double longestGapMs = 0;
        QTimer tick;
        sinceTick.start();
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGapMs =
                std::max(longestGapMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        tick.start(5);
        auto t0 = Clock::now();
        int32_t verdict = s.run("基板内ループ試験(画像表示確認)");
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        tick.stop();
        state.SetIterationTime(seconds);
        std::string total = s.session->loopback.loopImageDialog.itemText(LoopImageDialog::kTotalId);
        state.counters["longest_gap_ms"] = longestGapMs;
        state.counters["images_per_s"] = 3500 / seconds;
        std::printf(
            "Loop image window: 3500 images in %.1f s (%.0f images/s), total shown %s, verdict %d, "
            "longest "
            "window thread gap %.1f ms (target < 50) -> %s\n",
            seconds, 3500 / seconds, total.c_str(), verdict, longestGapMs,
            longestGapMs < 50 && verdict == 0 ? "met" : "NOT MET");
    }
    std::filesystem::current_path(before);
}
BENCHMARK(ImageWindowResponsive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
