#pragma once
// Session: one opening of the main window's board session. It holds the board handle, the
// run's events and the worker, the image routes' flags (in the areas) and every test area,
// and it is the tests' context. The window (MainTestDialog) owns it and shows what it does;
// the worker and (through the global session pointer) the hook dispatch take it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "boardlib/board_library.h"
#include "boardtests/loopback/loopback_area.h"
#include "boardtests/memory/memory_area.h"
#include "boardtests/memory/ntsc_area.h"
#include "boardtests/signals/external_loop_area.h"
#include "boardtests/signals/signal_checks_area.h"
#include "boardtests/test_context.h"
#include "platform/events.h"
#include "platform/json_fwd.h"
#include "platform/line_budget.h"
#include "session/diagnosis_dialog.h"
#include "session/parameter_blocks.h"
#include "session/run_observer.h"
#include "ui/text_log.h"

class MainTestDialog;

// The board maps the scan banks into two areas: banks 0 to 3 lie in the first, 4 to 6 in
// the second (each bank at its offset into its area).
inline constexpr int kBanksInFirstArea = 4;
// The viewers the session opens for a test (ViewerRequest numbers 1 to 4).
inline constexpr int kViewerCount = 4;

class Session final : public TestContext, public ParameterBlocks {
  public:
    Session(BoardLibrary& board, MainTestDialog& window);
    ~Session();

    MainTestDialog& window() { return window_; }

    // The test areas: each owns its parameter blocks, dialogs and viewers.
    MemoryArea& memory() { return memory_; }
    const MemoryArea& memory() const { return memory_; }
    NtscArea& ntsc() { return ntsc_; }
    LoopbackArea& loopback() { return loopback_; }
    SignalChecksArea& signalChecks() { return signalChecks_; }
    const SignalChecksArea& signalChecks() const { return signalChecks_; }
    ExternalLoopArea& externalLoop() { return externalLoop_; }

    // The board the last run command opened (window thread writes, the worker reads it
    // during a run).
    int32_t openBoardId() const { return openBoardId_; }
    // The run command's list length and repeat count: written by the window thread between
    // runs, read by the worker during one.
    uint32_t runListCount() const { return runListCount_; }
    void setRunListCount(uint32_t tests) { runListCount_ = tests; }
    uint32_t repeatCount() const { return repeatCount_; }
    void setRepeatCount(uint32_t count) { repeatCount_ = count; }
    // 1 while the worker runs a run (worker writes, any thread reads).
    int32_t runActive() const { return runActive_.load(); }
    // The 中止/継続 policy: the window thread sets it, the worker reads it between tests.
    bool abortOnError() const { return abortOnError_ == 1; }
    void setAbortOnError(bool abort) { abortOnError_ = abort ? 1 : 0; }
    // DspInterruptHook's lines, bounded per run (the run command starts a new count).
    platform::LineBudget& dspInterruptLines() { return dspInterruptLines_; }
    // The configuration file (empty: none is read or written).
    const std::string& configPath() const { return configPath_; }
    void setConfigPath(std::string path) { configPath_ = std::move(path); }

    DiagnosisDialog& diagnosisDialog() { return diagnosisDialog_; }
    // What the last run did, for the headless report and 診断 (written by the worker during a
    // run, under diagnosisLock).
    const std::vector<ExecutedTest>& executedTests() const { return executedTests_; }
    // Any thread: a second stop reads it mid-run.
    int32_t lastRunVerdict() const { return lastRunVerdict_.load(); }
    // The plan's own limits on measurements by name, and whether a value outside them fails
    // its test (RESULT_OUTSIDE_LIMITS). Set on the window thread between runs.
    const PlanLimits& planLimits() const { return planLimits_; }
    bool limitsDecide() const { return limitsDecide_; }
    void setPlanLimits(PlanLimits limits, bool decide) {
        planLimits_ = std::move(limits);
        limitsDecide_ = decide;
    }
    // Told about every run as it goes (the run record); set before the window opens.
    RunObserver* runObserver() const { return runObserver_; }
    void setRunObserver(RunObserver* observer) { runObserver_ = observer; }

    // TestContext.
    BoardLibrary& board() override { return *board_; }
    BoardHandle boardHandle() const override { return boardHandle_; }
    ui::TextLog& logPane() override { return logPane_; }
    void showNotice(const std::string& text, const std::string& caption) override;
    void noteForOperator(const std::string& text) override;
    void showWaiting(const std::string& what, std::optional<uint32_t> limitMs) override;
    platform::AutoResetEvent* testDoneEvent() override { return testDoneEvent_.get(); }
    platform::AutoResetEvent* cancelEvent() override { return cancelEvent_.get(); }
    std::atomic<int32_t>& notifyResult() override { return notifyResult_; }
    bool cancelRequested() const override { return cancelRequested_ != 0; }
    uint8_t* scanAreaOfBank(int bank) const override { return scanAreaOfBank_[bank]; }
    uint8_t* scanBankHostAddress(int bank) const override;
    diagnosis::TestDiagnosis& testDiagnosis() override { return testDiagnosis_; }
    std::vector<Measurement>& testMeasurements() override { return testMeasurements_; }
    std::mutex& diagnosisLock() override { return diagnosisLock_; }
    diagnosis::ImageFlowRecorder& imageFlow() override { return imageFlow_; }
    std::vector<std::shared_ptr<diagnosis::ScanErrorCounters>>& unreadScanErrorCounters() override {
        return unreadScanErrorCounters_;
    }

    // ParameterBlocks: every area's blocks, the dialogs opened over the window.
    bool loadParams(platform::IniFile& file, std::string& error) override;
    void reportParams(platform::Json& json) const override;

    // Window thread, as the window opens: the events, the areas' buffers and mutexes, the
    // worker; then the configuration file is read and the hooks find the session.
    void open();
    // Window thread: an open board handle and the two areas its scan banks lie in (a test
    // bench that opens its board itself gives them here).
    void attachBoard(BoardHandle handle, uint8_t* area0, uint8_t* area1);
    // Window thread, the run command: closes the open board when another is chosen and opens
    // the chosen one; false when that failed, the status and the log saying why.
    bool openBoard(int32_t boardId);
    // Window thread: the run's flags and events made ready and the worker woken.
    void startRun();
    // Window thread (キャンセル): stops the scan of a waiting test and asks the run to stop.
    void cancel();
    // The worker's run event (null before open() and after teardown).
    platform::AutoResetEvent* runEvent() const { return runEvent_.get(); }
    // Puts event in testDoneEvent's place and gives back the one there (a bench that tries a
    // test without its event).
    std::unique_ptr<platform::AutoResetEvent> swapTestDoneEvent(
        std::unique_ptr<platform::AutoResetEvent> event) {
        testDoneEvent_.swap(event);
        return event;
    }
    // Set by キャンセル, emptied by the run command (a bench may set it itself).
    std::atomic<int32_t>& cancelFlag() { return cancelRequested_; }
    // The window or the session is ending: answers the run's notices, cancels the run and
    // closes the viewers the operator's way, then waits (within a limit) for the worker.
    void stopRunForClose();
    // Window thread: ends the session in order, stopping a run as closing the window does;
    // it keeps serving window calls while it waits for the worker, so it never blocks on a run.
    // The order is what keeps the handlers safe: the windows close first, then BoardClose
    // joins the board threads (no hook runs after it returns), then the worker ends, and only
    // then do the events and the areas' mutexes go, with nobody left to touch them.
    void teardown();
    bool tornDown() const { return tornDown_; }
    // True once open() has started the worker, until teardown has joined it.
    bool workerStarted() const { return workerThread_.joinable(); }
    // True while the worker thread exists and has not ended.
    bool workerAlive() const { return workerAlive_.load(); }
    // Headless: true after the worker has written the final status of a run.
    uint64_t completedRuns() const { return completedRuns_.load(); }
    // How the last completed run ended (Failed before any has).
    RunResult lastRunResult() const { return lastRunResult_.load(); }

    // The parameter dialog of a catalogue entry and viewer k (1 to kViewerCount), or null.
    ui::Dialog* parameterDialog(int catalogueIndex);
    ui::Dialog* viewerDialog(int viewer);
    // Window thread: opens viewer k if it is not open.
    void showViewer(int viewer);

  private:
    // The worker: waits for runEvent, performs a run, and ends on quitEvent. It alone writes
    // what a run leaves (runActive, the executed tests, the verdict and result, the count of
    // completed runs), which everyone else only reads through the accessors above, and it
    // takes the run and quit events, which no one else may wait on.
    friend void TestRunner(Session& session);

    void forgetBoard();

    BoardLibrary* board_;
    MainTestDialog& window_;
    MemoryArea memory_{*this};
    NtscArea ntsc_{*this};
    LoopbackArea loopback_{*this};
    SignalChecksArea signalChecks_;
    ExternalLoopArea externalLoop_{*this};
    int32_t openBoardId_ = 0;
    uint32_t repeatCount_ = 0;
    uint32_t runListCount_ = 0;
    // Single 32-bit words shared by the window thread, the worker and the hooks.
    std::atomic<int32_t> runActive_{0};
    std::atomic<int32_t> abortOnError_{1};
    platform::LineBudget dspInterruptLines_;
    std::string configPath_;
    DiagnosisDialog diagnosisDialog_{*this};
    std::vector<ExecutedTest> executedTests_;
    std::atomic<int32_t> lastRunVerdict_ = 0;
    PlanLimits planLimits_;
    bool limitsDecide_ = false;
    RunObserver* runObserver_ = nullptr;
    ui::TextLog logPane_;
    BoardHandle boardHandle_ = 0;
    std::thread workerThread_;
    // runEvent: the run command (window thread) wakes the worker; quitEvent: the teardown
    // ends it. Both live from the window's opening until the worker has been joined.
    std::unique_ptr<platform::AutoResetEvent> runEvent_, quitEvent_;
    std::unique_ptr<platform::AutoResetEvent> testDoneEvent_, cancelEvent_;
    std::atomic<int32_t> notifyResult_{0};
    std::atomic<int32_t> cancelRequested_{0};
    // Each bank's offset into the area it lies in.
    static constexpr std::array<int32_t, kScanBankCount> kScanBankOffset = {
        0x0, 0x800000, 0x1000000, 0x1800000, 0x0, 0x800000, 0x1000000};
    std::array<uint8_t*, kScanBankCount> scanAreaOfBank_{};
    diagnosis::TestDiagnosis testDiagnosis_;
    std::vector<Measurement> testMeasurements_;
    std::mutex diagnosisLock_;
    diagnosis::ImageFlowRecorder imageFlow_;
    std::vector<std::shared_ptr<diagnosis::ScanErrorCounters>> unreadScanErrorCounters_;

    bool tornDown_ = false;
    // The close waits for the run: a notice the run raises meanwhile must not wait for OK.
    std::atomic<bool> answerNotices_{false};
    std::atomic<bool> workerAlive_{false};
    std::atomic<uint64_t> completedRuns_{0};
    std::atomic<RunResult> lastRunResult_{RunResult::Failed};
};

// The diagnoses of executed tests as text, the tests that failed first: a heading per test that
// failed or has a diagnosis, then its lines (or why a failed one has none), each ended by
// lineEnd.
std::string DiagnosisText(const std::vector<ExecutedTest>& tests, const std::string& lineEnd);

// The hook dispatch's way to the session. The board library's hooks are plain functions that
// carry no context of their own (BoardOpen takes no argument for them), so the one session
// of the program is found through this global, set when the window opens and cleared at
// teardown.
Session* sessionPointer();
void setSessionPointer(Session* session);

// A hook's hold on the session for one call: teardown waits until no hook holds it before
// the session's buffers, events and mutexes go, and a hook that starts later finds none.
class HookSessionHold {
  public:
    HookSessionHold();
    ~HookSessionHold();
    HookSessionHold(const HookSessionHold&) = delete;
    HookSessionHold& operator=(const HookSessionHold&) = delete;
    Session* session() const { return session_; }

  private:
    Session* session_ = nullptr;
};
