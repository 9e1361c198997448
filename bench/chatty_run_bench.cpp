// A chatty run, 5000 passes of スキャンエラー情報表示 and レジスタアクセス (entries 15 and 16,
// six log lines a pass, 30 000 lines), on the simulated board, in the visible main window
// against the headless front end, like for like:
//   - both in this process, on this thread as the window thread, so neither pays a process
//     start or the other's exit;
//   - the same run list, count and record setting on both sides: argument 0 writes no run
//     record on either side, 1 writes one on both (each test's line synced to disk);
//   - each side timed from its session's start (window: created and shown; headless: the
//     front end called with its command line, its log going to /dev/null as
//     "zorvanetp --headless ... >/dev/null" would) until the run has ended, the log shown to
//     its last row and the session torn down;
//   - the sides taking turns, round by round, and every figure a median with its range.
// Goal: the window at most 1.3 times the headless time, with records and without.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/headless_run.h"
#include "quiet_stdout.h"
#include "record/run_record.h"
#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/text_view.h"

namespace {

constexpr const char* kPasses = "5000";
constexpr int kRounds = 5;

double headlessSeconds(bool records, const std::string& resultsDir) {
    std::vector<std::string> args = {"--headless", "--count", kPasses};
    if (records)
        args.insert(args.end(), {"--results", resultsDir});
    else
        args.push_back("--no-record");
    args.insert(args.end(), {"15", "16"});
    std::string error;
    auto cl = parseCommandLine(args, error);
    if (!cl) return -1;
    auto board = SimBoard::create("", error);
    QElapsedTimer clock;
    clock.start();
    int rc;
    {
        QuietStdout quiet;
        rc = runHeadless(*cl, *board, "/nonexistent/zorvanetp.ini");
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    return rc == 0 ? seconds : -1;
}

double windowSeconds(bool records, const std::string& resultsDir) {
    std::string error;
    auto board = SimBoard::create("", error);
    ui::QtBackend backend;
    ui::setBackend(&backend);
    record::RunRecorder recorder;
    recorder.resultsDirectory = resultsDir;
    double seconds = -1;
    QElapsedTimer clock;
    clock.start();
    {
        MainTestDialog dialog(*board);
        dialog.session().setConfigPath("/nonexistent/zorvanetp.ini");
        if (records) dialog.session().setRunObserver(&recorder);
        dialog.create();
        QWidget* window = ui::windowOf(dialog);
        window->show();
        while (!window->windowHandle() || !window->windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        auto* pane = dynamic_cast<ui::TextView*>(ui::controlWidget(dialog, mainwin::LogPane));
        dialog.addString(mainwin::RunList, dialog.itemString(mainwin::Catalogue, 15));
        dialog.addString(mainwin::RunList, dialog.itemString(mainwin::Catalogue, 16));
        dialog.userType(mainwin::RepeatCount, kPasses);

        const uint64_t before = dialog.session().completedRuns();
        dialog.userClick(mainwin::Run);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (dialog.session().completedRuns() == before) return;
            ui::catchUpLogs(dialog);
            if (pane && pane->paintedThrough() == pane->rowCount()) loop.quit();
        });
        poll.start(5);
        loop.exec();
        // Every pass ran, and the run ended as the headless one does.
        const bool ok = dialog.itemText(mainwin::PassCounter) == kPasses &&
                        dialog.itemText(mainwin::StatusBox) == "正常終了";
        dialog.teardown();
        dialog.destroy();
        dialog.session().setRunObserver(nullptr);
        seconds = ok ? static_cast<double>(clock.nsecsElapsed()) / 1e9 : -1;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::setBackend(nullptr);
    return seconds;
}

struct Spread {
    double median, min, max;
};
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

void BM_ChattyRun_WindowAgainstHeadless(benchmark::State& state) {
    const bool records = state.range(0) != 0;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zorvane_bench_chatty_" + std::to_string(getpid()));
    std::vector<double> headless, window, ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // Taking turns, so a change in the machine's load falls on both sides.
            std::filesystem::remove_all(dir);
            const double h = headlessSeconds(records, dir.string());
            std::filesystem::remove_all(dir);
            const double w = windowSeconds(records, dir.string());
            if (h < 0 || w < 0) {
                std::filesystem::remove_all(dir);
                state.SkipWithError("a run failed");
                return;
            }
            std::printf("chatty run, %s, round %d: headless %.2f s, window %.2f s\n",
                        records ? "records on both sides" : "no records", round + 1, h, w);
            headless.push_back(h);
            window.push_back(w);
            ratios.push_back(w / h);
        }
    }
    std::filesystem::remove_all(dir);
    const Spread hs = spread(headless), ws = spread(window), rs = spread(ratios);
    state.counters["headless_s"] = hs.median;
    state.counters["window_s"] = ws.median;
    state.counters["window_over_headless"] = rs.median;
    std::printf(
        "chatty run, %s passes of entries 15 and 16, %s, median (min .. max) of %zu rounds:\n"
        "  headless %.2f s (%.2f .. %.2f), window %.2f s (%.2f .. %.2f)\n"
        "  window / headless, round by round: %.2fx (%.2f .. %.2f); goal at most 1.3x: %s\n",
        kPasses, records ? "a run record on both sides" : "no run record on either side",
        ratios.size(), hs.median, hs.min, hs.max, ws.median, ws.min, ws.max, rs.median, rs.min,
        rs.max, rs.median <= 1.3 ? "met" : "NOT MET");
}
BENCHMARK(BM_ChattyRun_WindowAgainstHeadless)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"records"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
