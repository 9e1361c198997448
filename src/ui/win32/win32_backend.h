#pragma once
// The window backend on the plain Win32 API: every Dialog becomes a real dialog window built
// from its template in memory (modeless with CreateDialogIndirectParamW, modal with
// DialogBoxIndirectParamW). Controls mirror the Dialog's control state, and the controls'
// notifications become the Dialog's user*() calls, by the same rules as the Qt backend.
// Calls from other threads reach the window thread as a posted message and a queue.
// Everything but the window-thread calls runs on the window thread.
#include <chrono>
#include <functional>
#include <memory>

#include "ui/backend.h"

namespace ui {
namespace win32 {
class LogView;
}

// How often log panes catch up with their TextLog.
inline constexpr int kWin32LogRefreshMs = 40;

class Win32Backend : public Backend {
  public:
    // On the thread that becomes the window thread: loads the rich edit library and
    // creates the window that receives the posted calls.
    Win32Backend();
    ~Win32Backend() override;

    void createWindow(Dialog& dialog) override;
    int runModal(Dialog& dialog) override;
    void endModal(Dialog& dialog, int code) override;
    void destroyWindow(Dialog& dialog) override;
    void controlChanged(Dialog& dialog, int id) override;
    void titleChanged(Dialog& dialog) override;
    // A line of its own below the template's controls; the window grows while it shows.
    void statusLineChanged(Dialog& dialog) override;
    void surfaceChanged(Dialog& dialog, int id) override;
    void repaintNow(Dialog& dialog) override;
    Size pixelSize(const Dialog& dialog, int widthDu, int heightDu) override;
    int messageBox(Dialog* owner, const std::string& text, const std::string& caption,
                   unsigned flags) override;
    std::optional<std::string> fileDialog(Dialog* owner, FileDialogKind kind,
                                          const std::string& proposed,
                                          const std::string& filter) override;

    Rgb faceColor() const override;

    void callOnWindowThread(const std::function<void()>& fn) override;
    void postToWindowThread(std::function<void()> fn) override;
    // A timer of the window thread's own.
    void postToWindowThreadAfter(std::chrono::milliseconds delay,
                                 std::function<void()> fn) override;
    bool delaysPosts() const override { return true; }
    // Asleep between messages and calls: MsgWaitForMultipleObjectsEx on the wake event.
    bool waitPumping(const std::function<bool()>& done,
                     std::optional<std::chrono::steady_clock::time_point> deadline) override;
    void wakeWindowThread() override;

    // Runs fn every `ms` milliseconds on the window thread while the dialog's window is open.
    void every(Dialog& dialog, int ms, std::function<void()> fn);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The native window of an open dialog (an HWND), or null while it has none.
void* windowHandle(const Dialog& dialog);
// Makes every log pane of the dialog show all of its log's text now.
void catchUpLogs(Dialog& dialog);
// The view that keeps a log pane's control up to date (its counts, for the tests), or null.
const win32::LogView* logView(const Dialog& dialog, int id);

}  // namespace ui
