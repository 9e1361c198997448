/*
 * Waits until one socket can be read or written, a deadline passes, or another thread raises a
 * StopSignal. Each turn of the loop checks the flag first, then the time left, and only then
 * polls, so a stop already raised wins over a ready socket. On Linux the signal is an eventfd
 * polled beside the socket; on Windows, or without an eventfd, the wait is cut into slices and the
 * flag read again. A StopSignal must outlive the waits it was given to.
 */
#include "platform/socket_wait.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32

StopSignal::StopSignal() = default;
StopSignal::~StopSignal() = default;
void StopSignal::raise() { raised_ = true; }

SocketReady waitForSocket(std::intptr_t socket, bool writable, const StopSignal* stop,
                          std::chrono::milliseconds timeout, std::string& error) {
    // Winsock waits on sockets alone: the stop is looked at between slices of the wait,
    // short enough that ending the program does not notice them.
    constexpr std::chrono::milliseconds kSlice{50};
    // Fixed once on the steady clock, so neither slices nor a change of the system time stretch
    // the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (stop && stop->raised()) return SocketReady::Stopped;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return SocketReady::TimedOut;
        WSAPOLLFD fd{static_cast<SOCKET>(socket),
                     static_cast<SHORT>(writable ? POLLWRNORM : POLLRDNORM), 0};
        int n = WSAPoll(&fd, 1, static_cast<INT>(std::min(left, stop ? kSlice : left).count()));
        if (n == SOCKET_ERROR) {
            error = "socket wait failed (error " + std::to_string(WSAGetLastError()) + ")";
            return SocketReady::Failed;
        }
        // Zero means only that this slice ran out, so the loop goes on. An error or hang-up on the
        // socket also counts as Ready.
        if (n > 0) return SocketReady::Ready;
    }
}

#else

StopSignal::StopSignal() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
StopSignal::~StopSignal() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}
void StopSignal::raise() {
    // Set before the write, so a thread the eventfd wakes already finds raised() true.
    raised_ = true;
    uint64_t one = 1;
    if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
        // The flag alone still ends a wait at its next slice.
    }
}

SocketReady waitForSocket(std::intptr_t socket, bool writable, const StopSignal* stop,
                          std::chrono::milliseconds timeout, std::string& error) {
    // Without an eventfd (none left) the flag is looked at between slices of the wait.
    constexpr std::chrono::milliseconds kSlice{50};
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (stop && stop->raised()) return SocketReady::Stopped;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A negative time would make poll wait without end, so it never gets that far.
        if (left.count() <= 0) return SocketReady::TimedOut;
        int wake = stop ? stop->wakeFd_ : -1;
        if (stop && wake < 0) left = std::min(left, kSlice);
        pollfd fds[2] = {
            {static_cast<int>(socket), static_cast<short>(writable ? POLLOUT : POLLIN), 0},
            {wake, POLLIN, 0}};
        int n = ::poll(fds, wake >= 0 ? 2 : 1, static_cast<int>(left.count()));
        // A signal handler ran: the time left is worked out again from the deadline.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            return SocketReady::Failed;
        }
        // The eventfd is never read here, so once raised it stays readable and ends every wait
        // that polls it.
        if (wake >= 0 && (fds[1].revents & POLLIN)) return SocketReady::Stopped;
        if (n > 0) return SocketReady::Ready;
    }
}

#endif

}  // namespace platform
