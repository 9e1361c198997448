// Benchmarks of the memory tests.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScrollBar>
#include <chrono>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "boardtests/memory/frame_memory.h"
#include "boardtests/memory/hex_dump.h"
#include "boardtests/memory/target_memory.h"
#include "diagnosis/data_compare.h"
#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/text_view.h"
#include "ui/window_thread.h"

namespace {

std::vector<uint8_t> randomBytes(std::size_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 gen(12345);
    for (auto& b : v) b = static_cast<uint8_t>(gen());
    return v;
}

void BM_FormatHexDump_1MiB(benchmark::State& state) {
    const auto bytes = randomBytes(0x100000);
    for (auto _ : state) {
        std::string dump = FormatHexDump(bytes.data(), bytes.size(), 0);
        benchmark::DoNotOptimize(dump.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x100000);
}
BENCHMARK(BM_FormatHexDump_1MiB)->Unit(benchmark::kMillisecond);

// The rows alone, written into a buffer that stays allocated: what each path costs without
// the string's allocation (argument 0: the portable path, 1: SSE2, 2: the fastest the
// processor has, SSSE3 where it can).
void BM_HexDumpRows_1MiB(benchmark::State& state) {
    const auto bytes = randomBytes(0x100000);
    std::string out(hexdump::rowsSize(bytes.size()), '\0');
    const hexdump::Path paths[] = {hexdump::Path::Portable, hexdump::Path::Sse2,
                                   hexdump::Path::Vector};
    const hexdump::Path path = paths[state.range(0)];
    for (auto _ : state) {
        hexdump::formatRows(out.data(), bytes.data(), bytes.size(), 0, path);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x100000);
}
BENCHMARK(BM_HexDumpRows_1MiB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The compare over four banks on the simulated board must make 2688 pauses of 10 ms
// (26.88 s); what it adds beyond them is its overhead.
constexpr double kPauseSeconds = 2688 * 0.010;

void noPause(uint32_t) {}

struct CompareSession {
    std::string error;
    std::unique_ptr<SimBoard> board = SimBoard::create("", error);
    MainTestDialog session{*board};
    CompareSession() {
        uint8_t* a0 = nullptr;
        uint8_t* a1 = nullptr;
        uint32_t code = 0;
        session.session().attachBoard(
            board->BoardOpen(0, nullptr, nullptr, nullptr, 0, &a0, &a1, &code), nullptr, nullptr);
        session.session().memory().targetMemoryParams().bankSet = 0xF;
        session.session().memory().targetMemoryParams().fillByte = 0x55;
    }
    ~CompareSession() { board->BoardClose(session.session().boardHandle()); }
};

// The work alone, pauses skipped: the overhead the compare adds to its pauses.
void BM_CompareFourBanks_WorkBeyondPauses(benchmark::State& state) {
    CompareSession c;
    setComparePause(noPause);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int32_t rc = CompareFrameMemory(c.session.session(),
                                        c.session.session().memory().targetMemoryParams());
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0) state.SkipWithError("compare failed");
        state.counters["overhead_percent"] = 100.0 * seconds / kPauseSeconds;
        c.session.session().replaceLog("");
    }
    setComparePause(nullptr);
}
BENCHMARK(BM_CompareFourBanks_WorkBeyondPauses)->Unit(benchmark::kMillisecond)->Iterations(3);

// With the real pauses: the whole compare, including how far the sleeps overshoot.
void BM_CompareFourBanks_WithPauses(benchmark::State& state) {
    CompareSession c;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int32_t rc = CompareFrameMemory(c.session.session(),
                                        c.session.session().memory().targetMemoryParams());
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0) state.SkipWithError("compare failed");
        state.counters["beyond_pauses_percent"] = 100.0 * (seconds - kPauseSeconds) / kPauseSeconds;
    }
}
BENCHMARK(BM_CompareFourBanks_WithPauses)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Whether this process has opened a read result window already (then no opening is a first).
bool readResultOpened = false;

// The read result window on the Qt backend: open it, put a 1 MiB dump (65536 rows) into
// the dump edit as ShowReadResult does, and paint it once.
struct QtReadResult {
    ui::QtBackend backend;
    std::string error;
    std::unique_ptr<SimBoard> board = SimBoard::create("", error);
    MainTestDialog session{*board};
    ReadResultDialog& dialog = session.session().memory().readResultDialog();
    std::string dump;
    QtReadResult() {
        readResultOpened = true;
        ui::setBackend(&backend);
        const auto bytes = randomBytes(0x100000);
        dump = FormatHexDump(bytes.data(), bytes.size(), 0);
    }
    ~QtReadResult() {
        dialog.destroy();
        ui::setBackend(nullptr);
    }
    ui::TextView* view() {
        return dynamic_cast<ui::TextView*>(ui::controlWidget(dialog, readresult::Dump));
    }
    void showDump() {
        dialog.create();
        dialog.setItemText(readresult::Title, "フレームメモリ Bank0");
        dialog.setItemText(readresult::Dump, {});
        dialog.setItemText(readresult::Dump, dump);
        QApplication::processEvents();
        view()->viewport()->repaint();
    }
};

void BM_ReadResultWindow_Show1MiBDump(benchmark::State& state) {
    QtReadResult r;
    for (auto _ : state) {
        r.showDump();
        state.PauseTiming();
        // The header, 65536 rows and the empty line after the last line end.
        if (!r.view() || r.view()->rowCount() != 65538 || r.view()->paintedThrough() == 0) {
            state.SkipWithError("the dump edit does not hold the whole dump");
            break;
        }
        r.dialog.destroy();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadResultWindow_Show1MiBDump)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The read result window's first opening in this process, as the target memory test's
// first read gives it with the main window up: the 1 MiB dump formatted, the window created
// and shown with it, and its first paint. Only the first run in a process is a first opening, so
// bench/read_result_first_opening.sh starts the program once per figure.
void BM_ReadResultWindow_FirstOpening(benchmark::State& state) {
    const auto bytes = randomBytes(0x100000);
    for (auto _ : state) {
        if (readResultOpened) {
            state.SkipWithError(
                "a read result window was open before in this process; run this benchmark on "
                "its own (--benchmark_filter=FirstOpening)");
            break;
        }
        readResultOpened = true;
        ui::QtBackend backend;
        ui::setBackend(&backend);
        std::string error;
        auto board = SimBoard::create("", error);
        {
            MainTestDialog session{*board};
            // As in the program, the main window is up: the read result window is the
            // first of its kind, not the program's first window.
            session.create();
            ui::windowOf(session)->show();
            ui::waitPumping([] { return false; }, std::chrono::milliseconds(200));
            ReadResultDialog& dialog = session.session().memory().readResultDialog();
            QElapsedTimer clock;
            clock.start();
            std::string dump = FormatHexDump(bytes.data(), bytes.size(), 0);
            dialog.create();
            dialog.setItemText(readresult::Title, "フレームメモリ Bank0");
            dialog.takeItemText(readresult::Dump, std::move(dump));
            QWidget* window = ui::windowOf(dialog);
            auto* view = dynamic_cast<ui::TextView*>(ui::controlWidget(dialog, readresult::Dump));
            while (view && view->paintedThrough() == 0)
                QApplication::processEvents(QEventLoop::AllEvents, 1);
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            state.SetIterationTime(ms / 1000);
            state.counters["first_opening_ms"] = ms;
            std::printf("read result window, first opening with a 1 MiB dump (%s): %.2f ms\n",
                        QGuiApplication::platformName().toStdString().c_str(), ms);
            if (!view || !window || view->rowCount() != 65538)
                state.SkipWithError("the dump edit does not hold the whole dump");
            dialog.destroy();
            session.teardown();
            session.destroy();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::setBackend(nullptr);
    }
}
BENCHMARK(BM_ReadResultWindow_FirstOpening)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// One scroll step (a page, or a jump of the thumb) and its repaint, over the whole dump.
void BM_ReadResultWindow_ScrollStep(benchmark::State& state) {
    QtReadResult r;
    r.showDump();
    QScrollBar* bar = r.view()->verticalScrollBar();
    std::mt19937 gen(7);
    const bool jump = state.range(0) != 0;
    int value = 0;
    for (auto _ : state) {
        value = jump ? static_cast<int>(gen() % static_cast<unsigned>(bar->maximum() + 1))
                     : (value + bar->pageStep()) % (bar->maximum() + 1);
        bar->setValue(value);
        r.view()->viewport()->repaint();
    }
}
BENCHMARK(BM_ReadResultWindow_ScrollStep)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"jump"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

std::string scenarioFile(const std::string& text) {
    std::string path = "/tmp/zorvane_bench_scenario_" + std::to_string(getpid()) + ".ini";
    std::ofstream(path, std::ios::trunc) << text;
    return path;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// A four-bank compare where every byte differs (four dead banks), pauses skipped: its CPU
// time, and the share of it that the diagnosis's pass over the differing chunks takes.
void BM_CompareFourDeadBanks_DiagnosisShare(benchmark::State& state) {
    std::string error;
    auto board = SimBoard::create(scenarioFile("[board]\ndeadBank = 0,1,2,3\n"), error);
    MainTestDialog session{*board};
    uint8_t* a0 = nullptr;
    uint8_t* a1 = nullptr;
    uint32_t code = 0;
    session.session().attachBoard(
        board->BoardOpen(0, nullptr, nullptr, nullptr, 0, &a0, &a1, &code), nullptr, nullptr);
    session.session().memory().targetMemoryParams().bankSet = 0xF;
    setComparePause(noPause);
    std::vector<uint8_t> chunk(kTransferChunk, 0xFF);
    for (auto _ : state) {
        double start = threadSeconds();
        int32_t rc =
            CompareFrameMemory(session.session(), session.session().memory().targetMemoryParams());
        double compare = threadSeconds() - start;
        if (rc == 0) state.SkipWithError("the dead banks compared equal");
        start = threadSeconds();
        diagnosis::DataCompareTally tally;
        for (uint32_t c = 0; c < 4 * 32; ++c)
            tally.addConstantChunk(chunk.data(), chunk.size(), 0x55, (c % 32) * kTransferChunk,
                                   chunk.size());
        double diagnose = threadSeconds() - start;
        benchmark::DoNotOptimize(tally.mismatches);
        state.counters["compare_cpu_s"] = compare;
        state.counters["diagnosis_cpu_s"] = diagnose;
        state.counters["diagnosis_percent_of_compare"] = 100.0 * diagnose / (compare - diagnose);
        session.session().replaceLog("");
    }
    setComparePause(nullptr);
    board->BoardClose(session.session().boardHandle());
}
BENCHMARK(BM_CompareFourDeadBanks_DiagnosisShare)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
