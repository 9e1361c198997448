#pragma once
// A log pane's edit control catching up with its TextLog: the text model is complete at once,
// the control follows at display rate, a slice of a few milliseconds at a time, so a long
// log never freezes the window.
#include <cstdint>
#include <string>

// The window system's own handle types, declared as its header declares them (the header
// itself comes last in each source: it defines macros named like our constants).
struct HWND__;

namespace ui {
class TextLog;
}

namespace ui::win32 {

class LogView {
  public:
    LogView(HWND__* edit, TextLog* log) : edit_(edit), log_(log) {}
    TextLog* log() const { return log_; }
    // Shows what the log gained since the last look, for at most sliceMs (0: everything).
    // Returns true while text is still waiting to be shown.
    bool catchUp(int sliceMs);

  private:
    HWND__* edit_;
    TextLog* log_;
    uint64_t generation_ = 0;
    std::size_t length_ = 0;
    bool started_ = false;
    std::wstring pending_;  // taken from the log, not shown yet
    std::size_t pendingPos_ = 0;
};

}  // namespace ui::win32
