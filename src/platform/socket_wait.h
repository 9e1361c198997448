#pragma once
// Waiting for a network socket that another thread may give up on: the results database's
// connections wait on their socket and on a stop another thread raises, so that ending the
// program never waits for a server that stopped answering.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

class StopSignal;
enum class SocketReady { Ready, Stopped, TimedOut, Failed };

// Until socket (a descriptor, or a Windows SOCKET) can be written (writable) or read, stop
// (when given) is raised or timeout has passed. Failed with error set when the system's
// wait fails.
SocketReady waitForSocket(std::intptr_t socket, bool writable, const StopSignal* stop,
                          std::chrono::milliseconds timeout, std::string& error);

// Raised once by any thread; every wait on it ends then, and every later one at once.
class StopSignal {
  public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise();
    bool raised() const { return raised_.load(); }

  private:
    friend SocketReady waitForSocket(std::intptr_t, bool, const StopSignal*,
                                     std::chrono::milliseconds, std::string&);
    std::atomic<bool> raised_{false};
    int wakeFd_ = -1;  // Linux: an eventfd polled beside the socket
};

}  // namespace platform
