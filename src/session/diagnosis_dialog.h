#pragma once
// The 診断 window: the diagnoses of the last run's executed tests, those that failed first,
// each with a table of its measurements (rows outside their limits in red), beside the log
// pane, which keeps the tests' own text. Opened from the main window's context menu.
#include <cstddef>
#include <string>
#include <vector>

#include "session/run_data.h"
#include "ui/dialog.h"

class Session;

// The context menu command of the 診断 entry (the four low bits are the platform's).
inline constexpr int kDiagnosisCommand = 0x60;

namespace diagwin {
inline constexpr int Text = 1200;
}  // namespace diagwin

class DiagnosisDialog : public ui::Dialog {
  public:
    explicit DiagnosisDialog(Session& session);
    // Window thread: shows the diagnoses as they are now (the runner calls it after a run).
    void refresh();

  protected:
    void onInitDialog() override { refresh(); }

  private:
    Session& session_;
};

ui::DialogTemplate diagnosisDialogTemplate();

// What the window shows: each test's diagnosis (as DiagnosisText gives it, the tests that failed
// first), then its measurements as a table of name, value, unit, limits and status; every test
// of the run has one. failingRows: the table rows of measurements outside their limits,
// counted as lines of the text from 0, ascending.
struct DiagnosisView {
    std::string text;
    std::vector<std::size_t> failingRows;
};
DiagnosisView DiagnosisTable(const std::vector<ExecutedTest>& tests, const std::string& lineEnd);
