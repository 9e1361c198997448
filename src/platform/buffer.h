#pragma once
// Working buffers that release themselves on every way out: zero-filled ones for one use, and
// kept ones that a test or component reuses for the whole session.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace platform {

class ZeroBuffer {
  public:
    ZeroBuffer() = default;
    // An allocation that fails leaves an empty buffer (operator bool false), never throws.
    // calloc: a large buffer comes as fresh zero pages, which are not written (and so not
    // faulted in) before they are used.
    static ZeroBuffer allocate(std::size_t size) {
        ZeroBuffer b;
        b.data_.reset(static_cast<uint8_t*>(std::calloc(size > 0 ? size : 1, 1)));
        b.size_ = b.data_ ? size : 0;
        return b;
    }
    explicit operator bool() const { return data_ != nullptr; }
    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    void release() {
        data_.reset();
        size_ = 0;
    }

  private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> data_;
    std::size_t size_ = 0;
};

// A buffer of tens of MB that each run of a test needs again is kept rather than freed: it
// grows to the largest size asked for and keeps its pages, so a run touches fresh memory
// once, whatever the allocator would have done with a freed block (which depends on its
// thresholds and on what the program's other threads allocate).
class KeptBuffer {
  public:
    // At least size bytes, holding whatever an earlier use left there; null when a larger
    // buffer cannot be had (the smaller one is let go first, so the peak never holds both).
    uint8_t* reserve(std::size_t size) {
        if (size > size_ || !data_) {
            release();
            data_.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
            size_ = data_ ? size : 0;
        }
        return data_.get();
    }
    void release() {
        data_.reset();
        size_ = 0;
    }

  private:
    std::unique_ptr<uint8_t[]> data_;
    std::size_t size_ = 0;
};

}  // namespace platform
