#pragma once
// Stopping a headless run from outside, where there is no キャンセル button: SIGINT and
// SIGTERM (Ctrl+C and Ctrl+Break on Windows), and a time limit. The first stop request
// cancels the run as キャンセル does; a second one ends the program at once.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class HeadlessStop {
  public:
    // Blocks SIGINT and SIGTERM in the calling thread and so in every thread it starts later,
    // so only the watcher below takes them. Call before any other thread starts.
    static void blockStopSignals();

    // Watches until destroyed. On the first stop request cancel() runs on the window thread
    // (after timeLimitMessage() is printed to standard error when the time limit made it);
    // on a second request endNow(exitStatus) runs there and must not return. Should the
    // window thread not take it, the program ends with that status anyway.
    HeadlessStop(std::optional<std::chrono::milliseconds> timeLimit, std::function<void()> cancel,
                 std::function<void(int exitStatus)> endNow);
    ~HeadlessStop();
    HeadlessStop(const HeadlessStop&) = delete;
    HeadlessStop& operator=(const HeadlessStop&) = delete;

  private:
    // Shared with the calls posted to the window thread, which may run after this is gone.
    struct Shared {
        std::function<void()> cancel;
        std::function<void(int)> endNow;
        std::atomic<bool> done{false};
    };
    void watch(std::optional<std::chrono::milliseconds> timeLimit);

    std::shared_ptr<Shared> shared_;
    bool cancelled_ = false;  // watcher thread only
    std::thread watcher_;
};
