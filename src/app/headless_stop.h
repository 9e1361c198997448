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

    // Watches until finish(). On the first stop request cancel() runs on the window thread
    // (after a line on standard error when it was the time limit that made it);
    // on a second request during the run endNow(exitStatus) runs there and must not return.
    // Should the window thread not take it, the program ends with that status anyway.
    // The time limit counts from since (the program's start, so that what came before the
    // run, such as reading standard input, counts too).
    HeadlessStop(std::optional<std::chrono::milliseconds> timeLimit,
                 std::chrono::steady_clock::time_point since, std::function<void()> cancel,
                 std::function<void(int exitStatus)> endNow);
    ~HeadlessStop();
    HeadlessStop(const HeadlessStop&) = delete;
    HeadlessStop& operator=(const HeadlessStop&) = delete;

    // The run has ended by itself: from now on a stop request is only counted, so the
    // program can write what the run did before it ends. Window thread.
    void runEnded();
    // Stops watching (at once, whatever the watcher was waiting for) and returns the exit
    // status a second stop request asked for (128 + its signal), 0 if there was none. A
    // request the window thread never took, or that came after the run, counts too. Window
    // thread; once.
    int finish();

  private:
    // Shared with the calls posted to the window thread, which may run after this is gone.
    struct Shared {
        std::function<void()> cancel;
        std::function<void(int)> endNow;
        std::atomic<bool> done{false};
        std::atomic<bool> runOver{false};
    };
    struct Wakeup;
    void watch(std::optional<std::chrono::milliseconds> timeLimit,
               std::chrono::steady_clock::time_point since);
    // One stop request (SIGINT or SIGTERM), on the watcher or, after it, in finish().
    void request(int signal);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Wakeup> wakeup_;
    int requests_ = 0;      // watcher thread, then finish()
    int secondStatus_ = 0;  // the exit status of the second request
    bool finished_ = false;
    std::thread watcher_;
};
