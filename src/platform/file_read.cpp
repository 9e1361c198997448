#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#ifdef _WIN32
#include <io.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/windows_api.h"
#include "platform/windows_text.h"
#else
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#endif

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace platform {

namespace {
// 0 when fd is a regular file, otherwise the errno that says why it is not read.
int notReadable(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return kNotRegularFile;
    return 0;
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
struct StandardInputStop {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::function<void(int)> stopped;
};
StandardInputStop& standardInputStop() {
    static StandardInputStop stop;
    return stop;
}

#ifndef _WIN32
// Waits until fd has something to read (or its end), a stop signal comes or the deadline
// passes; the two last end the program through the stop's callback.
void waitForInput(int fd, const StandardInputStop& stop) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    // Only signals the thread blocks wait in the queue for a signalfd; others act at once.
    for (int s : {SIGINT, SIGTERM})
        if (!sigismember(&blocked, s)) sigdelset(&signals, s);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    for (;;) {
        int timeout = -1;
        if (stop.deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *stop.deadline - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {signalFd, POLLIN, 0}};
        const int n = ::poll(fds, signalFd >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0 && signalFd >= 0 && (fds[1].revents & POLLIN)) {
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                stop.stopped(static_cast<int>(info.ssi_signo));
        }
        if (n > 0 && fds[0].revents != 0) break;
        if (n == 0) stop.stopped(0);
        if (n < 0) break;  // the read that follows says what is wrong
    }
    if (signalFd >= 0) ::close(signalFd);
}
#endif

// fd's content to its end, waiting for it only as long as the stop allows; fd is closed.
std::optional<std::string> readToEnd(int fd, std::size_t limit);

#ifdef _WIN32
// Windows cannot wait for a pipe to have something to read, and a read of one cannot be
// interrupted: the reads are made on a thread of their own while this one waits for them,
// for Ctrl+C or Ctrl+Break, and for the deadline. A stop ends the program through the stop's
// callback with the reader still in its read (ending the process ends it too).
struct StandardInputWait {
    std::mutex lock;
    std::condition_variable changed;
    int signal = 0;  // SIGINT for Ctrl+C, SIGTERM for Ctrl+Break, as a headless run takes them
    bool read = false;
};
StandardInputWait& standardInputWait() {
    static StandardInputWait wait;
    return wait;
}

BOOL WINAPI onStopDuringRead(DWORD event) {
    const int signal = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGTERM : 0;
    if (signal == 0) return FALSE;
    StandardInputWait& wait = standardInputWait();
    {
        std::lock_guard guard(wait.lock);
        if (wait.signal == 0) wait.signal = signal;
    }
    wait.changed.notify_all();
    return TRUE;
}

std::optional<std::string> readWhileStoppable(int fd, std::size_t limit,
                                              const StandardInputStop& stop) {
    StandardInputWait& wait = standardInputWait();
    {
        std::lock_guard guard(wait.lock);
        wait.read = false;
    }
    SetConsoleCtrlHandler(onStopDuringRead, TRUE);
    std::optional<std::string> content;
    int error = 0;
    std::thread reader([&] {
        content = readToEnd(fd, limit);
        error = errno;
        {
            std::lock_guard guard(wait.lock);
            wait.read = true;
        }
        wait.changed.notify_all();
    });
    int signal = 0;
    bool timedOut = false;
    {
        std::unique_lock guard(wait.lock);
        auto over = [&] { return wait.read || wait.signal != 0; };
        if (stop.deadline)
            timedOut = !wait.changed.wait_until(guard, *stop.deadline, over);
        else
            wait.changed.wait(guard, over);
        if (!wait.read) signal = wait.signal;
    }
    if (timedOut || signal != 0) {
        reader.detach();  // left in its read; the callback ends the program
        stop.stopped(timedOut ? 0 : signal);
        std::abort();  // the callback must not return
    }
    reader.join();
    SetConsoleCtrlHandler(onStopDuringRead, FALSE);
    errno = error;
    return content;
}
#endif

// Standard input to its end, waiting for it only as long as the stop allows.
std::optional<std::string> readStandardInput(std::size_t limit) {
    int fd = standardInputCopy();
    if (fd < 0) return std::nullopt;
#ifdef _WIN32
    if (standardInputStop().stopped) return readWhileStoppable(fd, limit, standardInputStop());
#endif
    return readToEnd(fd, limit);
}

std::optional<std::string> readToEnd(int fd, std::size_t limit) {
    std::string content;
    char chunk[65536];
    for (;;) {
#ifndef _WIN32
        if (standardInputStop().stopped) waitForInput(fd, standardInputStop());
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
#else
        const int n = _read(fd, chunk, sizeof chunk);
#endif
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (n == 0) break;
        if (content.size() + static_cast<std::size_t>(n) > limit) {
            ::close(fd);
            errno = EFBIG;
            return std::nullopt;
        }
        content.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}
}  // namespace

void setStandardInputStop(std::optional<std::chrono::steady_clock::time_point> deadline,
                          std::function<void(int signal)> stopped) {
    standardInputStop() = {deadline, std::move(stopped)};
}

int openForReading(const std::string& path) {
    if (path == "-") return standardInputCopy();
#ifdef _WIN32
    // Wide for the name; binary, or the C library would turn "\r\n" into "\n".
    int fd = _wopen(wideFromUtf8(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) directoryIsEisdir(path);
#else
    // Without O_NONBLOCK, opening a FIFO waits for a writer, and neither a time limit nor a
    // stop signal would end that wait. A regular file reads the same either way.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
#endif
    if (fd < 0) return -1;
    if (int why = notReadable(fd); why != 0) {
        ::close(fd);
        errno = why;
        return -1;
    }
#ifndef _WIN32
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
    return fd;
}

std::FILE* openFileForReading(const std::string& path) {
    int fd = openForReading(path);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit) {
    if (path == "-") return readStandardInput(limit);
    std::FILE* file = openFileForReading(path);
    if (!file) return std::nullopt;
    struct stat info {};
    if (::fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) > limit) {
        std::fclose(file);
        errno = EFBIG;
        return std::nullopt;
    }
    // Standard input, or a file that grows while it is read, is held to the limit as it comes.
    std::string content;
    char chunk[65536];
    std::size_t n;
    bool tooLarge = false;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (content.size() + n > limit) {
            tooLarge = true;
            break;
        }
        content.append(chunk, n);
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (tooLarge || failed) {
        errno = tooLarge ? EFBIG : error;
        return std::nullopt;
    }
    return content;
}

std::string cannotBeRead(int error) {
    if (error == kNotRegularFile) return "cannot be read: not a regular file";
    if (error == EFBIG) return "cannot be read: larger than 16 MiB";
    return "cannot be read";
}

}  // namespace platform
