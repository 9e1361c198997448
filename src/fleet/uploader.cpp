#include "fleet/uploader.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "fleet/record_scan.h"
#include "fleet/upload.h"
#include "platform/files.h"

namespace fleet {

struct Uploader::State {
    UploaderOptions options;
    std::mutex mutex;
    std::condition_variable wake, idle;
    // File names of the results folder with lines to send. Those a run told of go first, so a
    // run's lines wait behind at most one batch of what earlier runs left (the backlog).
    std::set<std::string> live, backlog;
    bool stopping = false, finished = false, busy = false, told = false;
    bool sendingLive = false;  // the batch under way holds lines a run told of
    bool offline = false;      // the last attempt failed: the end of a run does not wait
    int stopFd = -1;
    std::thread thread;

    ~State() {
        if (stopFd >= 0) ::close(stopFd);
    }

    void run();
    void scanFolder(const UploadLedger& ledger);
    bool sendBatch(Connection& db, UploadLedger& ledger, const std::vector<std::string>& names,
                   std::vector<std::string>& notTaken, std::string& error);
    bool nothingPending() const { return live.empty() && backlog.empty(); }
};

void Uploader::State::scanFolder(const UploadLedger& ledger) {
    // The folder is read without the lock: a run telling of a line never waits for the disk.
    std::vector<std::string> unsent;
    std::error_code ec;
    for (const auto& item :
         std::filesystem::directory_iterator(platform::pathFromUtf8(options.resultsDir), ec)) {
        if (!item.is_regular_file(ec) || item.path().extension() != ".jsonl") continue;
        std::string name = reinterpret_cast<const char*>(item.path().filename().u8string().c_str());
        if (ledger.entry(name).bytes != item.file_size(ec)) unsent.push_back(std::move(name));
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& name : unsent)
        if (!live.count(name)) backlog.insert(std::move(name));
}

// One transaction for the records' new lines, noted in the ledger. Stops reading records once
// the batch holds options.bytesPerBatch; the names not read are left in notTaken.
bool Uploader::State::sendBatch(Connection& db, UploadLedger& ledger,
                                const std::vector<std::string>& names,
                                std::vector<std::string>& notTaken, std::string& error) {
    std::vector<ScannedRecord> records;
    records.reserve(names.size());
    std::vector<std::string> sentNames;
    uint64_t bytes = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (bytes >= options.bytesPerBatch) {
            notTaken.assign(names.begin() + static_cast<std::ptrdiff_t>(i), names.end());
            break;
        }
        auto known = ledger.entry(names[i]);
        ScannedRecord record;
        std::string ignored;
        // No header yet (the run just began) or not a record: nothing to send now.
        if (!scanRecord(platform::joinPath(options.resultsDir, names[i]), known.bytes, known.lines,
                        record, ignored))
            continue;
        if (record.bytesRead <= known.bytes) continue;
        bytes += record.bytesRead - known.bytes;
        records.push_back(std::move(record));
        sentNames.push_back(names[i]);
    }
    if (records.empty()) return true;
    std::vector<const ScannedRecord*> pointers;
    for (const auto& r : records) pointers.push_back(&r);
    UploadCount count;
    if (!uploadRecords(db, pointers, count, error)) return false;
    // Noted only once committed: a crash before the ledger is written sends the batch again,
    // which stores nothing twice.
    for (std::size_t k = 0; k < records.size(); ++k)
        ledger.set(sentNames[k], {records[k].bytesRead, records[k].linesRead});
    return true;
}

void Uploader::State::run() {
    // Read once: only this uploader writes the folder's ledger.
    UploadLedger ledger(options.resultsDir);
    ledger.load();
    scanFolder(ledger);
    // What a run's lines add to the ledger is written once the uploader is quiet, at most once
    // per ledgerInterval, and when it stops: rewriting the whole ledger for every line costs
    // more than sending the line. A crash before then only sends those lines again.
    bool unsaved = false;
    auto lastSave = std::chrono::steady_clock::now() - options.ledgerInterval;
    auto save = [&] {
        if (!unsaved) return;
        std::string ignored;
        ledger.save(ignored);  // not written, the lines would only be sent again
        unsaved = false;
        lastSave = std::chrono::steady_clock::now();
    };
    std::unique_ptr<Connection> db;
    auto nextTry = std::chrono::steady_clock::now();
    for (;;) {
        std::vector<std::string> names;
        bool liveBatch = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                auto now = std::chrono::steady_clock::now();
                if (stopping) {
                    lock.unlock();
                    save();
                    return;
                }
                if (!nothingPending() && now >= nextTry) break;
                auto saveAt = lastSave + options.ledgerInterval;
                if (unsaved && now >= saveAt) {
                    lock.unlock();
                    save();
                    lock.lock();
                    continue;
                }
                busy = false;
                idle.notify_all();
                if (nothingPending() && !unsaved)
                    wake.wait(lock);
                else if (nothingPending())
                    wake.wait_until(lock, saveAt);
                else
                    wake.wait_until(lock, unsaved ? std::min(nextTry, saveAt) : nextTry);
            }
            busy = true;
            liveBatch = !live.empty();
            auto& from = liveBatch ? live : backlog;
            while (!from.empty() && names.size() < options.recordsPerBatch) {
                names.push_back(*from.begin());
                from.erase(from.begin());
            }
            sendingLive = liveBatch;
        }
        std::string error;
        if (!db || db->broken()) {
            db = Connection::open(options.conninfo, options.limits, error, stopFd);
        }
        bool sent = false;
        std::vector<std::string> notTaken;
        if (db) {
            sent = sendBatch(*db, ledger, names, notTaken, error);
            if (!sent) error = "the upload failed";
        }
        if (sent) {
            unsaved = true;
            // A catch-up batch is noted at once: a crash in a long catch-up resends one batch.
            if (!liveBatch) save();
        }
        std::unique_lock<std::mutex> lock(mutex);
        sendingLive = false;
        auto& back = liveBatch ? live : backlog;
        if (sent) {
            offline = false;
            for (auto& name : notTaken)
                if (!live.count(name)) back.insert(std::move(name));
            idle.notify_all();
        } else {
            offline = true;
            if (stopping) {
                lock.unlock();
                save();
                return;
            }
            for (auto& name : names)
                if (!live.count(name)) back.insert(std::move(name));
            nextTry = std::chrono::steady_clock::now() + options.retryInterval;
            if (db && !db->broken()) db.reset();
            if (!told) {
                told = true;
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
        // The run's own lines, not the backlog: what earlier runs left waits for the next start.
        s.idle.wait_for(lock, budget * 2 / 3, [&] {
            return s.finished || s.offline || (s.live.empty() && !s.sendingLive);
        });
    }
    auto left = budget - std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start);
    stop(std::max(left, std::chrono::milliseconds(10)));
}

void Uploader::start() {
    auto state = state_;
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
    state_->backlog.erase(name);
    state_->live.insert(std::move(name));
    state_->wake.notify_one();
}

void Uploader::stop(std::chrono::milliseconds grace) {
    auto& s = *state_;
    if (!s.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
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
                           [&] { return s.finished || (!s.busy && s.nothingPending()); });
}

}  // namespace fleet
