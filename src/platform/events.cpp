/*
 * Builds auto-reset events from a flag in each event. set() raises the flag and wakes the waits;
 * waitForEither, which waitForEvent also goes through, tests and clears it under the same lock, so
 * two waits cannot take one signal. Signals are not counted: two set() calls before a wait release
 * one wait.
 */
#include "platform/events.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// All events share one lock and one condition: waits on two events then need no
// registration of waiters, and event traffic in this program is a few calls a second.
class EventWaiter {
  public:
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& changed() {
        static std::condition_variable cv;
        return cv;
    }
    static bool& flag(AutoResetEvent& e) { return e.signalled_; }
    static bool flag(const AutoResetEvent& e) { return e.signalled_; }
};

void AutoResetEvent::set() {
    {
        std::lock_guard guard(EventWaiter::lock());
        signalled_ = true;
    }
    // Waits on other events sleep on the same condition; notify_one could wake one of those and
    // leave the right one asleep.
    EventWaiter::changed().notify_all();
}

void AutoResetEvent::reset() {
    std::lock_guard guard(EventWaiter::lock());
    signalled_ = false;
}

bool AutoResetEvent::isSet() const {
    std::lock_guard guard(EventWaiter::lock());
    return signalled_;
}

WaitResult waitForEvent(AutoResetEvent* event, std::optional<uint32_t> timeoutMs) {
    if (!event) return WaitResult::Failed;
    return waitForEither(event, nullptr, timeoutMs);
}

WaitResult waitForEither(AutoResetEvent* first, AutoResetEvent* second,
                         std::optional<uint32_t> timeoutMs) {
    if (!first) return WaitResult::Failed;
    std::unique_lock guard(EventWaiter::lock());
    auto ready = [&] {
        return EventWaiter::flag(*first) || (second && EventWaiter::flag(*second));
    };
    if (timeoutMs) {
        // Fixed once, so wake-ups for other events do not lengthen the wait. With 0 ms the flags
        // are still tested once.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*timeoutMs);
        if (!EventWaiter::changed().wait_until(guard, deadline, ready)) return WaitResult::Timeout;
    } else {
        EventWaiter::changed().wait(guard, ready);
    }
    if (EventWaiter::flag(*first)) {
        EventWaiter::flag(*first) = false;
        return WaitResult::First;
    }
    // The first flag is clear, so ready held through second, which is therefore not null.
    EventWaiter::flag(*second) = false;
    return WaitResult::Second;
}

}  // namespace platform
