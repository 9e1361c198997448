/*
 * Sends the new lines of a folder's .jsonl records to the database from a background thread. File
 * names travel through the pending set: scanFolder() and recordGrew() put them in, run() takes one
 * at a time, and send() stores what lies past the ledger's entry and moves the entry on. The mutex
 * guards pending and the flags; wake rouses the thread, idle rouses those who wait for it. The
 * thread holds its own share of the state, so stop() can leave it behind when grace is over.
 */
#include "fleet/uploader.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "fleet/record_scan.h"
#include "fleet/upload.h"
#include "platform/files.h"

namespace fleet {

struct Uploader::State {
    UploaderOptions options;
    std::mutex mutex;
    std::condition_variable wake, idle;
    // A record that grows ten times before its turn is held once, and one send covers all its new
    // lines.
    std::set<std::string> pending;  // file names of the results folder
    // busy covers a name already taken out of pending but not yet dealt with; without it the empty
    // set would look like finished work.
    bool stopping = false, finished = false, busy = false, told = false;
    bool offline = false;  // the last attempt failed: the end of a run does not wait
    int stopFd = -1;
    std::thread thread;

    ~State() {
        if (stopFd >= 0) ::close(stopFd);
    }

    void run();
    void scanFolder();
    bool send(Connection& db, UploadLedger& ledger, const std::string& name);
};

void Uploader::State::scanFolder() {
    UploadLedger ledger(options.resultsDir);
    ledger.load();
    std::error_code ec;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& item :
         std::filesystem::directory_iterator(platform::pathFromUtf8(options.resultsDir), ec)) {
        if (!item.is_regular_file(ec) || item.path().extension() != ".jsonl") continue;
        std::string name = reinterpret_cast<const char*>(item.path().filename().u8string().c_str());
        // Sizes alone decide: with 500 bytes in the ledger a file of 620 is queued, one of 500 is
        // not.
        if (ledger.entry(name).bytes != item.file_size(ec)) pending.insert(name);
    }
}

// False means a failed upload, which makes run() queue the name again; true also covers a record
// with nothing to send.
bool Uploader::State::send(Connection& db, UploadLedger& ledger, const std::string& name) {
    std::string path = platform::joinPath(options.resultsDir, name);
    auto known = ledger.entry(name);
    ScannedRecord record;
    std::string error;
    if (!scanRecord(path, known.bytes, known.lines, record, error)) {
        // No header yet (the run just began) or not a record: nothing to send now.
        return true;
    }
    if (record.bytesRead == known.bytes) return true;
    UploadCount count;
    if (!uploadRecords(db, {&record}, count, error)) return false;
    // Set after the upload has succeeded; set earlier, a failed batch would count as stored and
    // its lines would be skipped.
    ledger.set(name, {record.bytesRead, record.linesRead});
    // Were the ledger not written, the lines would only be sent again, which stores nothing.
    ledger.save(error);
    return true;
}

void Uploader::State::run() {
    scanFolder();
    UploadLedger ledger(options.resultsDir);
    std::unique_ptr<Connection> db;
    auto nextTry = std::chrono::steady_clock::now();
    for (;;) {
        std::string name;
        {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                if (stopping) return;
                // A wake-up from recordGrew() does not shorten the pause after a failure: the
                // names wait until nextTry.
                if (!pending.empty() && std::chrono::steady_clock::now() >= nextTry) break;
                busy = false;
                idle.notify_all();
                if (pending.empty())
                    wake.wait(lock);
                else
                    wake.wait_until(lock, nextTry);
            }
            busy = true;
            name = *pending.begin();
            // Taken out before the send, so a recordGrew() during it queues the name again and the
            // newer lines get their own turn.
            pending.erase(pending.begin());
        }
        std::string error;
        if (!db || db->broken()) {
            db = Connection::open(options.conninfo, options.limits, error, stopFd);
        }
        bool sent = false;
        if (db) {
            ledger.load();
            sent = send(*db, ledger, name);
            if (!sent) error = "the upload failed";
        }
        if (sent) {
            std::lock_guard<std::mutex> lock(mutex);
            offline = false;
        } else {
            std::lock_guard<std::mutex> lock(mutex);
            offline = true;
            if (stopping) return;
            pending.insert(name);
            nextTry = std::chrono::steady_clock::now() + options.retryInterval;
            // The next attempt gets a new connection either way: a broken one is replaced above,
            // any other is dropped here.
            if (db && !db->broken()) db.reset();
            if (!told) {
                told = true;
                // Called with the mutex held, so the callback must not call back into this
                // uploader.
                if (options.onUnreachable) options.onUnreachable(error);
            }
        }
    }
}

Uploader::Uploader(UploaderOptions options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    state_->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Uploader::~Uploader() { finish(); }

void Uploader::finish(std::chrono::milliseconds budget) {
    if (!state_->thread.joinable()) return;
    auto start = std::chrono::steady_clock::now();
    {
        auto& s = *state_;
        std::unique_lock<std::mutex> lock(s.mutex);
        // Of a budget of 150 ms at most 100 go to sending, which leaves about 50 for stop(). A
        // failed last attempt ends this wait early.
        s.idle.wait_for(lock, budget * 2 / 3,
                        [&] { return s.finished || s.offline || (!s.busy && s.pending.empty()); });
    }
    auto left = budget - std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start);
    stop(std::max(left, std::chrono::milliseconds(10)));
}

void Uploader::start() {
    auto state = state_;
    // Set before the thread exists, so a waitIdle() right after start() does not take the
    // unscanned folder for finished work.
    state->busy = true;
    state->thread = std::thread([state] {
        state->run();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
        state->busy = false;
        state->idle.notify_all();
    });
}

void Uploader::recordGrew(const std::string& path) {
    std::string name =
        reinterpret_cast<const char*>(platform::pathFromUtf8(path).filename().u8string().c_str());
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->pending.insert(name);
    state_->wake.notify_one();
}

void Uploader::stop(std::chrono::milliseconds grace) {
    auto& s = *state_;
    if (!s.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The flag comes before the write to stopFd: a send that fails because of the stop then
        // finds it set and is not treated as an outage.
        s.stopping = true;
        s.wake.notify_all();
    }
    uint64_t one = 1;
    if (::write(s.stopFd, &one, sizeof one) < 0) {
        // The stop flag alone still ends the thread at its next look.
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    bool ended = s.idle.wait_for(lock, grace, [&] { return s.finished; });
    lock.unlock();
    if (ended)
        s.thread.join();
    else
        s.thread.detach();  // it holds the state itself and ends at its next wait
}

bool Uploader::waitIdle(std::chrono::milliseconds timeout) {
    auto& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.idle.wait_for(lock, timeout,
                           [&] { return s.finished || (!s.busy && s.pending.empty()); });
}

}  // namespace fleet
