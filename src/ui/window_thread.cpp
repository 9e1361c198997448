/*
 * Keeps the window thread's id in one atomic and uses it to choose between running code on the
 * caller and handing it to the backend; delayed posts and waits go to the backend whatever the id.
 */
#include "ui/window_thread.h"

#include <atomic>
#include <thread>

#include "ui/backend.h"

namespace ui {

namespace {
// A default-constructed id means no thread has been made the window thread yet.
std::atomic<std::thread::id> windowThread{};
}  // namespace

void setWindowThreadToCurrent() { windowThread = std::this_thread::get_id(); }

bool onWindowThread() {
    std::thread::id t = windowThread.load();
    return t == std::thread::id{} || t == std::this_thread::get_id();
}

void runOnWindowThread(const std::function<void()>& fn) {
    if (onWindowThread()) {
        fn();
        return;
    }
    backend().callOnWindowThread(fn);
}

void postToWindowThread(std::function<void()> fn) {
    // Unlike runOnWindowThread, a post made on the window thread itself is still queued, so fn
    // does not run inside its caller.
    if (windowThread.load() == std::thread::id{}) {
        fn();
        return;
    }
    backend().postToWindowThread(std::move(fn));
}

void postToWindowThreadAfter(std::chrono::milliseconds delay, std::function<void()> fn) {
    backend().postToWindowThreadAfter(delay, std::move(fn));
}

std::chrono::milliseconds displayFrame() { return backend().displayFrame(); }

bool delaysPosts() { return backend().delaysPosts(); }

bool waitPumping(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Adding max() to now() would overflow the time point, so an endless wait passes no deadline
    // at all.
    if (limit != std::chrono::milliseconds::max())
        deadline = std::chrono::steady_clock::now() + limit;
    return backend().waitPumping(done, deadline);
}

void wakeWindowThread() { backend().wakeWindowThread(); }

}  // namespace ui
