#include "session/test_runner.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "boardlib/result_codes.h"
#include "diagnosis/measurement.h"
#include "platform/json.h"
#include "platform/numeric_edit.h"
#include "platform/timing.h"
#include "session/catalogue.h"
#include "session/main_test_dialog.h"
#include "session/run_start.h"
#include "ui/window_thread.h"

using namespace mainwin;

namespace {

constexpr int kListButtons[] = {Clear, MoveUp, MoveDown, Delete, Add};

void setSettingsButtons(Session& s, bool enabled) {
    for (int i = 0; i < kCatalogueSize; ++i) {
        ui::Dialog* d = s.parameterDialog(i);
        if (d && d->isOpen() && d->hasItem(SettingsButton)) d->enableItem(SettingsButton, enabled);
    }
}

void setEditing(Session& s, bool enabled) {
    s.window().enableItem(RepeatCount, enabled);
    for (int id : kListButtons) s.window().enableItem(id, enabled);
}

// The pass counter as the window shows it. The worker never waits for the window to show a
// pass: it leaves the newest pass here and asks the window thread to show it only when no
// earlier request is still waiting. The window shows the newest pass when it gets to it, but
// at most once a display frame: a flood of passes costs a paint a frame, not one a pass. The
// run's end shows the last pass itself and closes the display: a request still waiting then
// finds nothing to do.
struct PassDisplay {
    std::mutex lock;
    uint32_t latest = 0;
    bool requested = false;
    bool closed = false;
    std::chrono::steady_clock::time_point lastShown;  // window thread
};

// Window thread: shows the newest pass, now or once a frame has passed since the last.
void servePassDisplay(Session& s, const std::shared_ptr<PassDisplay>& display) {
    const auto now = std::chrono::steady_clock::now();
    const auto frame = ui::displayFrame();
    if (frame.count() > 0 && now - display->lastShown < frame) {
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(frame - (now - display->lastShown));
        ui::postToWindowThreadAfter(wait, [&s, display] { servePassDisplay(s, display); });
        return;
    }
    uint32_t shown;
    {
        std::lock_guard guard(display->lock);
        if (display->closed) return;
        display->requested = false;
        shown = display->latest;
    }
    display->lastShown = now;
    s.window().setItemText(PassCounter, platform::formatDecimal(shown));
}

// Worker: pass `pass` has begun.
void showPass(Session& s, const std::shared_ptr<PassDisplay>& display, uint32_t pass) {
    {
        std::lock_guard guard(display->lock);
        display->latest = pass;
        if (display->requested) return;
        display->requested = true;
    }
    ui::postToWindowThread([&s, display] { servePassDisplay(s, display); });
}

// Window thread, at the run's end: the last pass begun stays shown.
void closePassDisplay(Session& s, PassDisplay& display) {
    uint32_t last;
    {
        std::lock_guard guard(display.lock);
        display.closed = true;
        last = display.latest;
    }
    if (last != 0) s.window().setItemText(PassCounter, platform::formatDecimal(last));
}

// One run as the worker goes through it.
struct RunProgress {
    int32_t verdict = 0;
    bool cancelled = false;
    bool internalError = false;  // a run list entry named no test of the catalogue
    uint32_t startTick = 0;
    std::chrono::steady_clock::time_point start;
    // Where the log stood when the current test began: the run command emptied it.
    uint64_t logGeneration = ~uint64_t{0};
    std::size_t logLength = 0;
    // The run list's names as the run command found them: the list cannot be edited while
    // the run goes on.
    std::vector<std::string> runList;
    std::string countText;  // the 実行回数 box's text, for the record
    std::shared_ptr<PassDisplay> passDisplay = std::make_shared<PassDisplay>();
    // Where the session keeps what the run's tests did (under its diagnosisLock); the
    // worker alone writes it.
    std::vector<ExecutedTest>* executedTests = nullptr;
};

// The run as the observer is told of it.
RunStart runStartOf(Session& s, const RunProgress& run) {
    RunStart start;
    start.runList = run.runList;
    start.countText = run.countText;
    start.repeatCount = s.repeatCount();
    start.abortOnError = s.abortOnError();
    start.boardId = s.openBoardId();
    s.reportParams(start.parameters);
    start.dspFilePath = s.memory().dspFilePath();
    return start;
}

void markLog(Session& s, RunProgress& run) {
    const ui::TextLog::Snapshot now = s.logPane().snapshot();
    run.logGeneration = now.generation;
    run.logLength = now.bytes;
}

// Locks the run's settings, empties the last run's record and shows the start time.
void beginRun(Session& s, RunProgress& run) {
    ui::runOnWindowThread([&] {
        setSettingsButtons(s, false);
        setEditing(s, false);
        run.runList.reserve(s.runListCount());
        for (uint32_t i = 0; i < s.runListCount(); ++i)
            run.runList.push_back(s.window().itemString(RunList, static_cast<int>(i)));
        if (s.runObserver()) run.countText = s.window().itemText(RepeatCount);
        // The window shows the emptied log before the run writes to it, and follows its end
        // from there.
        s.window().repaintNow();
    });
    {
        std::lock_guard guard(s.diagnosisLock());
        run.executedTests->clear();
        s.unreadScanErrorCounters().clear();
    }
    std::string start = platform::formatLocalTime();
    ui::runOnWindowThread([&] { s.window().setItemText(StartTime, start); });
    run.startTick = platform::tickCount();
    run.start = std::chrono::steady_clock::now();
    if (s.runObserver()) s.runObserver()->runStarted(runStartOf(s, run));
    markLog(s, run);
}

// The last line of a test's text that is not empty, without its line end.
std::string lastLineOf(const std::string& text) {
    const std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return {};
    const std::size_t lineBreak = text.find_last_of("\r\n", end);
    const std::size_t start = lineBreak == std::string::npos ? 0 : lineBreak + 1;
    return text.substr(start, end + 1 - start);
}

// Runs one catalogue entry as a test of pass `pass`: its viewer first, then the test with an
// empty diagnosis, then its verdict line; keeps what it did in executedTests.
int32_t runTest(Session& s, RunProgress& run, uint32_t pass, int index) {
    const CatalogueEntry& entry = TestCatalogue[index];
    if (entry.viewer != 0) ui::runOnWindowThread([&] { s.showViewer(entry.viewer); });
    ExecutedTest executed;
    executed.pass = pass;
    executed.catalogueIndex = index;
    executed.name = entry.name;
    executed.startTime = platform::formatLocalIsoTime();
    auto testStart = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(s.diagnosisLock());
        s.testDiagnosis().clear();
    }
    s.testMeasurements().clear();
    int32_t result = entry.function(s);
    {
        // A late notification's handler writes it under the same lock.
        std::lock_guard guard(s.diagnosisLock());
        executed.diagnosis = std::move(s.testDiagnosis());
        s.testDiagnosis().clear();
    }
    executed.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - testStart).count();
    executed.measurements = std::move(s.testMeasurements());
    s.testMeasurements().clear();
    if (!executed.diagnosis.empty())
        appendDiagnosisMeasurements(diagnosis::diagnosisJson(executed.diagnosis),
                                    executed.measurements);
    executed.measurements.push_back(shownValue("duration", executed.seconds, "s"));
    // The plan's limits fail a test only when the plan says so, and only one that passed its
    // own checks: a failure keeps the test's own code.
    if (applyPlanLimits(executed.measurements, s.planLimits()) && s.limitsDecide() && result == 0)
        result = RESULT_OUTSIDE_LIMITS;
    executed.result = result;
    executed.outcome = outcomeOfResult(result);
    // What the test wrote: from the mark on, or the whole text after a replacement.
    const ui::TextLog::Snapshot logNow = s.logPane().snapshot();
    const std::size_t logFrom =
        logNow.generation == run.logGeneration && run.logLength <= logNow.bytes ? run.logLength : 0;
    if (s.runObserver())
        s.logPane().copyRange(logNow.generation, logFrom, logFrom + kTestLogCopyBytes,
                              [&](std::string_view piece) {
                                  executed.log += piece;
                                  return true;
                              });
    if (result != 0) executed.lastLogLine = lastLineOf(executed.log);
    std::string testLog = std::move(executed.log);
    executed.log.clear();
    // Listed before its verdict line shows: a stop that comes once the line is out (a second
    // signal's report, say) finds the test among those the run finished.
    {
        std::lock_guard guard(s.diagnosisLock());
        run.executedTests->push_back(executed);
    }
    s.appendLog(std::string(entry.name) + (result == 0 ? " = 正常\r\n" : " = 異常\r\n"));
    if (s.runObserver()) {
        markLog(s, run);
        TestEnd end;
        end.test = std::move(executed);
        end.test.log = std::move(testLog);
        if (logNow.bytes - logFrom > end.test.log.size()) {
            end.logBytes = logNow.bytes - logFrom;
            end.readLog = [&pane = s.logPane(), logNow,
                           logFrom](const std::function<bool(std::string_view)>& sink) {
                return pane.copyRange(logNow.generation, logFrom, logNow.bytes, sink);
            };
        }
        s.runObserver()->testEnded(end);
    }
    return result;
}

// The run list, repeatCount times, until a failure under 中止, a キャンセル or an entry that
// names no test.
void runPasses(Session& s, RunProgress& run) {
    for (uint32_t pass = 1; pass <= s.repeatCount() && !run.cancelled && !run.internalError;
         ++pass) {
        showPass(s, run.passDisplay, pass);
        bool stopped = false;
        uint32_t position = 0;
        for (const std::string& name : run.runList) {
            ++position;
            int index = LookupCatalogue(name);
            if (index < 0 || index >= kCatalogueSize) {
                run.internalError = true;
                break;
            }
            s.window().showRunStep(position, static_cast<uint32_t>(run.runList.size()),
                                   TestCatalogue[index].name, pass, s.repeatCount());
            int32_t result = runTest(s, run, pass, index);
            if (result != 0) {
                run.verdict = result;
                if (s.abortOnError()) {
                    stopped = true;
                    break;
                }
            }
            if (s.cancelRequested()) {
                run.verdict = RESULT_ABORTED;
                run.cancelled = true;
                break;
            }
        }
        if (run.internalError || stopped) break;
        if (!run.cancelled && s.cancelRequested()) run.cancelled = true;
    }
}

void tellRunEnded(Session& s, const RunProgress& run, const char* status, bool red) {
    if (!s.runObserver()) return;
    RunEnd end;
    end.status = status;
    end.red = red;
    end.verdict = run.verdict;
    end.endTime = platform::formatLocalIsoTime();
    end.elapsedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
    s.runObserver()->runEnded(end);
}

// 中止: the worker ends after this run; only TP終了 and the editing controls come back.
void endAfterInternalError(Session& s, const RunProgress& run) {
    s.window().setStatus("中止", true);
    s.appendLog("プログラム内部エラーが発生しました。\r\n");
    tellRunEnded(s, run, "中止", true);
    ui::runOnWindowThread([&] {
        closePassDisplay(s, *run.passDisplay);
        s.window().enableItem(Quit, true);
        setEditing(s, true);
    });
}

// The final status, the end time and the elapsed seconds; the window takes commands again.
RunResult endRun(Session& s, const RunProgress& run) {
    const char* status = "異常終了";
    bool red = true;
    RunResult result = RunResult::Failed;
    if (run.cancelled || run.verdict == RESULT_ABORTED) {
        status = "キャンセル";
        result = RunResult::Cancelled;
    } else if (run.verdict == 0) {
        status = "正常終了";
        red = false;
        result = RunResult::Passed;
    }
    s.window().setStatus(status, red);
    tellRunEnded(s, run, status, red);
    std::string end = platform::formatLocalTime();
    uint32_t elapsed = (platform::tickCount() - run.startTick) / 1000;
    ui::runOnWindowThread([&] {
        closePassDisplay(s, *run.passDisplay);
        s.window().setItemText(EndTime, end);
        s.window().setItemText(Elapsed, platform::formatDecimal(elapsed));
        s.window().enableItem(Run, true);
        s.window().enableItem(Quit, true);
        s.window().updateParameterButton();
        setSettingsButtons(s, true);
        s.diagnosisDialog().refresh();
        setEditing(s, true);
    });
    return result;
}

}  // namespace

void TestRunner(Session& s) {
    for (;;) {
        auto woke = platform::waitForEither(s.runEvent_.get(), s.quitEvent_.get());
        if (woke != platform::WaitResult::First) return;

        RunProgress run;
        run.executedTests = &s.executedTests_;
        s.runActive_ = 1;
        beginRun(s, run);
        runPasses(s, run);
        if (uint32_t omitted = s.dspInterruptLines().takeOmitted())
            s.appendLog("DSP割込み発生 以降の " + std::to_string(omitted) +
                        " 回は省略しました。\r\n");
        s.lastRunVerdict_ = run.verdict;
        if (run.internalError) {
            endAfterInternalError(s, run);
            s.lastRunResult_ = RunResult::InternalError;
        } else {
            s.lastRunResult_ = endRun(s, run);
        }
        s.runActive_ = 0;
        ++s.completedRuns_;
        // The window thread may be waiting for the run to end.
        ui::wakeWindowThread();
        if (run.internalError) return;
    }
}
