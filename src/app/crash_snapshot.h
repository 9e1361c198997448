#pragma once
// What the crash guard writes if the program faults during a headless run, kept current as
// the run goes: the report as the run would write it now, marked "crashed": true, with every
// test that has finished, and the run record's closing line. A crash in the board library
// then still leaves a script its report, a record that says how the run ended, and exit 70.
#include <chrono>
#include <functional>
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

    // Worker thread, forwarded to next first.
    void runStarted(const RunStart& start) override;
    void testEnded(const TestEnd& end) override;
    void runEnded(const RunEnd& end) override;

  private:
    RunObserver* next_;
    std::string reportPath_;
    RenderReport renderReport_;
    std::function<std::string()> recordPath_;
    std::vector<ExecutedTest> finished_;
    bool recordOpen_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastRefresh_{};
    std::chrono::steady_clock::duration lastCost_{};
};

// The run record's closing line for a run that crashed (status "crashed").
std::string crashedRecordEnd(double elapsedSeconds);
