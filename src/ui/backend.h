#pragma once
// The window backend: what turns Dialog objects into windows. The Qt backend shows real
// widgets; the headless backend has none and answers boxes from a script or at once. Each
// backend also brings its own way to run a call on its window thread and to wait there while
// serving such calls (window_thread.h is how the rest of the program reaches them).
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "ui/surface.h"

namespace ui {

class Dialog;

enum MessageBoxFlags : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// SaveReplacing: a save box that replaces an existing file without asking first.
enum class FileDialogKind { Open, Save, SaveReplacing };

class Backend {
  public:
    virtual ~Backend() = default;
    virtual void createWindow(Dialog& dialog) = 0;
    // Shows a dialog already created modally and returns when endModal() is called.
    virtual int runModal(Dialog& dialog) = 0;
    virtual void endModal(Dialog& dialog, int code) = 0;
    virtual void destroyWindow(Dialog& dialog) = 0;
    virtual void controlChanged(Dialog& dialog, int id) = 0;
    virtual void titleChanged(Dialog& dialog) = 0;
    virtual void statusLineChanged(Dialog& /*dialog*/) {}
    virtual void surfaceChanged(Dialog& dialog, int id) = 0;
    virtual void repaintNow(Dialog& dialog) = 0;
    // Pixel size of a control of the dialog, from its dialog units.
    virtual Size pixelSize(const Dialog& dialog, int widthDu, int heightDu) = 0;
    // The colour of a dialog's face, for pictures that blend into it.
    virtual Rgb faceColor() const = 0;
    virtual int messageBox(Dialog* owner, const std::string& text, const std::string& caption,
                           unsigned flags) = 0;
    // proposed: the text of the file name box. Returns the chosen path, nullopt on cancel.
    virtual std::optional<std::string> fileDialog(Dialog* owner, FileDialogKind kind,
                                                  const std::string& proposed,
                                                  const std::string& filter) = 0;

    // The window thread. Another thread: runs fn on the window thread and returns when it
    // has run there.
    virtual void callOnWindowThread(const std::function<void()>& fn) = 0;
    // Any thread: queues fn for the window thread and returns at once.
    virtual void postToWindowThread(std::function<void()> fn) = 0;
    // Window thread: serves calls (and window events) until done() holds or the deadline
    // passes. done() is looked at again whenever a call arrives or wakeWindowThread() is
    // called, and need not be looked at otherwise. Returns done().
    virtual bool waitPumping(const std::function<bool()>& done,
                             std::optional<std::chrono::steady_clock::time_point> deadline) = 0;
    // Any thread: a condition a waitPumping() may be waiting for has changed.
    virtual void wakeWindowThread() = 0;
    // Window thread: queues fn for the window thread once `delay` has passed. The default
    // queues it at once.
    virtual void postToWindowThreadAfter(std::chrono::milliseconds /*delay*/,
                                         std::function<void()> fn) {
        postToWindowThread(std::move(fn));
    }
    // Whether postToWindowThreadAfter waits out its delay: what counts time down on the
    // screen asks again after a second only where it does.
    virtual bool delaysPosts() const { return false; }
    // How long a display frame lasts on the screen that shows the windows: a field changed
    // more often than that shows only some of its values. Zero where nothing is shown, or
    // where every value is to be shown.
    virtual std::chrono::milliseconds displayFrame() const { return {}; }
};

Backend& backend();
void setBackend(Backend* backend);  // null restores the headless default

// Window thread. Thin forms of the backend calls that read like the dialogs' own code.
int messageBox(Dialog* owner, const std::string& text, const std::string& caption, unsigned flags);
std::optional<std::string> openFileDialog(Dialog* owner, const std::string& proposed,
                                          const std::string& filter = "*.*");
// askBeforeReplacing: whether choosing an existing file asks before it is replaced.
std::optional<std::string> saveFileDialog(Dialog* owner, const std::string& proposed,
                                          const std::string& filter = "*.*",
                                          bool askBeforeReplacing = true);

}  // namespace ui
