// Speed of the in-board loopback tests on the simulated board.
//
//   CompareCheck: the compare handler's check of both 32 MiB images of a pass against a plain
//   read of the same bytes by one core (AVX2 loads where the processor has them), in turns.
//   Target: at least 0.9 of the read. memcmp with a reference copy is printed beside them.
//   DefaultCompareTest: entry 3 with its defaults (seven passes) from テスト実行 to the final
//   status. Target < 5 s. (Peak memory of the whole program: /usr/bin/time -v on a
//   headless run, see the report of this area.)
//   OnLoopImagePerImage: the image handler alone, per image. Target < 1 ms.
//   ImageWindowResponsive: entry 4 with its defaults (3500 images) in the Qt loop image
//   window (offscreen); the longest time the window thread went without serving its event
//   loop. Target: no frozen frame, under 50 ms.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "boardtests/loopback/loop_compare_scan.h"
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

// The plain read of one core: every 32-byte word of the buffer loaded and folded into four
// accumulators, nothing compared. With AVX2 where the processor has it (the widest load the
// compare uses), else with SSE2.
__attribute__((target("avx2"))) uint64_t readAllAvx2(const uint8_t* p, std::size_t n) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    for (std::size_t i = 0; i + 128 <= n; i += 128) {
        const auto* v = reinterpret_cast<const __m256i*>(p + i);
        a0 = _mm256_or_si256(a0, _mm256_loadu_si256(v));
        a1 = _mm256_or_si256(a1, _mm256_loadu_si256(v + 1));
        a2 = _mm256_or_si256(a2, _mm256_loadu_si256(v + 2));
        a3 = _mm256_or_si256(a3, _mm256_loadu_si256(v + 3));
    }
    const __m256i a = _mm256_or_si256(_mm256_or_si256(a0, a1), _mm256_or_si256(a2, a3));
    return static_cast<uint64_t>(_mm256_extract_epi64(a, 0) | _mm256_extract_epi64(a, 3));
}

uint64_t readAllSse2(const uint8_t* p, std::size_t n) {
    __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
    for (std::size_t i = 0; i + 64 <= n; i += 64) {
        const auto* v = reinterpret_cast<const __m128i*>(p + i);
        a0 = _mm_or_si128(a0, _mm_loadu_si128(v));
        a1 = _mm_or_si128(a1, _mm_loadu_si128(v + 1));
        a2 = _mm_or_si128(a2, _mm_loadu_si128(v + 2));
        a3 = _mm_or_si128(a3, _mm_loadu_si128(v + 3));
    }
    return static_cast<uint64_t>(
        _mm_cvtsi128_si64(_mm_or_si128(_mm_or_si128(a0, a1), _mm_or_si128(a2, a3))));
}

uint64_t readAll(const uint8_t* p, std::size_t n) {
    return loopscan::hasAvx2() ? readAllAvx2(p, n) : readAllSse2(p, n);
}

// The check of both images of a pass, the plain read of the same two images and memcmp of
// each with a reference copy, taking turns. Target: the check at 0.9 of the plain read.
void CompareCheck(benchmark::State& state) {
    std::vector<uint8_t> a = compareImage(), b = compareImage(), reference = compareImage();
    std::vector<double> check, read;
    double memcmpSeconds = 0;
    int mismatches = 0;
    // Each timed pass follows a memcmp of the same images, so the check and the read start
    // from the same state of the caches.
    auto compareWithReference = [&] {
        auto t0 = Clock::now();
        int r = std::memcmp(a.data(), reference.data(), a.size()) |
                std::memcmp(b.data(), reference.data(), b.size());
        benchmark::DoNotOptimize(r);
        memcmpSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        compareWithReference();
        auto t0 = Clock::now();
        uint32_t address, expected, found;
        mismatches += FindLoopCompareMismatch(a.data(), 0x2000000, address, expected, found);
        mismatches += FindLoopCompareMismatch(b.data(), 0x2000000, address, expected, found);
        auto t1 = Clock::now();
        compareWithReference();
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(readAll(a.data(), a.size()) | readAll(b.data(), b.size()));
        auto t3 = Clock::now();
        check.push_back(std::chrono::duration<double>(t1 - t0).count());
        read.push_back(std::chrono::duration<double>(t3 - t2).count());
        state.SetIterationTime(check.back());
    }
    const double bytes = 2.0 * 0x2000000;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < check.size(); ++i) ratios.push_back(read[i] / check[i]);
    auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::array<double, 3>{v[v.size() / 2], v.front(), v.back()};
    };
    auto speeds = [&](const std::vector<double>& seconds) {
        std::vector<double> v;
        for (double s : seconds) v.push_back(bytes / s / 1e9);
        return spread(v);
    };
    const auto c = speeds(check), rd = speeds(read), q = spread(ratios);
    state.counters["check_GBps"] = c[0];
    state.counters["read_GBps"] = rd[0];
    state.counters["ratio"] = q[0];
    std::printf(
        "Compare check (%s): %.2f GB/s (%.2f .. %.2f), plain read %.2f GB/s (%.2f .. %.2f), "
        "memcmp %.2f GB/s\n  check / read, turn by turn: %.3f (%.3f .. %.3f) (target >= 0.9)%s "
        "-> %s\n",
        loopscan::hasAvx2() ? "AVX2" : "SSE2", c[0], c[1], c[2], rd[0], rd[1], rd[2],
        bytes * 2.0 * static_cast<double>(check.size()) / memcmpSeconds / 1e9, q[0], q[1], q[2],
        mismatches ? " (UNEXPECTED MISMATCH)" : "", q[0] >= 0.9 && !mismatches ? "met" : "NOT MET");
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
        session->session().attachBoard(board->BoardOpen(0, ImageNotifyHook, ScanDataFreeHook,
                                                        DspInterruptHook, 0, &area0, &area1, &code),
                                       area0, area1);
        board->BoardDownloadDsp(session->session().boardHandle(),
                                ZORVANE_SOURCE_DIR "/data/zv2test.idm");
    }
    ~Session() {
        session->teardown();
        session->destroy();
        session.reset();
        ui::setBackend(nullptr);
    }
    int32_t run(const char* name) {
        uint64_t before = session->session().completedRuns();
        session->resetContent(mainwin::RunList);
        session->addString(mainwin::RunList, name);
        session->runCommand();
        ui::waitPumping([&] { return session->session().completedRuns() > before; },
                        std::chrono::minutes(3));
        return session->session().lastRunVerdict();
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
    m.session().showViewer(2);
    m.session().loopback().loopImagePalette() = platform::ZeroBuffer::allocate(1024);
    for (int i = 0; i < 256; ++i)
        m.session().loopback().loopImagePalette().data()[i * 4 + 1] = static_cast<uint8_t>(i);
    m.session().loopback().loopStreamParams().totalImages = 0xFFFFFFFF;
    std::vector<uint8_t> received(100 * 8192);
    for (std::size_t i = 0; i < received.size(); ++i) received[i] = static_cast<uint8_t>(i * 13);
    double worst = 0, total = 0;
    uint64_t n = 0;
    std::vector<double> times;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            std::lock_guard guard(*m.session().loopback().loopImageMutex());
            m.session().loopback().OnLoopImage(0, 0, 0, 0, received.data());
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
        std::string total =
            s.session->session().loopback().loopImageDialog().itemText(LoopImageDialog::kTotalId);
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
