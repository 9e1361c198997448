#pragma once
// What a main window adds for the run records, whichever backend shows it: the record of
// every run, the identity dialog, the serial prompt ([RECORD] ASKSERIAL=1), the 実行履歴
// window and the plan entries of its menu. Lives while the window is shown; window thread.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/crash_snapshot.h"
#include "app/window_start.h"
#include "record/history_window.h"
#include "record/run_record.h"

class MainTestDialog;

// Once the main window is open: the read result window's dump store, and the command line's plan
// and repeat count.
void applyWindowStart(MainTestDialog& dialog, const WindowStart& start);

class WindowRecords {
  public:
    WindowRecords(MainTestDialog& dialog, const std::string& configPath,
                  const WindowStart& start = {});
    ~WindowRecords();
    WindowRecords(const WindowRecords&) = delete;
    WindowRecords& operator=(const WindowRecords&) = delete;

  private:
    MainTestDialog& dialog_;
    record::RunRecorder recorder_;
    // Should the program fault during a run, the guard closes its record as crashed.
    std::optional<CrashSnapshot> crashSnapshot_;
    // When the run command began the current run's record.
    std::chrono::steady_clock::time_point commandGiven_;
    std::unique_ptr<record::HistoryWindow> history_;
};
