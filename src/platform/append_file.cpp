/*
 * Wraps the system's descriptor calls for append-only files, one set per platform, and replaces
 * whole files through a temporary one. replaceDurably is shared by both platforms and relies on
 * whichever syncData was built. Failures come back as return values with errno set, but closeFile
 * and syncFolder report nothing.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>

#include "platform/files.h"

namespace platform {

#ifdef _WIN32
int createForAppend(const std::string& path) {
    // The wide name: the narrow calls would read UTF-8 as the ANSI code page.
    return ::_wopen(pathFromUtf8(path).c_str(),
                    _O_WRONLY | _O_CREAT | _O_EXCL | _O_APPEND | _O_BINARY, 0644);
}
long writeSome(int fd, const char* data, std::size_t size) {
    return ::_write(fd, data, static_cast<unsigned>(size));
}
int syncData(int fd) { return ::_commit(fd); }
void closeFile(int fd) { ::_close(fd); }
void syncFolder(const std::string&) {}  // NTFS keeps the name with its first write
#else
int createForAppend(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
}
long writeSome(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
int syncData(int fd) { return ::fdatasync(fd); }
void closeFile(int fd) { ::close(fd); }
void syncFolder(const std::string& dir) {
    if (int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        ::fsync(d);
        ::close(d);
    }
}
#endif

bool replaceDurably(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".new";
    std::FILE* file = openFile(temporary, "wb");
    if (!file) return false;
    // The flush hands stdio's buffer to the system first, since syncData reaches only what the
    // descriptor has received.
    bool ok =
        std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
#ifdef _WIN32
    ok = ok && syncData(::_fileno(file)) == 0;
#else
    ok = ok && syncData(::fileno(file)) == 0;
#endif
    // Kept now because fclose and removeFile may overwrite errno; a failing fclose replaces it
    // only when everything before it succeeded.
    int error = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // Renamed only once synced and closed, so a failed write leaves path's old content alone.
    if (ok && !replaceFile(temporary, path)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        removeFile(temporary);
        errno = error;
    }
    return ok;
}

}  // namespace platform
