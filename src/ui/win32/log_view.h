#pragma once
// A log pane's edit control catching up with its TextLog: the text model is complete at once,
// the control follows at display rate, a slice of a few milliseconds at a time, so a long
// log never freezes the window. Each piece of text is converted and handed to the control
// once (the control lays out only the rows an insert touches and keeps the others), and the
// control is repainted at most once a display frame, and only where the rows it shows
// changed: a flood of lines costs a paint a frame, a view scrolled up none. Window thread
// only.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// The window system's own handle types, declared as its header declares them (the header
// itself comes last in each source: it defines macros named like our constants).
struct HWND__;

namespace ui {
class TextLog;
}

namespace ui::win32 {

// The shortest time between two repaints of a growing log: one frame of a 60 Hz display.
inline constexpr int kLogFrameMs = 16;

// The most UTF-16 units a log pane's control holds (16 MiB): a compare that logs every
// differing byte writes gigabytes, which the control would keep whole, two bytes a
// character. Beyond it the oldest whole lines leave the control (the log itself, which the
// saved log and the record are made from, keeps them) and a note at the top says so.
inline constexpr std::size_t kLogPaneMaxUnits = std::size_t{8} << 20;

class LogView {
  public:
    // maxUnits: the most UTF-16 units the control holds, the note at its top included.
    LogView(HWND__* edit, TextLog* log, std::size_t maxUnits = kLogPaneMaxUnits);
    ~LogView();
    LogView(LogView&&) noexcept;
    LogView& operator=(LogView&&) = delete;

    TextLog* log() const { return log_; }
    // Shows what the log gained since the last look, for at most sliceMs (0: everything).
    // Returns true while text is still waiting to be shown.
    bool catchUp(int sliceMs);
    // Milliseconds until a repaint waiting for its frame is due (0: now), or -1 if none waits.
    int repaintDueInMs() const;

    // What the pane has done so far, for the tests: paints of the control (WM_PAINT),
    // UTF-16 units handed to it (each character of the log once, unless the log is
    // replaced), and the rows among them.
    struct Counts {
        uint64_t paints = 0;
        uint64_t unitsInserted = 0;
        uint64_t rowsInserted = 0;
    };
    const Counts& counts() const { return *counts_; }
    // Whether the control has had all of a log of `bytes` bytes it is to show (all the bound
    // leaves of it), for the probe that floods it past the bound.
    bool hasShown(std::size_t bytes) const {
        return started_ && length_ == bytes && pendingPos_ == pending_.size();
    }

  private:
    using Clock = std::chrono::steady_clock;
    // Repaints what waits for it if a frame has passed since the last repaint.
    void repaintIfDue(Clock::time_point now);
    // Makes room for `incoming` more units in a control holding `length` by taking its
    // oldest whole lines out (the note put in their place), moving the selection and the
    // first row in view the caller keeps with the text they were on.
    void trimHead(std::size_t length, std::size_t incoming, unsigned long& selStart,
                  unsigned long& selEnd, long long& firstLine);
    // Drops the pending text the control could not keep anyway (all but its last lines);
    // the control is then emptied before the rest goes in.
    void dropPendingHead();

    HWND__* edit_;
    TextLog* log_;
    std::size_t maxUnits_;
    bool noteShown_ = false;  // the control starts with the note of lines left out
    bool dropped_ = false;    // pending text was dropped: what the control holds goes too
    uint64_t generation_ = 0;
    std::size_t length_ = 0;
    bool started_ = false;
    std::wstring pending_;  // taken from the log, not shown yet
    std::size_t pendingPos_ = 0;
    // Where the window proc counts paints: kept apart, so a moved view keeps counting.
    std::unique_ptr<Counts> counts_;
    bool rowsDue_ = false;  // the rows on screen changed since the last repaint
    bool barDue_ = false;   // only the scroll bar did (the text grew below the view)
    bool repainted_ = false;
    Clock::time_point lastRepaint_{};
};

}  // namespace ui::win32
