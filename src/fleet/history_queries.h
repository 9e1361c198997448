#pragma once
// The 実行履歴 window's view of every station's runs. Each query runs on a thread the window
// starts and may outlive the window; stop() ends every one at once, so the program's end never
// leaves a thread inside libpq.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fleet/connection.h"
#include "platform/socket_wait.h"

namespace fleet {

class HistoryQueries {
  public:
    HistoryQueries(std::string conninfo, Limits limits);
    ~HistoryQueries();
    HistoryQueries(const HistoryQueries&) = delete;
    HistoryQueries& operator=(const HistoryQueries&) = delete;

    // Any thread. The history lines of every station for a serial filter ("" for all), as
    // --history --db prints them, or false with error set; waits at most as the limits allow.
    bool query(const std::string& serial, std::vector<std::string>& lines, std::string& error);

    // Ends the running queries at once and refuses new ones; waits up to grace for them to
    // return. True when none is still running.
    bool stop(std::chrono::milliseconds grace);

  private:
    std::string conninfo_;
    Limits limits_;
    platform::StopSignal stop_;
    std::mutex lock_;
    std::condition_variable idle_;
    int running_ = 0;
    bool stopped_ = false;
};

}  // namespace fleet
