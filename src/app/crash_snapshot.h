#pragma once
// What the crash guard writes if the program faults during a headless run, kept current as
// the run goes: the report as the run would write it now, marked "crashed": true, with every
// test that has finished, and the run record's closing line. A crash in the board library
// then still leaves a script its report, a record that says how the run ended, and exit 70.
//
// A run, headless or in the window, opens the record on the window thread before the run's
// first board call (openRecord): a fault in BoardOpen, or before the worker has begun the run,
// leaves a record closed as crashed like a fault in any other call. A headless run, with
// holdEndUntilClosed, closes it only once the board is closed again (closeRecord), so a fault
// in the teardown's BoardClose does too; a window session's records close as each run ends.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/run_observer.h"

class CrashSnapshot final : public RunObserver {
  public:
    // renderReport gives the report's text for the finished tests (their logs left out);
    // recordPath the path of the record being written, empty when none. Either may be
    // unset, and then that file is not written.
    using RenderReport = std::function<std::string(const std::vector<ExecutedTest>&)>;
    CrashSnapshot(RunObserver* next, std::string reportPath, RenderReport renderReport,
                  std::function<std::string()> recordPath);
    ~CrashSnapshot() override;

    // The snapshot of the moment; also before the run starts (the board's open may fault).
    void refresh();

    // Window thread, before the run command's first board call: the record begins here, and
    // the worker's runStarted that follows does not begin a second one.
    void openRecord(const RunStart& start);
    // The record's closing line as the run ended (runEnded), or as given when the run never
    // started (an open that failed); once, from any thread, after the board is closed.
    // refreshAfter false leaves the crash files as they are (the program is ending).
    void closeRecord(bool refreshAfter = true);
    void closeRecord(const RunEnd& end);
    // From now on runEnded keeps the closing line for closeRecord.
    void holdEndUntilClosed() { holdEnd_ = true; }

    // Worker thread, forwarded to next first (runEnded kept for closeRecord when held).
    void runStarted(const RunStart& start) override;
    void testEnded(const TestEnd& end) override;
    void runEnded(const RunEnd& end) override;

  private:
    RunObserver* next_;
    std::string reportPath_;
    RenderReport renderReport_;
    std::function<std::string()> recordPath_;
    std::vector<ExecutedTest> finished_;
    std::atomic<bool> recordOpen_{false};  // also cleared by a second stop request
    bool openedEarly_ = false;             // openRecord began the record the next runStarted is for
    bool holdEnd_ = false;
    std::mutex endLock_;  // guards endToWrite_ and the forwarding of the end
    std::optional<RunEnd> endToWrite_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastRefresh_{};
    std::chrono::steady_clock::duration lastCost_{};
};

// The run record's closing line for a run that crashed (status "crashed").
std::string crashedRecordEnd(double elapsedSeconds);
