#include "session/test_runner.h"

#include <chrono>
#include <mutex>

#include "boardlib/result_codes.h"
#include "platform/numeric_edit.h"
#include "platform/timing.h"
#include "session/catalogue.h"
#include "session/main_test_dialog.h"
#include "ui/window_thread.h"

using namespace mainwin;

namespace {

constexpr int kListButtons[] = {Clear, MoveUp, MoveDown, Delete, Add};

void setSettingsButtons(MainTestDialog& s, bool enabled) {
    for (int i = 0; i < kCatalogueSize; ++i) {
        ui::Dialog* d = s.parameterDialog(i);
        if (d && d->isOpen() && d->hasItem(SettingsButton)) d->enableItem(SettingsButton, enabled);
    }
}

void setEditing(MainTestDialog& s, bool enabled) {
    s.enableItem(RepeatCount, enabled);
    for (int id : kListButtons) s.enableItem(id, enabled);
}

}  // namespace

void TestRunner(MainTestDialog& s) {
    for (;;) {
        auto woke = platform::waitForEither(s.runEvent.get(), s.quitEvent.get());
        if (woke != platform::WaitResult::First) return;

        s.runActive = 1;
        ui::runOnWindowThread([&] {
            setSettingsButtons(s, false);
            setEditing(s, false);
        });
        int32_t verdict = 0;
        {
            std::lock_guard guard(s.diagnosisLock);
            s.executedTests.clear();
        }
        std::string start = platform::formatLocalTime();
        ui::runOnWindowThread([&] { s.setItemText(StartTime, start); });
        uint32_t startTick = platform::tickCount();
        auto runStart = std::chrono::steady_clock::now();
        if (s.runObserver) s.runObserver->runStarted(s);
        // Where the log stood when the current test began: the run command emptied it.
        ui::TextLog::Delta logMark = s.logPane().since(~uint64_t{0}, 0);

        bool cancelled = false;
        bool internalError = false;
        for (uint32_t pass = 1; pass <= s.repeatCount && !cancelled && !internalError; ++pass) {
            ui::runOnWindowThread([&] {
                s.setItemText(PassCounter, platform::formatDecimal(pass));
                s.repaintNow();
            });
            bool stopped = false;
            for (uint32_t i = 0; i < s.runListCount; ++i) {
                std::string name;
                ui::runOnWindowThread([&] { name = s.itemString(RunList, static_cast<int>(i)); });
                int index = LookupCatalogue(name);
                if (index < 0 || index >= kCatalogueSize) {
                    internalError = true;
                    break;
                }
                const CatalogueEntry& entry = TestCatalogue[index];
                if (entry.viewer != 0) ui::runOnWindowThread([&] { s.showViewer(entry.viewer); });
                ExecutedTest executed;
                executed.pass = pass;
                executed.catalogueIndex = index;
                executed.name = entry.name;
                executed.startTime = platform::formatLocalIsoTime();
                auto testStart = std::chrono::steady_clock::now();
                {
                    std::lock_guard guard(s.diagnosisLock);
                    s.testDiagnosis.clear();
                }
                int32_t result = entry.function(s);
                executed.result = result;
                {
                    // A late notification's handler writes it under the same lock.
                    std::lock_guard guard(s.diagnosisLock);
                    executed.diagnosis = std::move(s.testDiagnosis);
                    s.testDiagnosis.clear();
                }
                executed.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - testStart)
                        .count();
                if (s.runObserver) {
                    logMark = s.logPane().since(logMark.generation, logMark.length);
                    executed.log = std::move(logMark.text);
                }
                s.appendLog(std::string(entry.name) +
                            (result == 0 ? " = 正常\r\n" : " = 異常\r\n"));
                if (s.runObserver) {
                    logMark = s.logPane().since(logMark.generation, logMark.length);
                    s.runObserver->testEnded(s, executed);
                }
                executed.log.clear();
                {
                    std::lock_guard guard(s.diagnosisLock);
                    s.executedTests.push_back(std::move(executed));
                }
                if (result != 0) {
                    verdict = result;
                    if (s.abortOnError == 1) {
                        stopped = true;
                        break;
                    }
                }
                if (s.cancelRequested != 0) {
                    verdict = RESULT_ABORTED;
                    cancelled = true;
                    break;
                }
            }
            if (internalError || stopped) break;
            if (!cancelled && s.cancelRequested != 0) cancelled = true;
        }

        if (uint32_t omitted = s.dspInterruptLines.takeOmitted())
            s.appendLog("DSP割込み発生 以降の " + std::to_string(omitted) +
                        " 回は省略しました。\r\n");
        s.lastRunVerdict = verdict;
        auto tellEnd = [&](const char* status, bool red) {
            if (!s.runObserver) return;
            RunEnd end;
            end.status = status;
            end.red = red;
            end.verdict = verdict;
            end.endTime = platform::formatLocalIsoTime();
            end.elapsedSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
            s.runObserver->runEnded(s, end);
        };
        if (internalError) {
            s.setStatus("中止", true);
            s.appendLog("プログラム内部エラーが発生しました。\r\n");
            tellEnd("中止", true);
            ui::runOnWindowThread([&] {
                s.enableItem(Quit, true);
                setEditing(s, true);
            });
            s.runActive = 0;
            ++s.completedRuns_;
            // The window thread may be waiting for the run to end.
            ui::wakeWindowThread();
            return;
        }

        const char* status = "異常終了";
        bool red = true;
        if (cancelled || verdict == RESULT_ABORTED) {
            status = "キャンセル";
        } else if (verdict == 0) {
            status = "正常終了";
            red = false;
        }
        s.setStatus(status, red);
        tellEnd(status, red);
        std::string end = platform::formatLocalTime();
        uint32_t elapsed = (platform::tickCount() - startTick) / 1000;
        ui::runOnWindowThread([&] {
            s.setItemText(EndTime, end);
            s.setItemText(Elapsed, platform::formatDecimal(elapsed));
            s.enableItem(Run, true);
            s.enableItem(Quit, true);
            s.updateParameterButton();
            setSettingsButtons(s, true);
            s.diagnosisDialog.refresh();
            setEditing(s, true);
        });
        s.runActive = 0;
        ++s.completedRuns_;
        ui::wakeWindowThread();
    }
}
