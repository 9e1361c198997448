#pragma once
// The 診断 window: the diagnoses of the last run's executed tests, beside the log pane,
// which keeps the tests' own text. Opened from the main window's context menu.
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
