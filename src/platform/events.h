#pragma once
// Unnamed auto-reset events and the waits on one or two of them.
#include <cstdint>
#include <optional>

namespace platform {

// An auto-reset event: set() releases exactly one wait, then the event is clear again.
class AutoResetEvent {
  public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void set();
    void reset();
    bool isSet() const;

  private:
    friend class EventWaiter;
    bool signalled_ = false;  // guarded by the process-wide event lock
};

enum class WaitResult { First, Second, Timeout, Failed };

inline constexpr std::optional<uint32_t> kInfinite = std::nullopt;

// Waits until the event is set (and clears it), or the time limit passes.
// A null event is a closed handle: the wait fails at once.
WaitResult waitForEvent(AutoResetEvent* event, std::optional<uint32_t> timeoutMs = kInfinite);

// Waits on two events; when both are set, the first one wins and the second stays set.
WaitResult waitForEither(AutoResetEvent* first, AutoResetEvent* second,
                         std::optional<uint32_t> timeoutMs = kInfinite);

}  // namespace platform
