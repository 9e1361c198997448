// The log pane of the visible main window while a worker appends lines of about 60
// characters, as a compare that reports every differing byte does, at 100 k to 2 M lines.
// Reported per size:
//   append_ms      the worker's time for all appends (each returns with the text stored)
//   shown_ms       from the first append until the pane has caught up with every line and
//                  painted the last row (the window follows the end)
//   max_stall_ms   the longest the window thread went between two turns of its event loop
//   bytes_per_line heap in use (malloc's count) after the flood, less before, per line
// Targets: 1 M lines shown under 1000 ms, stalls under 25 ms up to 2 M lines, under 150
// bytes per line, time and memory linear in the number of lines.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <thread>

#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/text_view.h"
#include "ui/window_thread.h"

namespace {

std::string lineFor(int i) {
    char text[96];
    std::snprintf(text, sizeof text, "Bank2 Offset=0x%08X W=0x5A R=0xA5 データ不一致です\r\n",
                  static_cast<unsigned>(i));
    return text;
}

std::size_t heapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_LogPaneFlood(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    std::string error;
    auto board = SimBoard::create("", error);
    ui::QtBackend backend;
    ui::setBackend(&backend);
    MainTestDialog dialog(*board);
    dialog.create();
    QWidget* window = ui::windowOf(dialog);
    window->show();
    auto* pane = dynamic_cast<ui::TextView*>(ui::controlWidget(dialog, mainwin::LogPane));
    if (!pane) {
        state.SkipWithError("the log pane is not a text view");
        return;
    }
    ui::waitPumping([] { return false; }, std::chrono::milliseconds(100));

    double appendMs = 0, shownMs = 0, maxStallMs = 0, bytesPerLine = 0;
    for (auto _ : state) {
        dialog.session().replaceLog("");
        ui::catchUpLogs(dialog);
        malloc_trim(0);
        const std::size_t heapBefore = heapInUse();
        std::atomic<bool> done{false};
        QElapsedTimer clock;
        clock.start();
        std::thread worker([&] {
            for (int i = 0; i < lines; ++i) dialog.session().appendLog(lineFor(i));
            appendMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            done = true;
        });
        // The window thread's event loop: how long it ever goes between two turns.
        qint64 last = clock.nsecsElapsed();
        qint64 worst = 0;
        const std::size_t rows = static_cast<std::size_t>(lines) + 1;  // and the empty last
        while (!(done && pane->rowCount() == rows && pane->paintedThrough() == rows)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        worker.join();
        maxStallMs = static_cast<double>(worst) / 1e6;
        bytesPerLine = static_cast<double>(heapInUse() - heapBefore) / lines;
        state.SetIterationTime(shownMs / 1000.0);
    }
    state.counters["append_ms"] = appendMs;
    state.counters["shown_ms"] = shownMs;
    state.counters["max_stall_ms"] = maxStallMs;
    state.counters["bytes_per_line"] = bytesPerLine;
    std::printf(
        "log pane: %7d lines appended in %5.0f ms, shown in %5.0f ms, longest stall %4.1f ms, "
        "%5.1f bytes per line\n",
        lines, appendMs, shownMs, maxStallMs, bytesPerLine);
    dialog.session().replaceLog("");
    dialog.teardown();
    dialog.destroy();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::setBackend(nullptr);
}
BENCHMARK(BM_LogPaneFlood)
    ->Arg(100000)
    ->Arg(400000)
    ->Arg(1000000)
    ->Arg(1600000)
    ->Arg(2000000)
    ->ArgNames({"lines"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
