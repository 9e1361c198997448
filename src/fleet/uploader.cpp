#include "fleet/uploader.h"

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
#include "platform/socket_wait.h"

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
    platform::StopSignal stop;
    std::thread thread;

    // The uploader thread's own: read once, since only this uploader writes the folder's ledger.
    std::unique_ptr<UploadLedger> ledger;
    // What a run's lines add to the ledger is written once the uploader is quiet, at most once
    // per ledgerInterval, and when it stops: rewriting the whole ledger for every line costs
    // more than sending the line. A crash before then only sends those lines again.
    bool unsaved = false;
    std::chrono::steady_clock::time_point lastSave, nextTry;
    std::unique_ptr<Connection> db;

    struct Batch {
        std::vector<std::string> names;
        bool live = false;
    };

    void run();
    bool waitForBatch(Batch& batch);
    bool sendOne(const Batch& batch, std::vector<std::string>& notTaken, std::string& error);
    void sent(const Batch& batch, std::vector<std::string>& notTaken);
    bool failed(const Batch& batch, const std::string& error);
    void save();
    void refuse(const std::string& name, uint64_t bytes, const std::string& reason,
                bool toldBefore);
    void scanFolder();
    bool sendBatch(Connection& db, const std::vector<std::string>& names,
                   std::vector<std::string>& notTaken, std::string& error);
    bool nothingPending() const { return live.empty() && backlog.empty(); }
};

void Uploader::State::scanFolder() {
    // The folder is read without the lock: a run telling of a line never waits for the disk.
    std::vector<std::string> unsent;
    std::error_code ec;
    for (const auto& item :
         std::filesystem::directory_iterator(platform::pathFromUtf8(options.resultsDir), ec)) {
        if (!item.is_regular_file(ec) || item.path().extension() != ".jsonl") continue;
        std::string name = reinterpret_cast<const char*>(item.path().filename().u8string().c_str());
        if (ledger->entry(name).bytes != item.file_size(ec)) unsent.push_back(std::move(name));
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& name : unsent)
        if (!live.count(name)) backlog.insert(std::move(name));
}

// One transaction for the records' new lines, noted in the ledger. Stops reading records once
// the batch holds options.bytesPerBatch; the names not read are left in notTaken. A record the
// server refuses is noted as refused and named once; the others go on.
bool Uploader::State::sendBatch(Connection& db, const std::vector<std::string>& names,
                                std::vector<std::string>& notTaken, std::string& error) {
    std::vector<ScannedRecord> records;
    records.reserve(names.size());
    std::vector<std::string> sentNames;
    std::vector<bool> refusedBefore;
    uint64_t bytes = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (bytes >= options.bytesPerBatch) {
            notTaken.assign(names.begin() + static_cast<std::ptrdiff_t>(i), names.end());
            break;
        }
        auto known = ledger->entry(names[i]);
        // Nothing of a refused record is stored: once it changes it is sent whole.
        bool wasRefused = !known.refused.empty();
        if (wasRefused) known = {};
        ScannedRecord record;
        std::string why;
        std::string path = platform::joinPath(options.resultsDir, names[i]);
        if (!scanRecord(path, known.bytes, known.lines, record, why)) {
            // No header yet (the run just began): nothing to send now. A record the reader
            // refuses is refused here too, for the reader's reason.
            if (record.refused) refuse(names[i], record.bytesRead, why, wasRefused);
            continue;
        }
        if (record.bytesRead <= known.bytes) continue;
        bytes += record.bytesRead - known.bytes;
        records.push_back(std::move(record));
        sentNames.push_back(names[i]);
        refusedBefore.push_back(wasRefused);
    }
    if (records.empty()) return true;
    std::vector<const ScannedRecord*> pointers;
    for (const auto& r : records) pointers.push_back(&r);
    UploadCount count;
    std::vector<Refusal> refusals;
    if (!uploadRecordsEach(db, pointers, count, refusals, error)) return false;
    // Noted only once committed: a crash before the ledger is written sends the batch again,
    // which stores nothing twice.
    for (std::size_t k = 0; k < records.size(); ++k) {
        auto r = std::find_if(refusals.begin(), refusals.end(),
                              [&](const Refusal& f) { return f.record == &records[k]; });
        if (r == refusals.end())
            ledger->set(sentNames[k], {records[k].bytesRead, records[k].linesRead, {}});
        else
            refuse(sentNames[k], records[k].bytesRead, r->reason, refusedBefore[k]);
    }
    return true;
}

void Uploader::State::refuse(const std::string& name, uint64_t bytes, const std::string& reason,
                             bool toldBefore) {
    // The server's message runs over lines (DETAIL, HINT): ours is one line.
    std::string flat;
    for (char c : reason) {
        bool blank = c == '\n' || c == '\r' || c == '\t';
        if (blank && (flat.empty() || flat.back() == ' ')) continue;
        flat += blank ? ' ' : c;
    }
    while (!flat.empty() && flat.back() == ' ') flat.pop_back();
    if (flat.empty()) flat = "refused";
    ledger->set(name, {bytes, 0, flat});
    unsaved = true;
    if (!toldBefore && options.onRefused) options.onRefused(name, flat);
}

void Uploader::State::save() {
    if (!unsaved) return;
    std::string ignored;
    ledger->save(ignored);  // not written, the lines would only be sent again
    unsaved = false;
    lastSave = std::chrono::steady_clock::now();
}

// Idle until there is something to send and the retry time has come, saving the ledger when
// its time comes. False once stopping.
bool Uploader::State::waitForBatch(Batch& batch) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (stopping) return false;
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
    batch.live = !live.empty();
    auto& from = batch.live ? live : backlog;
    while (!from.empty() && batch.names.size() < options.recordsPerBatch) {
        batch.names.push_back(*from.begin());
        from.erase(from.begin());
    }
    sendingLive = batch.live;
    return true;
}

// Connects when there is no usable connection, then sends the batch.
bool Uploader::State::sendOne(const Batch& batch, std::vector<std::string>& notTaken,
                              std::string& error) {
    if (!db || db->broken()) db = Connection::open(options.conninfo, options.limits, error, &stop);
    if (!db) return false;
    if (sendBatch(*db, batch.names, notTaken, error)) return true;
    error = "the upload failed: " + error;
    return false;
}

void Uploader::State::sent(const Batch& batch, std::vector<std::string>& notTaken) {
    unsaved = true;
    // A catch-up batch is noted at once: a crash in a long catch-up resends one batch.
    if (!batch.live) save();
    std::lock_guard<std::mutex> lock(mutex);
    sendingLive = false;
    offline = false;
    auto& back = batch.live ? live : backlog;
    for (auto& name : notTaken)
        if (!live.count(name)) back.insert(std::move(name));
    idle.notify_all();
}

// The batch waits for the next try, retryInterval from now. False once stopping.
bool Uploader::State::failed(const Batch& batch, const std::string& error) {
    std::unique_lock<std::mutex> lock(mutex);
    sendingLive = false;
    offline = true;
    if (stopping) return false;
    auto& back = batch.live ? live : backlog;
    for (const auto& name : batch.names)
        if (!live.count(name)) back.insert(name);
    nextTry = std::chrono::steady_clock::now() + options.retryInterval;
    if (db && !db->broken()) db.reset();
    if (!told) {
        told = true;
        if (options.onUnreachable) options.onUnreachable(error);
    }
    return true;
}

void Uploader::State::run() {
    ledger = std::make_unique<UploadLedger>(options.resultsDir);
    ledger->load();
    scanFolder();
    lastSave = std::chrono::steady_clock::now() - options.ledgerInterval;
    nextTry = std::chrono::steady_clock::now();
    for (;;) {
        Batch batch;
        if (!waitForBatch(batch)) break;
        std::vector<std::string> notTaken;
        std::string error;
        bool stored = sendOne(batch, notTaken, error);
        if (options.onBatch) options.onBatch(batch.names.size() - notTaken.size(), stored);
        if (stored)
            sent(batch, notTaken);
        else if (!failed(batch, error))
            break;
    }
    save();
}

Uploader::Uploader(UploaderOptions options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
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
    s.stop.raise();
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
