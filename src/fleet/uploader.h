#pragma once
// The station's background uploader: sends each test line of the results folder's records
// once it is on the disk, and at its start whatever earlier runs left unsent, many records to
// a transaction as the collector does. The run only tells it that a record grew (a lock and a
// wake-up); all reading, connecting and sending happen on its own thread, whose every wait is
// bounded and ends at once on stop(). What a run tells of goes before what earlier runs left.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fleet/connection.h"

namespace fleet {

struct UploaderOptions {
    std::string conninfo;
    std::string resultsDir;
    Limits limits;
    // Between attempts while the database cannot be reached.
    std::chrono::milliseconds retryInterval{5000};
    // A batch (one transaction) holds at most this many records and stops taking records once
    // it holds this many bytes of lines: a run's new lines wait behind at most one batch.
    std::size_t recordsPerBatch = 200;
    uint64_t bytesPerBatch = 4 << 20;
    // A run's lines are noted in the results folder's ledger at most this often, and when the
    // uploader stops (a catch-up batch at once).
    std::chrono::milliseconds ledgerInterval{1000};
    // Uploader thread, once per uploader: the database could not be reached (the reason has
    // no password in it).
    std::function<void(const std::string& reason)> onUnreachable;
    // Uploader thread, once per record and change of it: the record (a file name of the
    // folder) is not sent, for the reason given (the record reader's or the server's); it is
    // noted in the ledger and tried again once it changes.
    std::function<void(const std::string& file, const std::string& reason)> onRefused;
    // Uploader thread, after each attempt: how many records it looked at and whether it was
    // stored. The tests wait on it instead of on the clock.
    std::function<void(std::size_t records, bool stored)> onBatch;
};

class Uploader {
  public:
    explicit Uploader(UploaderOptions options);
    // finish() with the default budget.
    ~Uploader();
    Uploader(const Uploader&) = delete;
    Uploader& operator=(const Uploader&) = delete;

    void start();
    // Any thread, cheap: the record at path has new lines on the disk.
    void recordGrew(const std::string& path);
    // Ends the thread: a statement under way is abandoned (its transaction never commits and
    // the lines stay unsent for the next start). Returns within about grace even when the
    // server does not answer.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(100));

    // At the program's end: the last lines of the run get most of budget to reach the
    // database, then stop() takes the rest. Returns within about budget whatever the server
    // does; what is not sent by then goes at the next start.
    void finish(std::chrono::milliseconds budget = std::chrono::milliseconds(150));

    // For tests: wait until everything known is sent (true) or the timeout passes.
    bool waitIdle(std::chrono::milliseconds timeout);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace fleet
