#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A temporary file nobody else can open and the system removes however the process ends
// (unlinked at once on Linux, deleted on close on Windows), written and read at offsets:
// where a store keeps what it cannot keep in memory. ok() is false where none could be made.
class ScratchFile {
  public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool ok() const;
    bool write(uint64_t offset, const void* data, std::size_t n);
    // False where the file could not give all n bytes; those read as zero.
    bool read(uint64_t offset, void* data, std::size_t n) const;
    // Gives the disk back: the file is empty again.
    void empty();

  private:
#ifdef _WIN32
    void* handle_ = nullptr;  // a HANDLE
#else
    int fd_ = -1;
#endif
};

}  // namespace platform
