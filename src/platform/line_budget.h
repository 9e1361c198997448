#pragma once
// A bound on a line that a faulty board can make the program write over and over (a hook
// that fires without end, a refill that keeps failing): the first lines are written, the
// rest only counted, so the owner can say in one line how many it left out. Any thread.
#include <atomic>
#include <cstdint>

namespace platform {

inline constexpr uint32_t kRepeatedLineLimit = 1000;

class LineBudget {
  public:
    explicit LineBudget(uint32_t limit = kRepeatedLineLimit) : limit_(limit) {}
    // True while the line may still be written; counts it either way.
    bool take() { return count_.fetch_add(1, std::memory_order_relaxed) < limit_; }
    // The lines left out since the last reset, and a fresh start.
    uint32_t takeOmitted() {
        uint32_t n = count_.exchange(0, std::memory_order_relaxed);
        return n > limit_ ? n - limit_ : 0;
    }
    void reset() { count_.store(0, std::memory_order_relaxed); }

  private:
    uint32_t limit_;
    std::atomic<uint32_t> count_{0};
};

}  // namespace platform
