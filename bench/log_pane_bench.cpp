// The log pane of the visible main window while a worker appends 100 000 lines of about
// 60 characters, as a compare that reports every differing byte does. Reported:
//   append_ms     the worker's time for all appends (each returns with the text updated)
//   shown_ms      until the pane widget shows the whole text
//   max_stall_ms  the longest the window thread went without serving its event loop
//   repaints      paints of the pane during the flood (the window kept drawing)
// Target: shown_ms under 2000 with the window answering throughout.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "ui/qt/qt_backend.h"
#include "ui/window_thread.h"

namespace {

constexpr int kLines = 100000;

std::string lineFor(int i) {
    char text[96];
    std::snprintf(text, sizeof text, "Bank2 Offset=0x%08X W=0x5A R=0xA5 データ不一致です\r\n",
                  static_cast<unsigned>(i));
    return text;
}

class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void BM_LogPaneFlood_100kLines(benchmark::State& state) {
    std::string error;
    auto board = SimBoard::create("", error);
    ui::QtBackend backend;
    ui::setBackend(&backend);
    MainTestDialog dialog(*board);
    dialog.create();
    QWidget* window = ui::windowOf(dialog);
    window->show();
    auto* pane = dynamic_cast<QPlainTextEdit*>(ui::controlWidget(dialog, mainwin::LogPane));
    PaintCounter counter;
    pane->viewport()->installEventFilter(&counter);
    ui::waitPumping([] { return false; }, std::chrono::milliseconds(100));

    double appendMs = 0, shownMs = 0, maxStallMs = 0;
    int paints = 0;
    for (auto _ : state) {
        dialog.replaceLog("");
        ui::catchUpLogs(dialog);
        counter.paints = 0;
        std::atomic<bool> done{false};
        QElapsedTimer clock;
        clock.start();
        std::thread worker([&] {
            for (int i = 0; i < kLines; ++i) dialog.appendLog(lineFor(i));
            appendMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            done = true;
        });
        // The window thread's event loop: how long it ever goes between two turns.
        qint64 last = clock.nsecsElapsed();
        qint64 worst = 0;
        const int expectedBlocks = kLines + 1;
        while (!(done && pane->document()->blockCount() == expectedBlocks)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        worker.join();
        maxStallMs = static_cast<double>(worst) / 1e6;
        paints = counter.paints;
        state.SetIterationTime(shownMs / 1000.0);
    }
    state.counters["append_ms"] = appendMs;
    state.counters["shown_ms"] = shownMs;
    state.counters["max_stall_ms"] = maxStallMs;
    state.counters["repaints"] = paints;
    std::printf(
        "log pane: %d lines appended in %.0f ms, shown in %.0f ms, longest stall %.1f ms, %d "
        "repaints\n",
        kLines, appendMs, shownMs, maxStallMs, paints);
    dialog.teardown();
    dialog.destroy();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::setBackend(nullptr);
}
BENCHMARK(BM_LogPaneFlood_100kLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
