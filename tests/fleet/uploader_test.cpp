// The station's background uploader against real servers, the killed and stopped ones too.
#include "fleet/uploader.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "fleet/upload.h"
#include "fleet_server.h"
#include "record/run_record.h"
#include "record_generator.h"
#include "record_lines.h"
#include "support/scratch.h"

namespace {

using namespace fleettest;
using namespace std::chrono_literals;

struct Told {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> reasons;
    std::vector<std::pair<std::string, std::string>> refused;
    int failedAttempts = 0, storedBatches = 0;
    std::size_t recordsStored = 0;
    // Run on the uploader thread after each stored batch: a test may hold the uploader there.
    std::function<void(int storedBatches)> afterStored;
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return reasons.size();
    }
    // Waits for the uploader's own events, not for the clock; the limit only ends a test that
    // would hang.
    bool waitUntil(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 60s, done);
    }
};

fleet::UploaderOptions optionsFor(const std::string& conninfo, const std::string& dir, Told& told) {
    fleet::UploaderOptions o;
    o.conninfo = conninfo;
    o.resultsDir = dir;
    o.retryInterval = 100ms;
    o.limits.connectTimeout = 1000ms;
    o.limits.statementTimeout = 2000ms;
    o.onUnreachable = [&told](const std::string& reason) {
        std::lock_guard<std::mutex> lock(told.mutex);
        told.reasons.push_back(reason);
        told.changed.notify_all();
    };
    o.onRefused = [&told](const std::string& file, const std::string& reason) {
        std::lock_guard<std::mutex> lock(told.mutex);
        told.refused.emplace_back(file, reason);
    };
    o.onBatch = [&told](std::size_t records, bool stored) {
        int batches;
        {
            std::lock_guard<std::mutex> lock(told.mutex);
            if (stored) {
                ++told.storedBatches;
                told.recordsStored += records;
            } else {
                ++told.failedAttempts;
            }
            batches = told.storedBatches;
            told.changed.notify_all();
        }
        if (stored && told.afterStored) told.afterStored(batches);
    };
    return o;
}

// A run as the recorder writes it: each line synced, then the uploader told.
struct WrittenRun {
    record::RecordFile file;
    std::string path;
    // Leaves a file with exactly one line, the header. It uses EXPECT because gtest's ASSERT
    // macros return from the function and cannot be used in a constructor.
    WrittenRun(const std::string& dir, const RunLines& run) {
        std::string error;
        EXPECT_TRUE(file.create(dir, run.startTime, 0, error)) << error;
        path = file.path();
        write(headerLine(run));
    }
    // Only writes to the file. The caller must follow it with recordGrew(), as the program would.
    void write(const std::string& line) {
        std::string error;
        EXPECT_TRUE(file.writeLine(line, error)) << error;
    }
};

TEST(FleetUploader, SendsEachTestLineWhileTheRunGoesOn) {
    TestDatabase database;
    std::string dir = freshScratchDir("results");
    Told told;
    fleet::Uploader uploader(optionsFor(database.conninfo(), dir, told));
    uploader.start();
    RunLines run;
    WrittenRun rec(dir, run);
    uploader.recordGrew(rec.path);
    // Each query waits for the uploader to be idle first, otherwise it would race with the upload.
    ASSERT_TRUE(uploader.waitIdle(10s));
    // With only the header sent, the run row already exists and counts as interrupted. Just the
    // end line clears that flag.
    EXPECT_EQ(database.scalar("SELECT interrupted::text || ' ' || serial FROM runs"),
              "true SN-1234");
    for (int i = 0; i < 3; ++i) {
        rec.write(
            testLine(i, "test " + std::to_string(i), i == 1 ? 1 : 0, "line " + std::to_string(i)));
        uploader.recordGrew(rec.path);
        ASSERT_TRUE(uploader.waitIdle(10s));
        // Mid-run the database already holds every line on the disk, and the run is open.
        EXPECT_EQ(database.scalar("SELECT count(*) FROM tests"), std::to_string(i + 1));
        // PostgreSQL prints a bare boolean as t, while the ::text cast used in the other queries
        // gives true.
        EXPECT_EQ(database.scalar("SELECT interrupted FROM runs"), "t");
        // A null first_passed is turned into 'open' so that it can be compared as text.
        EXPECT_EQ(database.scalar("SELECT coalesce(first_passed::text, 'open') FROM boards"),
                  "open");
    }
    rec.write(endLine(false));
    uploader.recordGrew(rec.path);
    ASSERT_TRUE(uploader.waitIdle(10s));
    uploader.stop();
    EXPECT_EQ(database.scalar("SELECT interrupted::text || ' ' || status FROM runs"),
              "false 異常終了");
    EXPECT_EQ(database.scalar("SELECT string_agg(name, ',' ORDER BY line) FROM tests"),
              "test 0,test 1,test 2");
    EXPECT_EQ(told.count(), 0u);
    // What was sent is remembered beside the records, by size and line count.
    auto size = std::filesystem::file_size(rec.path);
    // The ledger line is the size in bytes, the line count and the file name. Five lines are one
    // header, three tests and one end line.
    EXPECT_EQ(
        readTextFile(dir + "/" + fleet::kLedgerFileName),
        std::to_string(size) + " 5 " + std::filesystem::path(rec.path).filename().string() + "\n");
}

TEST(FleetUploader, LinesSentButNotYetNotedAreSentAgainAndStoredOnce) {
    TestDatabase database;
    std::string dir = freshScratchDir("results");
    Told told;
    RunLines run;
    WrittenRun rec(dir, run);
    std::string ledger = dir + "/" + fleet::kLedgerFileName;
    std::string name = std::filesystem::path(rec.path).filename().string();
    auto options = optionsFor(database.conninfo(), dir, told);
    options.ledgerInterval = 1h;
    fleet::Uploader first(options);
    first.start();
    ASSERT_TRUE(first.waitIdle(10s));
    // Found at the start, the header is noted at once; the run's lines later.
    auto headerSize = std::filesystem::file_size(rec.path);
    EXPECT_EQ(readTextFile(ledger), std::to_string(headerSize) + " 1 " + name + "\n");
    for (int i = 0; i < 3; ++i) {
        rec.write(testLine(i, "test " + std::to_string(i), 0, "ok"));
        first.recordGrew(rec.path);
    }
    rec.write(endLine(true));
    first.recordGrew(rec.path);
    ASSERT_TRUE(first.waitIdle(10s));
    EXPECT_EQ(database.scalar("SELECT count(*) FROM tests"), "3");
    EXPECT_EQ(readTextFile(ledger), std::to_string(headerSize) + " 1 " + name + "\n");
    // The program ends here without noting them: the next start sends them again.
    fleet::Uploader second(optionsFor(database.conninfo(), dir, told));
    second.start();
    ASSERT_TRUE(second.waitIdle(10s));
    second.stop();
    EXPECT_EQ(database.scalar("SELECT count(*) || ' ' || count(DISTINCT line) FROM tests"), "3 3");
    EXPECT_EQ(database.scalar("SELECT count(*) || ' ' || min(status) FROM runs"), "1 正常終了");
    EXPECT_EQ(readTextFile(ledger),
              std::to_string(std::filesystem::file_size(rec.path)) + " 5 " + name + "\n");
    first.stop();
    EXPECT_EQ(told.count(), 0u);
}

TEST(FleetUploader, RunsWhileTheServerIsDownAreSentOnceItIsBack) {
    PrivateServer server;
    server.signalAll(SIGKILL);
    std::string dir = freshScratchDir("results");
    Told told;
    {
        fleet::Uploader offline(optionsFor(server.conninfo(), dir, told));
        offline.start();
        for (int i = 0; i < 2; ++i) {
            RunLines run;
            run.runId[0] = static_cast<char>('a' + i);
            run.startTime = "2026-12-18T15:4" + std::to_string(i) + ":00.000+09:00";
            WrittenRun rec(dir, run);
            offline.recordGrew(rec.path);
            rec.write(testLine(0, "DSPダウンロード", 0, "ok"));
            offline.recordGrew(rec.path);
            rec.write(endLine(true));
            offline.recordGrew(rec.path);
        }
        // Retried several times, said once.
        ASSERT_TRUE(told.waitUntil([&] { return told.failedAttempts >= 4; }));
        offline.stop();
    }
    ASSERT_EQ(told.count(), 1u);
    EXPECT_FALSE(told.reasons[0].empty());
    // The program ended with the runs unsent; its next start finds them.
    server.restart();
    Told later;
    fleet::Uploader online(optionsFor(server.conninfo(), dir, later));
    online.start();
    ASSERT_TRUE(online.waitIdle(20s)) << (later.count() ? later.reasons[0] : "");
    EXPECT_EQ(server.scalar("SELECT count(*) FROM runs WHERE NOT interrupted"), "2");
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tests"), "2");
    EXPECT_EQ(later.count(), 0u);
}

TEST(FleetUploader, AServerKilledMidUploadLosesNothingAndStoresNothingTwice) {
    PrivateServer server;
    std::string dir = freshScratchDir("results");
    auto records = fleetgen::generateRecords(400, {});
    long tests = fleetgen::writeRecords(dir, records);
    Told told;
    // Many transactions, so the server dies between some and in the middle of one.
    auto options = optionsFor(server.conninfo(), dir, told);
    options.recordsPerBatch = 20;
    // The uploader is held after its second batch until the server is dead, so the kill comes
    // mid-upload however fast the machine is.
    told.afterStored = [&](int batches) {
        if (batches == 2) server.signalAll(SIGKILL);
    };
    fleet::Uploader uploader(options);
    uploader.start();
    // The next batch finds the server gone.
    ASSERT_TRUE(told.waitUntil([&] { return told.failedAttempts >= 1; }));
    server.restart();
    int before = std::atoi(server.scalar("SELECT count(*) FROM runs").c_str());
    // The uploader may have sent again between the restart and this count.
    EXPECT_GE(before, 40);
    EXPECT_LT(before, 400);
    ASSERT_TRUE(uploader.waitIdle(60s));
    uploader.stop();
    EXPECT_EQ(told.count(), 1u);
    EXPECT_EQ(server.scalar("SELECT count(*) FROM runs"), "400");
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tests"), std::to_string(tests));
    EXPECT_EQ(server.scalar("SELECT count(*) FROM (SELECT run_id FROM tests GROUP BY run_id "
                            "HAVING count(*) <> 17 OR count(DISTINCT line) <> 17) wrong"),
              "0");
    EXPECT_EQ(server.scalar("SELECT count(*) FROM runs WHERE interrupted"), "0");
}

TEST(FleetUploader, ARunsLinesGoBeforeWhatEarlierRunsLeft) {
    TestDatabase database;
    std::string dir = freshScratchDir("results");
    long tests = fleetgen::writeRecords(dir, fleetgen::generateRecords(300, {}));
    Told told;
    auto options = optionsFor(database.conninfo(), dir, told);
    options.recordsPerBatch = 20;
    fleet::Uploader uploader(options);
    uploader.start();
    RunLines run;
    WrittenRun rec(dir, run);
    rec.write(testLine(0, "DSPダウンロード", 0, "ok"));
    uploader.recordGrew(rec.path);
    ASSERT_TRUE(uploader.waitIdle(30s));
    uploader.stop();
    EXPECT_EQ(database.scalar("SELECT count(*) FROM runs"), "301");
    EXPECT_EQ(database.scalar("SELECT count(*) FROM tests"), std::to_string(tests + 1));
    // Each batch is a transaction of its own time: the run went in one of the first, and most
    // of the backlog after it.
    EXPECT_GT(std::atoi(database
                            .scalar("SELECT count(*) FROM runs WHERE uploaded_at > (SELECT "
                                    "uploaded_at FROM runs WHERE run_id = '" +
                                    run.runId + "')")
                            .c_str()),
              200);
    EXPECT_EQ(database.scalar("SELECT count(DISTINCT uploaded_at) > 10 FROM runs"), "t");
    EXPECT_EQ(told.count(), 0u);
}

TEST(FleetUploader, AStationKilledInsideItsTransactionDoesNotKeepTheLinesOut) {
    TestDatabase database;
    std::string dir = freshScratchDir("results");
    Told told;
    auto options = optionsFor(database.conninfo(), dir, told);
    options.limits.idleInTransactionTimeout = 300ms;
    // A station killed between two statements of its upload whose connection stays open (as
    // Wine keeps a killed program's sockets): its transaction holds what the next start sends.
    std::string error;
    auto killed = fleet::Connection::open(database.conninfo(), options.limits, error);
    ASSERT_TRUE(killed) << error;
    ASSERT_TRUE(killed->exec("BEGIN", error)) << error;
    ASSERT_TRUE(killed->exec("LOCK TABLE tests IN SHARE MODE", error)) << error;
    fleet::Uploader uploader(options);
    uploader.start();
    RunLines run;
    WrittenRun rec(dir, run);
    rec.write(testLine(0, "DSPダウンロード", 0, "ok"));
    uploader.recordGrew(rec.path);
    ASSERT_TRUE(told.waitUntil([&] { return told.storedBatches > 0; }));
    uploader.stop();
    EXPECT_EQ(database.scalar("SELECT count(*) FROM tests"), "1");
    EXPECT_TRUE(told.refused.empty());
    EXPECT_TRUE(killed->broken() || !killed->exec("SELECT 1", error));
}

TEST(FleetUploader, AStoppedServerDoesNotHoldTheEndOfARun) {
    PrivateServer server;
    std::string dir = freshScratchDir("results");
    Told told;
    // The program's own limits.
    fleet::UploaderOptions options = optionsFor(server.conninfo(), dir, told);
    options.limits = fleet::Limits{};
    // Far longer than the 200 ms allowed for the ending, so a destructor that slept out the retry
    // interval would fail the test.
    options.retryInterval = 5000ms;
    // Held by pointer so that the test can destroy the uploader at a chosen moment and time it.
    auto uploader = std::make_unique<fleet::Uploader>(options);
    uploader->start();
    RunLines run;
    WrittenRun rec(dir, run);
    uploader->recordGrew(rec.path);
    ASSERT_TRUE(uploader->waitIdle(10s));
    // A stopped process keeps its connections open but does not answer, so requests hang instead
    // of failing at once as they do with a killed server.
    server.signalAll(SIGSTOP);
    auto slowest = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < 4; ++i) {
        rec.write(testLine(i, "test " + std::to_string(i), 0, "ok"));
        auto t0 = std::chrono::steady_clock::now();
        uploader->recordGrew(rec.path);
        // Times recordGrew() alone, without the file write, because this is the call that could
        // hold up a running test.
        slowest = std::max(slowest, std::chrono::steady_clock::now() - t0);
        std::this_thread::sleep_for(50ms);
    }
    rec.write(endLine(true));
    uploader->recordGrew(rec.path);
    auto t0 = std::chrono::steady_clock::now();
    uploader.reset();  // the program's end
    auto ending = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(ending, 200ms);
    EXPECT_LT(slowest, 50ms);
    // Once the server answers again the next start sends what the stopped one kept.
    server.signalAll(SIGCONT);
    fleet::Uploader next(optionsFor(server.conninfo(), dir, told));
    next.start();
    ASSERT_TRUE(next.waitIdle(30s));
    // All four test lines were written while the server was stopped, so they can only have come
    // from the files.
    EXPECT_EQ(server.scalar("SELECT count(*) FROM tests"), "4");
    EXPECT_EQ(server.scalar("SELECT status FROM runs"), "正常終了");
}

// Batches cut by their byte limit leave the names they did not read for the next batch: every
// record goes once, none is left behind, and a record the database refuses keeps no other out.
TEST(FleetUploader, BatchesCutByTheirByteLimitLeaveNothingBehindAndTakeNothingTwice) {
    TestDatabase database;
    std::string dir = freshScratchDir("results");
    auto records = fleetgen::generateRecords(60, {});
    long tests = fleetgen::writeRecords(dir, records);
    // A month the database does not take: refused by the server, not by the reader.
    RunLines future;
    future.runId = "e0000000-0000-4000-8000-000000000009";
    future.startTime = "2031-05-01T10:00:00.000+09:00";
    {
        std::ofstream out(dir + "/20310501-100000-board0.jsonl", std::ios::binary);
        out << headerLine(future) << "\n" << testLine(0, "t", 0, "ok") << "\n";
    }
    database.scalar("UPDATE zorvane_settings SET months_ahead = 0");
    Told told;
    auto options = optionsFor(database.conninfo(), dir, told);
    options.recordsPerBatch = 20;
    // About three records a batch: most batches stop on bytes, not on records.
    options.bytesPerBatch = 3 * records[0].text.size() - 1;
    fleet::Uploader uploader(options);
    uploader.start();
    ASSERT_TRUE(uploader.waitIdle(60s));
    uploader.stop();
    EXPECT_EQ(database.scalar("SELECT count(*) FROM runs"), "60");
    EXPECT_EQ(database.scalar("SELECT count(*) FROM tests"), std::to_string(tests));
    std::lock_guard<std::mutex> lock(told.mutex);
    // Twenty records a batch would be four batches.
    EXPECT_GE(told.storedBatches, 12);
    EXPECT_EQ(told.recordsStored, 61u) << "a record was read into two batches, or into none";
    EXPECT_EQ(told.failedAttempts, 0);
    ASSERT_EQ(told.refused.size(), 1u);
    EXPECT_EQ(told.refused[0].first, "20310501-100000-board0.jsonl");
    EXPECT_NE(told.refused[0].second.find("the month 2031-05 is not one"), std::string::npos)
        << told.refused[0].second;
    // The ledger knows every record whole, the refused one as refused with its reason.
    fleet::UploadLedger ledger(dir);
    ledger.load();
    for (const auto& r : records) {
        EXPECT_EQ(ledger.entry(r.fileName).bytes, r.text.size()) << r.fileName;
        EXPECT_TRUE(ledger.entry(r.fileName).refused.empty()) << r.fileName;
    }
    auto refused = ledger.entry("20310501-100000-board0.jsonl");
    EXPECT_EQ(refused.refused, told.refused[0].second);
    EXPECT_EQ(refused.bytes, std::filesystem::file_size(dir + "/20310501-100000-board0.jsonl"));
    // Not sent again while it stays as it is, and not named again.
    Told again;
    fleet::Uploader next(optionsFor(database.conninfo(), dir, again));
    next.start();
    ASSERT_TRUE(next.waitIdle(30s));
    next.stop();
    std::lock_guard<std::mutex> lockAgain(again.mutex);
    EXPECT_EQ(again.refused.size(), 0u);
    EXPECT_EQ(again.storedBatches + again.failedAttempts, 0);
}

}  // namespace
