#include "app/headless_stop.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "ui/window_thread.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {
// How long the window thread may take to end the program on a second request.
constexpr auto kEndNowGrace = std::chrono::seconds(3);

#ifdef _WIN32
// Windows has no signals to wait for: Ctrl+C and Ctrl+Break reach a handler on a thread the
// system starts, which leaves the request here for the watcher.
std::atomic<int> pendingStop{0};

BOOL WINAPI onConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT) {
        pendingStop = SIGINT;
        return TRUE;
    }
    if (event == CTRL_BREAK_EVENT) {
        pendingStop = SIGTERM;
        return TRUE;
    }
    return FALSE;
}

// The stop request that came within 50 ms (SIGINT or SIGTERM), or 0.
int waitForStopSignal() {
    for (int i = 0; i < 5; ++i) {
        if (int signal = pendingStop.exchange(0)) return signal;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
#else
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// The stop signal that came within 50 ms (SIGINT or SIGTERM), or 0. Short slices, so the end
// of the run is noticed soon.
int waitForStopSignal() {
    const sigset_t set = stopSignals();
    timespec slice{0, 50 * 1000 * 1000};
    const int signal = sigtimedwait(&set, nullptr, &slice);
    return signal == SIGINT || signal == SIGTERM ? signal : 0;
}
#endif
}  // namespace

void HeadlessStop::blockStopSignals() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

HeadlessStop::HeadlessStop(std::optional<std::chrono::milliseconds> timeLimit,
                           std::function<void()> cancel, std::function<void(int)> endNow)
    : shared_(std::make_shared<Shared>()) {
    shared_->cancel = std::move(cancel);
    shared_->endNow = std::move(endNow);
    watcher_ = std::thread([this, timeLimit] { watch(timeLimit); });
}

HeadlessStop::~HeadlessStop() {
    shared_->done = true;
    watcher_.join();
}

void HeadlessStop::watch(std::optional<std::chrono::milliseconds> timeLimit) {
    const auto start = std::chrono::steady_clock::now();
    auto cancel = [this] {
        cancelled_ = true;
        ui::postToWindowThread([shared = shared_] {
            if (!shared->done) shared->cancel();
        });
    };
    while (!shared_->done) {
        const int signal = waitForStopSignal();
        if (signal != 0) {
            if (!cancelled_) {
                cancel();
                continue;
            }
            // The second request: the program ends now, with what it has.
            const int status = 128 + signal;
            ui::postToWindowThread([shared = shared_, status] {
                if (!shared->done) shared->endNow(status);
            });
            const auto posted = std::chrono::steady_clock::now();
            while (!shared_->done && std::chrono::steady_clock::now() - posted < kEndNowGrace)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!shared_->done) {
                std::fflush(nullptr);
                std::_Exit(status);
            }
            continue;
        }
        if (timeLimit && !cancelled_ && std::chrono::steady_clock::now() - start >= *timeLimit) {
            const auto seconds = std::chrono::duration<double>(*timeLimit).count();
            std::fprintf(stderr, "zorvanetp: the time limit of %g s cancelled the run\n", seconds);
            std::fflush(stderr);
            cancel();
        }
    }
}
