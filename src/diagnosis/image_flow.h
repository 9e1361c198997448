#pragma once
// Counts a streaming test's image notifications and the longest wait between two of them (or
// from the start to the first). Any thread; the handler notes, the test reads after its wait.
#include <chrono>
#include <cstdint>
#include <mutex>

#include "diagnosis/diagnosis.h"

namespace diagnosis {

class ImageFlowRecorder {
  public:
    void start(uint64_t expected) {
        std::lock_guard guard(lock_);
        flow_ = ImageFlow();
        flow_.expected = expected;
        last_ = std::chrono::steady_clock::now();
    }
    void note() {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard guard(lock_);
        const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
        if (gap > flow_.longestGapMs) flow_.longestGapMs = gap;
        last_ = now;
        ++flow_.received;
    }
    ImageFlow result() const {
        std::lock_guard guard(lock_);
        return flow_;
    }

  private:
    mutable std::mutex lock_;
    ImageFlow flow_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace diagnosis
