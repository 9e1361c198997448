#include "app/headless_stop.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "ui/window_thread.h"

namespace {
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
// How long the window thread may take to end the program on a second request.
constexpr auto kEndNowGrace = std::chrono::seconds(3);
}  // namespace

void HeadlessStop::blockStopSignals() {
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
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
    const sigset_t set = stopSignals();
    const auto start = std::chrono::steady_clock::now();
    auto cancel = [this] {
        cancelled_ = true;
        ui::postToWindowThread([shared = shared_] {
            if (!shared->done) shared->cancel();
        });
    };
    while (!shared_->done) {
        // Short slices, so the end of the run is noticed soon.
        timespec slice{0, 50 * 1000 * 1000};
        const int signal = sigtimedwait(&set, nullptr, &slice);
        if (signal == SIGINT || signal == SIGTERM) {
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
