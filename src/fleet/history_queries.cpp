/*
 * Runs history queries, each on its own connection, and lets another thread shut them down. A
 * count of running queries, guarded by the lock, links the two sides: stop() refuses new queries,
 * raises the signal given to the open connections and waits for the count to reach zero.
 */
#include "fleet/history_queries.h"

#include <cstdint>

#include "fleet/queries.h"

namespace fleet {

HistoryQueries::HistoryQueries(std::string conninfo, Limits limits)
    : conninfo_(std::move(conninfo)), limits_(limits) {}

HistoryQueries::~HistoryQueries() = default;

bool HistoryQueries::query(const std::string& serial, std::vector<std::string>& lines,
                           std::string& error) {
    {
        std::lock_guard guard(lock_);
        if (stopped_) {
            error = "stopped";
            return false;
        }
        ++running_;
    }
    // Lowers the count on each return path. Since db is declared later, it is destroyed before
    // this runs.
    struct Leave {
        HistoryQueries& q;
        ~Leave() {
            std::lock_guard guard(q.lock_);
            --q.running_;
            q.idle_.notify_all();
        }
    } leave{*this};
    auto db = Connection::open(conninfo_, limits_, error, &stop_);
    if (!db) return false;
    auto rows = queryHistory(*db, {serial, "", ""}, error);
    if (!rows) return false;
    for (const auto& row : *rows) lines.push_back(historyRowLine(row));
    return true;
}

bool HistoryQueries::stop(std::chrono::milliseconds grace) {
    std::unique_lock guard(lock_);
    stopped_ = true;
    stop_.raise();
    return idle_.wait_for(guard, grace, [this] { return running_ == 0; });
}

}  // namespace fleet
