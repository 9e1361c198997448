#pragma once
// Zero-filled working buffers that release themselves on every way out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace platform {

class ZeroBuffer {
  public:
    ZeroBuffer() = default;
    // An allocation that fails leaves an empty buffer (operator bool false), never throws.
    static ZeroBuffer allocate(std::size_t size) {
        ZeroBuffer b;
        b.data_.reset(new (std::nothrow) uint8_t[size]());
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
    std::unique_ptr<uint8_t[]> data_;
    std::size_t size_ = 0;
};

}  // namespace platform
