#include "app/headless_stop.h"

#include <signal.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "ui/window_thread.h"

#ifdef _WIN32
#include "platform/windows_api.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>
#endif

namespace {
// How long the window thread may take to end the program on a second request.
constexpr auto kEndNowGrace = std::chrono::seconds(3);

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
// Windows has no signals to wait for: Ctrl+C and Ctrl+Break reach a handler on a thread the
// system starts, which queues the request here and wakes the watcher.
struct ConsoleRequests {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<int> signals;
};
ConsoleRequests& consoleRequests() {
    static ConsoleRequests requests;
    return requests;
}

BOOL WINAPI onConsoleControl(DWORD event) {
    int signal = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGTERM : 0;
    if (signal == 0) return FALSE;
    ConsoleRequests& r = consoleRequests();
    {
        std::lock_guard guard(r.lock);
        r.signals.push_back(signal);
    }
    r.changed.notify_all();
    return TRUE;
}
#else
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
#endif
}  // namespace

// What the watcher sleeps on: a stop request, the end of the watch, or a deadline, whichever
// comes first. Nothing polls.
#ifdef _WIN32
struct HeadlessStop::Wakeup {
    bool stop = false;  // under consoleRequests().lock

    // The next stop request, or 0 when woken, or when the deadline passed first.
    int wait(std::optional<Clock::time_point> deadline, const std::atomic<bool>&) {
        ConsoleRequests& r = consoleRequests();
        std::unique_lock guard(r.lock);
        auto ready = [&] { return stop || !r.signals.empty(); };
        if (deadline)
            r.changed.wait_until(guard, *deadline, ready);
        else
            r.changed.wait(guard, ready);
        return takeLocked();
    }
    // A request that is already there, without waiting.
    int take() {
        std::lock_guard guard(consoleRequests().lock);
        return takeLocked();
    }
    void wake() {
        ConsoleRequests& r = consoleRequests();
        {
            std::lock_guard guard(r.lock);
            stop = true;
        }
        r.changed.notify_all();
    }

  private:
    int takeLocked() {
        ConsoleRequests& r = consoleRequests();
        if (r.signals.empty()) return 0;
        int signal = r.signals.front();
        r.signals.pop_front();
        return signal;
    }
};
#else
// The stop signals arrive as reads of a signalfd; the end of the watch as a byte in a pipe.
struct HeadlessStop::Wakeup {
    int signals = -1;
    int pipe[2] = {-1, -1};

    Wakeup() {
        const sigset_t set = stopSignals();
        signals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
        if (pipe2(pipe, O_CLOEXEC) != 0) pipe[0] = pipe[1] = -1;
    }
    ~Wakeup() {
        for (int fd : {signals, pipe[0], pipe[1]})
            if (fd >= 0) close(fd);
    }

    // The next stop request, or 0 when woken, or when the deadline passed first.
    int wait(std::optional<Clock::time_point> deadline, const std::atomic<bool>& done) {
        for (;;) {
            if (int signal = take()) return signal;
            if (done) return 0;
            int timeout = -1;
            if (deadline) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                if (left.count() <= 0) return 0;
                timeout = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
            }
            // Out of descriptors, there may be neither: then look every 50 ms.
            if ((signals < 0 || pipe[0] < 0) && (timeout < 0 || timeout > 50)) timeout = 50;
            pollfd fds[2] = {{signals, POLLIN, 0}, {pipe[0], POLLIN, 0}};
            poll(fds, 2, timeout);
        }
    }
    // A request that is already there, without waiting.
    int take() {
        if (signals >= 0) {
            signalfd_siginfo info;
            if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                return static_cast<int>(info.ssi_signo);
            return 0;
        }
        const sigset_t set = stopSignals();
        timespec now{0, 0};
        const int signal = sigtimedwait(&set, nullptr, &now);
        return signal == SIGINT || signal == SIGTERM ? signal : 0;
    }
    void wake() {
        const char byte = 1;
        if (pipe[1] >= 0) (void)!write(pipe[1], &byte, 1);
    }
};
#endif

void HeadlessStop::blockStopSignals() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

HeadlessStop::HeadlessStop(std::optional<std::chrono::milliseconds> timeLimit,
                           Clock::time_point since, std::function<void()> cancel,
                           std::function<void(int)> endNow)
    : shared_(std::make_shared<Shared>()), wakeup_(std::make_unique<Wakeup>()) {
    shared_->cancel = std::move(cancel);
    shared_->endNow = std::move(endNow);
    watcher_ = std::thread([this, timeLimit, since] { watch(timeLimit, since); });
}

HeadlessStop::~HeadlessStop() {
    if (!finished_) finish();
}

void HeadlessStop::runEnded() { shared_->runOver = true; }

int HeadlessStop::finish() {
    finished_ = true;
    shared_->done = true;
    wakeup_->wake();
    watcher_.join();
    // What came meanwhile and the watcher did not read any more.
    shared_->runOver = true;
    while (int signal = wakeup_->take()) request(signal);
        // From here a stop request ends the program as the system ends it: the outputs are
        // written, and nobody is left to take the request.
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
#else
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
#endif
    return secondStatus_;
}

void HeadlessStop::request(int signal) {
    ++requests_;
    if (requests_ == 1) {
        if (shared_->runOver) return;
        ui::postToWindowThread([shared = shared_] {
            if (!shared->done && !shared->runOver) shared->cancel();
        });
        return;
    }
    if (secondStatus_ == 0) secondStatus_ = 128 + signal;
    if (shared_->runOver || requests_ > 2) return;
    // The second request during the run: the program ends now, with what it has.
    const int status = secondStatus_;
    ui::postToWindowThread([shared = shared_, status] {
        if (!shared->done && !shared->runOver) shared->endNow(status);
    });
    const auto posted = Clock::now();
    while (!shared_->done && Clock::now() - posted < kEndNowGrace) {
        // Further requests change nothing; the run's end (finish()) wakes this at once.
        if (wakeup_->wait(posted + kEndNowGrace, shared_->done)) ++requests_;
    }
    if (!shared_->done && !shared_->runOver) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
}

void HeadlessStop::watch(std::optional<std::chrono::milliseconds> timeLimit,
                         Clock::time_point since) {
    std::optional<Clock::time_point> deadline;
    if (timeLimit) deadline = since + *timeLimit;
    while (!shared_->done) {
        const int signal = wakeup_->wait(requests_ == 0 ? deadline : std::nullopt, shared_->done);
        if (shared_->done) {
            if (signal) request(signal);
            return;
        }
        if (signal != 0) {
            request(signal);
            continue;
        }
        if (deadline && requests_ == 0 && Clock::now() >= *deadline) {
            deadline.reset();
            if (shared_->runOver) continue;
            const auto seconds = std::chrono::duration<double>(*timeLimit).count();
            std::fprintf(stderr, "zorvanetp: the time limit of %g s cancelled the run\n", seconds);
            std::fflush(stderr);
            // The limit is the first request: a signal after it ends the program.
            ++requests_;
            ui::postToWindowThread([shared = shared_] {
                if (!shared->done && !shared->runOver) shared->cancel();
            });
        }
    }
}
