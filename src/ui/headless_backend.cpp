/*
 * Runs dialogs without any window. Message and file boxes are recorded and answered from queues
 * filled beforehand, or with a default when the queue is empty. A modal dialog is handed to the
 * modalDriver hook, and the result is whatever endModal() stored meanwhile. Calls for the window
 * thread gather in one process-wide queue and run only while a thread is inside waitPumping(). The
 * program's choice of backend also lives here, with this one as the fallback.
 */
#include "ui/headless_backend.h"

#include <atomic>
#include <condition_variable>
#include <map>

#include "ui/dialog.h"

namespace ui {

namespace {
HeadlessBackend& defaultBackend() {
    static HeadlessBackend instance;
    return instance;
}
// Read by worker and board threads when they reach for the window thread.
std::atomic<Backend*> current{nullptr};

// The calls waiting for the headless window thread, and what wakes it: a call, a wake, or
// the end of the wait's time.
class WindowQueue {
  public:
    static WindowQueue& instance() {
        static WindowQueue queue;
        return queue;
    }

    void post(std::function<void()> fn) {
        {
            std::lock_guard guard(lock_);
            calls_.push_back(std::move(fn));
        }
        // Notified after the lock is released, so the woken thread does not run straight into it.
        woken_.notify_all();
    }

    // The queued call refers to fn and state on this stack, which holds because this function does
    // not return before the call is done. The window thread must not call it, since it would wait
    // for itself.
    void call(const std::function<void()>& fn) {
        struct Done {
            std::mutex lock;
            std::condition_variable cv;
            bool done = false;
        } state;
        post([&fn, &state] {
            fn();
            // The lock is held through notify_all(): the caller cannot return and destroy state
            // until it is released.
            std::lock_guard guard(state.lock);
            state.done = true;
            state.cv.notify_all();
        });
        std::unique_lock guard(state.lock);
        state.cv.wait(guard, [&] { return state.done; });
    }

    void wake() {
        {
            std::lock_guard guard(lock_);
            ++wakes_;
        }
        woken_.notify_all();
    }

    bool wait(const std::function<bool()>& done,
              std::optional<std::chrono::steady_clock::time_point> deadline) {
        for (;;) {
            uint64_t seen;
            {
                std::lock_guard guard(lock_);
                // Read before done() is tested, so a wake in between is not lost. If seen is 4 and
                // a wake makes the counter 5, the wait below ends at once.
                seen = wakes_;
            }
            // Calls run first because they may be what makes done() true.
            serveAll();
            if (done()) return true;
            std::unique_lock guard(lock_);
            auto woken = [&] { return !calls_.empty() || wakes_ != seen; };
            if (deadline) {
                // False means the deadline passed with no call and no wake. Calls that slip in
                // just then are still served, and done() has the last word.
                if (!woken_.wait_until(guard, *deadline, woken)) {
                    // serveAll() takes the same lock, which a thread may not lock twice.
                    guard.unlock();
                    serveAll();
                    return done();
                }
            } else {
                woken_.wait(guard, woken);
            }
        }
    }

  private:
    void serveAll() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard guard(lock_);
                if (calls_.empty()) return;
                fn = std::move(calls_.front());
                calls_.pop_front();
            }
            // Runs with the lock released, so fn may post or wake in turn. Calls posted meanwhile
            // are served in the same round, in order of arrival.
            fn();
        }
    }

    // Guards both calls_ and wakes_.
    std::mutex lock_;
    std::condition_variable woken_;
    std::deque<std::function<void()>> calls_;
    uint64_t wakes_ = 0;
};

}  // namespace

Backend& backend() {
    // Loaded once, so the null test and the use see the same pointer even if another thread
    // changes it.
    Backend* b = current.load();
    return b ? *b : defaultBackend();
}
// Only the pointer is kept, so the backend must live until another is set.
void setBackend(Backend* b) { current = b; }

int messageBox(Dialog* owner, const std::string& text, const std::string& caption, unsigned flags) {
    return backend().messageBox(owner, text, caption, flags);
}
std::optional<std::string> openFileDialog(Dialog* owner, const std::string& proposed,
                                          const std::string& filter) {
    return backend().fileDialog(owner, FileDialogKind::Open, proposed, filter);
}
std::optional<std::string> saveFileDialog(Dialog* owner, const std::string& proposed,
                                          const std::string& filter, bool askBeforeReplacing) {
    return backend().fileDialog(
        owner, askBeforeReplacing ? FileDialogKind::Save : FileDialogKind::SaveReplacing, proposed,
        filter);
}

int HeadlessBackend::runModal(Dialog& dialog) {
    {
        std::lock_guard guard(lock_);
        // Drops a code left under this address, which an earlier dialog may have had.
        endCodes_.erase(&dialog);
    }
    // The lock is free while the driver runs, because endModal() needs it. Without a driver, or if
    // the driver never ends the dialog, the result is IDCANCEL.
    if (modalDriver) modalDriver(dialog);
    std::lock_guard guard(lock_);
    auto it = endCodes_.find(&dialog);
    int code = it == endCodes_.end() ? IDCANCEL : it->second;
    endCodes_.erase(&dialog);
    return code;
}

void HeadlessBackend::endModal(Dialog& dialog, int code) {
    std::lock_guard guard(lock_);
    endCodes_[&dialog] = code;
}

void HeadlessBackend::repaintNow(Dialog& dialog) { dialog.onPaint(); }

Size HeadlessBackend::pixelSize(const Dialog&, int widthDu, int heightDu) {
    // The base units of a 9-point gothic face at 96 dpi.
    constexpr int cx = 6, cy = 12;
    // Integer division rounds down: 50 by 14 units give 75 by 21 pixels, and a width of 7 gives
    // 10.
    return {widthDu * cx / 4, heightDu * cy / 8};
}

// The light grey of a dialog's face in the default window style.
Rgb HeadlessBackend::faceColor() const { return {0xEF, 0xEF, 0xEF}; }

void HeadlessBackend::callOnWindowThread(const std::function<void()>& fn) {
    WindowQueue::instance().call(fn);
}

void HeadlessBackend::postToWindowThread(std::function<void()> fn) {
    WindowQueue::instance().post(std::move(fn));
}

bool HeadlessBackend::waitPumping(const std::function<bool()>& done,
                                  std::optional<std::chrono::steady_clock::time_point> deadline) {
    return WindowQueue::instance().wait(done, deadline);
}

void HeadlessBackend::wakeWindowThread() { WindowQueue::instance().wake(); }

int HeadlessBackend::messageBox(Dialog*, const std::string& text, const std::string& caption,
                                unsigned flags) {
    Box box{text, caption, flags};
    int answer;
    {
        std::lock_guard guard(lock_);
        boxes_.push_back(box);
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        } else {
            // The low four bits hold the button set and the icon sits above them: MB_YESNO with
            // MB_ICONQUESTION is 0x24, which masks to 4 and answers IDYES.
            answer = (flags & 0xF) == MB_YESNO ? IDYES : IDOK;
        }
    }
    // Called outside the lock, so the hook may use boxes() or queueAnswer(). The answer is already
    // fixed; one queued here serves a later box.
    if (onBox) onBox(box);
    return answer;
}

std::optional<std::string> HeadlessBackend::fileDialog(Dialog*, FileDialogKind kind,
                                                       const std::string& proposed,
                                                       const std::string& filter) {
    std::lock_guard guard(lock_);
    fileBoxes_.push_back({kind, proposed, filter});
    // With nothing queued the box counts as cancelled. Queuing nullopt scripts a cancel ahead of
    // later paths.
    if (files_.empty()) return std::nullopt;
    auto answer = files_.front();
    files_.pop_front();
    return answer;
}

void HeadlessBackend::queueAnswer(int answer) {
    std::lock_guard guard(lock_);
    answers_.push_back(answer);
}

void HeadlessBackend::queueFile(std::optional<std::string> path) {
    std::lock_guard guard(lock_);
    files_.push_back(std::move(path));
}

std::vector<HeadlessBackend::Box> HeadlessBackend::boxes() const {
    std::lock_guard guard(lock_);
    return boxes_;
}

std::vector<HeadlessBackend::FileBox> HeadlessBackend::fileBoxes() const {
    std::lock_guard guard(lock_);
    return fileBoxes_;
}

void HeadlessBackend::clearRecords() {
    // Unused answers and paths are dropped along with the records, so the next script starts from
    // empty queues.
    std::lock_guard guard(lock_);
    boxes_.clear();
    fileBoxes_.clear();
    answers_.clear();
    files_.clear();
}

}  // namespace ui
