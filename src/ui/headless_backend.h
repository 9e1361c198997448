#pragma once
// The backend without a display: dialogs keep their state, boxes are recorded and answered
// from a script (or at once), modal dialogs are driven by a callback. Calls for the window
// thread wait in a small queue of its own, which the window thread serves while it waits;
// between calls it sleeps.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/backend.h"

namespace ui {

class HeadlessBackend : public Backend {
  public:
    struct Box {
        std::string text, caption;
        unsigned flags = 0;
    };
    struct FileBox {
        FileDialogKind kind;
        std::string proposed, filter;
    };

    void createWindow(Dialog&) override {}
    int runModal(Dialog& dialog) override;
    void endModal(Dialog& dialog, int code) override;
    void destroyWindow(Dialog&) override {}
    void controlChanged(Dialog&, int) override {}
    void titleChanged(Dialog&) override {}
    void surfaceChanged(Dialog&, int) override {}
    void repaintNow(Dialog& dialog) override;
    Size pixelSize(const Dialog& dialog, int widthDu, int heightDu) override;
    Rgb faceColor() const override;
    int messageBox(Dialog* owner, const std::string& text, const std::string& caption,
                   unsigned flags) override;
    std::optional<std::string> fileDialog(Dialog* owner, FileDialogKind kind,
                                          const std::string& proposed,
                                          const std::string& filter) override;

    // Every headless backend shares one queue, so a call posted while one is in use is
    // still served after a test or the front end switches to another.
    void callOnWindowThread(const std::function<void()>& fn) override;
    void postToWindowThread(std::function<void()> fn) override;
    bool waitPumping(const std::function<bool()>& done,
                     std::optional<std::chrono::steady_clock::time_point> deadline) override;
    void wakeWindowThread() override;

    // Script: answers given to the next boxes, in order; without one a box answers
    // IDOK (or IDYES), a file box answers cancel.
    void queueAnswer(int answer);
    void queueFile(std::optional<std::string> path);
    // Runs inside doModal(); it may click the dialog. A dialog still open afterwards ends
    // with IDCANCEL.
    std::function<void(Dialog&)> modalDriver;
    // Sees every box as it is shown (the headless front end prints notices with it).
    std::function<void(const Box&)> onBox;

    std::vector<Box> boxes() const;
    std::vector<FileBox> fileBoxes() const;
    void clearRecords();

  private:
    mutable std::mutex lock_;
    std::vector<Box> boxes_;
    std::vector<FileBox> fileBoxes_;
    std::deque<int> answers_;
    std::deque<std::optional<std::string>> files_;
    std::map<const Dialog*, int> endCodes_;
};

}  // namespace ui
