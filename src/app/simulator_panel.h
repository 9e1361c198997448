#pragma once
// What the simulated jig shows (LEDs, outputs), for the operator of a board that is not
// there. It stays open as long as the main window; the window mode refreshes it a few times a
// second with its own timer.
#include <functional>
#include <string>

#include "ui/dialog.h"

inline constexpr int kSimulatorPanelRefreshMs = 200;

class SimulatorPanel : public ui::Dialog {
  public:
    explicit SimulatorPanel(std::function<std::string()> text);
    // Window thread: shows the jig's state now.
    void refresh();

  protected:
    void onInitDialog() override { refresh(); }
    // Only the main window ends it.
    void onClose() override {}
    void onCancel() override {}

  private:
    std::function<std::string()> text_;
};
