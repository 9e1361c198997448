// A chatty run, 5000 passes of スキャンエラー情報表示 and レジスタアクセス (entries 15 and 16,
// six log lines a pass, 30 000 lines), run headless by the built program and in the visible
// main window on the simulated board, the two sides alternating. Each side's wall time is
// from the start of the run to its end: headless, the whole program started with
//   zorvanetp --headless --count 5000 15 16 >/dev/null
// in the window, テスト実行 pressed on the main window with the same run list and count,
// until the run has ended and the log pane has caught up, the window's event loop running
// as in the program. Target: the window within 1.3 times the headless time.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/text_view.h"

namespace {

constexpr const char* kPasses = "5000";

double headlessSeconds() {
    const std::string command = std::string(ZORVANETP_PROGRAM) + " --headless --count " + kPasses +
                                " 15 16 >/dev/null 2>&1";
    QElapsedTimer clock;
    clock.start();
    const int rc = std::system(command.c_str());
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    return rc == 0 ? seconds : -1;
}

double windowSeconds() {
    std::string error;
    auto board = SimBoard::create("", error);
    ui::QtBackend backend;
    ui::setBackend(&backend);
    double seconds = -1;
    {
        MainTestDialog dialog(*board);
        dialog.create();
        ui::windowOf(dialog)->show();
        auto* pane = dynamic_cast<ui::TextView*>(ui::controlWidget(dialog, mainwin::LogPane));
        dialog.addString(mainwin::RunList, dialog.itemString(mainwin::Catalogue, 15));
        dialog.addString(mainwin::RunList, dialog.itemString(mainwin::Catalogue, 16));
        dialog.userType(mainwin::RepeatCount, kPasses);
        QEventLoop settle;
        QTimer::singleShot(100, &settle, &QEventLoop::quit);
        settle.exec();

        QElapsedTimer clock;
        clock.start();
        const uint64_t before = dialog.completedRuns();
        dialog.userClick(mainwin::Run);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (dialog.completedRuns() == before) return;
            ui::catchUpLogs(dialog);
            if (pane && pane->paintedThrough() == pane->rowCount()) loop.quit();
        });
        poll.start(5);
        loop.exec();
        seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        // Every pass ran, and the run ended as the headless one does.
        if (dialog.itemText(mainwin::PassCounter) != kPasses ||
            dialog.itemText(mainwin::StatusBox) != "正常終了")
            seconds = -1;
        dialog.teardown();
        dialog.destroy();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::setBackend(nullptr);
    return seconds;
}

void BM_ChattyRun_WindowAgainstHeadless(benchmark::State& state) {
    double headless = 0, window = 0;
    int rounds = 0;
    for (auto _ : state) {
        // Alternating, so a change in the machine's load falls on both sides.
        const double h = headlessSeconds();
        const double w = windowSeconds();
        if (h < 0 || w < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        std::printf("chatty run, round %d: headless %.2f s, window %.2f s\n", rounds + 1, h, w);
        headless += h;
        window += w;
        ++rounds;
    }
    state.counters["headless_s"] = headless / rounds;
    state.counters["window_s"] = window / rounds;
    state.counters["window_over_headless"] = window / headless;
    std::printf(
        "chatty run: %s passes of entries 15 and 16, window %.2f s against headless %.2f "
        "s: %.2fx (target under 1.3x)\n",
        kPasses, window / rounds, headless / rounds, window / headless);
}
BENCHMARK(BM_ChattyRun_WindowAgainstHeadless)
    ->Unit(benchmark::kSecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
