#include "platform/scratch_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
// Last: it defines macros of common names.
#include "platform/windows_api.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

ScratchFile::ScratchFile() {
#ifdef _WIN32
    wchar_t dir[MAX_PATH + 1], path[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(dir, L"ztp", 0, path) == 0) return;
    handle_ = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        handle_ = nullptr;
        DeleteFileW(path);
    }
#else
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvanetp-scratch-XXXXXX";
    fd_ = mkostemp(path.data(), O_CLOEXEC);
    if (fd_ >= 0) unlink(path.c_str());
#endif
}

ScratchFile::~ScratchFile() {
#ifdef _WIN32
    if (handle_) CloseHandle(handle_);
#else
    if (fd_ >= 0) close(fd_);
#endif
}

bool ScratchFile::ok() const {
#ifdef _WIN32
    return handle_ != nullptr;
#else
    return fd_ >= 0;
#endif
}

bool ScratchFile::write(uint64_t offset, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
#ifdef _WIN32
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        if (!WriteFile(handle_, p, static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)), &done,
                       &at) ||
            done == 0)
            return false;
#else
        ssize_t done = pwrite(fd_, p, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
#endif
        p += done;
        n -= static_cast<std::size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
    return true;
}

bool ScratchFile::read(uint64_t offset, void* data, std::size_t n) const {
    char* p = static_cast<char*>(data);
    while (n > 0) {
#ifdef _WIN32
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        if (!ReadFile(handle_, p, static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)), &done,
                      &at) ||
            done == 0)
            break;
#else
        ssize_t done = pread(fd_, p, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
#endif
        p += done;
        n -= static_cast<std::size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
    // Only a failing disk gets here: the bytes read as zero rather than as garbage.
    std::memset(p, 0, n);
    return n == 0;
}

void ScratchFile::empty() {
#ifdef _WIN32
    LARGE_INTEGER zero{};
    if (SetFilePointerEx(handle_, zero, nullptr, FILE_BEGIN)) SetEndOfFile(handle_);
#else
    (void)!ftruncate(fd_, 0);
#endif
}

}  // namespace platform
