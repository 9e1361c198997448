#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#ifdef _WIN32
#include <io.h>

#include "platform/windows_text.h"
#endif

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace platform {

namespace {
bool isDirectory(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

#ifdef _WIN32
// Windows refuses to open a directory at all (EACCES); it is still EISDIR to the callers.
void directoryIsEisdir(const std::string& path) {
    std::error_code ec;
    if (errno == EACCES && std::filesystem::is_directory(pathFromUtf8(path), ec)) errno = EISDIR;
}
#endif

// "-" is standard input, as with every command-line tool: a copy of its descriptor, so that
// closing what was opened leaves standard input as it was.
int standardInputCopy() {
#ifdef _WIN32
    int fd = _dup(0);
    if (fd >= 0) _setmode(fd, _O_BINARY);
#else
    int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
#endif
    return fd;
}
}  // namespace

int openForReading(const std::string& path) {
    if (path == "-") return standardInputCopy();
#ifdef _WIN32
    // Wide for the name; binary, or the C library would turn "\r\n" into "\n".
    int fd = _wopen(wideFromUtf8(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) directoryIsEisdir(path);
#else
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (fd >= 0 && isDirectory(fd)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

std::FILE* openFileForReading(const std::string& path) {
    if (path == "-") {
        int fd = standardInputCopy();
        std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
        if (!file && fd >= 0) ::close(fd);
        return file;
    }
    std::FILE* file = openFile(path, "rb");
#ifdef _WIN32
    if (!file) directoryIsEisdir(path);
#endif
    if (file && isDirectory(fileno(file))) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    std::FILE* file = openFileForReading(path);
    if (!file) return std::nullopt;
    std::string content;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, n);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        errno = error;
        return std::nullopt;
    }
    return content;
}

}  // namespace platform
