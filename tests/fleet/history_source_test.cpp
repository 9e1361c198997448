// The 実行履歴 window's switch between this station's folder and the results database.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>

#include "fleet/fleet_commands.h"
#include "fleet/history_queries.h"
#include "fleet_server.h"
#include "record/history_window.h"
#include "record_lines.h"
#include "support/pump.h"
#include "ui/backend.h"
#include "ui/headless_backend.h"
#include "ui/window_thread.h"

namespace {

using namespace fleettest;
namespace hw = record::historywin;

TEST(FleetHistoryWindow, SwitchesBetweenThisStationsFolderAndEveryStationInTheDatabase) {
    TestDatabase database;
    std::string local = freshScratchDir("local"), other = freshScratchDir("other");
    RunLines mine;
    mine.station = "ST-HERE";
    std::ofstream(local + "/20261218-154720-board0.jsonl") << headerLine(mine) << "\n"
                                                           << endLine(true) << "\n";
    RunLines theirs = mine;
    theirs.runId = "6f1c2a4e-8b3d-4c5e-9f70-aabbccddeeff";
    theirs.station = "ST-THERE";
    theirs.startTime = "2026-12-18T16:00:00.000+09:00";
    std::ofstream(other + "/20261218-160000-board0.jsonl") << headerLine(theirs) << "\n"
                                                           << endLine(false) << "\n";
    fleet::SyncOptions sync;
    sync.db = {database.conninfo(), true, ""};
    sync.resultsDirs = {local, other};
    testing::internal::CaptureStdout();
    ASSERT_EQ(fleet::runSync(sync), 0);
    testing::internal::GetCapturedStdout();

    ui::HeadlessBackend backend;
    ui::setBackend(&backend);
    {
        record::HistoryWindow history;
        history.resultsDirectory = local;
        auto queries =
            std::make_shared<fleet::HistoryQueries>(database.conninfo(), fleet::Limits{});
        history.databaseSource = [queries](const std::string& serial,
                                           std::vector<std::string>& lines, std::string& error) {
            return queries->query(serial, lines, error);
        };
        ASSERT_TRUE(history.create());
        EXPECT_TRUE(history.state(hw::FromDatabase).visible);
        ASSERT_EQ(history.itemCount(hw::Runs), 1);  // the folder first

        history.userClick(hw::FromDatabase);
        // The answer comes through the window thread's queue, so the list says it is loading
        // until the window thread serves it.
        ASSERT_EQ(history.itemCount(hw::Runs), 1);
        EXPECT_EQ(history.itemString(hw::Runs, 0), "データベースから読み込み中...");
        ASSERT_TRUE(pumpUntil([&] { return history.itemCount(hw::Runs) == 2; }));
        EXPECT_NE(history.itemString(hw::Runs, 0).find("ST-THERE"), std::string::npos);
        EXPECT_NE(history.itemString(hw::Runs, 1).find("ST-HERE"), std::string::npos);

        history.userClick(hw::FromFolder);
        EXPECT_EQ(history.itemCount(hw::Runs), 1);
        history.destroy();
    }
    {
        // Without a database there is nothing to switch to.
        record::HistoryWindow history;
        history.resultsDirectory = local;
        ASSERT_TRUE(history.create());
        EXPECT_FALSE(history.state(hw::FromDatabase).visible);
        EXPECT_FALSE(history.state(hw::FromFolder).visible);
        history.destroy();
    }
    ui::setBackend(nullptr);
}

// A server that accepts connections but never answers (stopped), as a hung or overloaded
// one looks to the station.
TEST(FleetHistoryWindow, AStoppedServerNeverHoldsTheWindow) {
    PrivateServer server;
    std::string local = freshScratchDir("local");
    RunLines mine;
    mine.station = "ST-HERE";
    std::ofstream(local + "/20261218-154720-board0.jsonl") << headerLine(mine) << "\n"
                                                           << endLine(true) << "\n";
    // The window's own limits: 3 s to connect, 5 s for the answer.
    fleet::Limits limits;
    limits.connectTimeout = std::chrono::seconds(3);
    limits.statementTimeout = std::chrono::seconds(5);
    auto queries = std::make_shared<fleet::HistoryQueries>(server.conninfo(), limits);
    auto answered = std::make_shared<std::atomic<int>>(0);
    ui::HeadlessBackend backend;
    ui::setBackend(&backend);
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    {
        record::HistoryWindow history;
        history.resultsDirectory = local;
        history.databaseSource = [queries, answered](const std::string& serial,
                                                     std::vector<std::string>& lines,
                                                     std::string& error) {
            bool ok = queries->query(serial, lines, error);
            ++*answered;
            return ok;
        };
        ASSERT_TRUE(history.create());
        ASSERT_EQ(history.itemCount(hw::Runs), 1);
        const std::string folderRow = history.itemString(hw::Runs, 0);
        server.signalAll(SIGSTOP);

        auto before = Clock::now();
        history.userClick(hw::FromDatabase);
        // A query on the window thread would wait here for the connect limit (3 s).
        EXPECT_LT(Clock::now() - before, milliseconds(1500));
        EXPECT_EQ(history.itemString(hw::Runs, 0), "データベースから読み込み中...");

        bool ran = false;
        before = Clock::now();
        ui::postToWindowThread([&] { ran = true; });
        EXPECT_TRUE(ui::waitPumping([&] { return ran; }, milliseconds(1500)));
        std::cout << "a posted task ran after "
                  << std::chrono::duration_cast<milliseconds>(Clock::now() - before).count()
                  << " ms while the query waited\n";
        EXPECT_EQ(*answered, 0);

        // Back to the folder at once; the database's late answer is for a list no longer shown.
        history.userClick(hw::FromFolder);
        ASSERT_EQ(history.itemCount(hw::Runs), 1);
        EXPECT_EQ(history.itemString(hw::Runs, 0), folderRow);
        server.signalAll(SIGCONT);
        ASSERT_TRUE(pumpUntil([&] { return *answered == 1; }, 15000));
        ui::waitPumping([] { return false; }, milliseconds(100));
        ASSERT_EQ(history.itemCount(hw::Runs), 1);
        EXPECT_EQ(history.itemString(hw::Runs, 0), folderRow);

        // Closed while a query waits: the window goes at once.
        server.signalAll(SIGSTOP);
        history.userClick(hw::FromDatabase);
        history.userClose();
        EXPECT_FALSE(history.isOpen());
    }
    // The program's end stops the query that still waits, without waiting for its limits.
    auto before = Clock::now();
    EXPECT_TRUE(queries->stop(milliseconds(2000)));
    EXPECT_LT(Clock::now() - before, milliseconds(2000));
    ASSERT_TRUE(pumpUntil([&] { return *answered == 2; }, 2000));
    ui::waitPumping([] { return false; }, milliseconds(50));  // its answer finds no window
    std::string error;
    std::vector<std::string> lines;
    EXPECT_FALSE(queries->query("", lines, error));
    EXPECT_EQ(error, "stopped");
    ui::setBackend(nullptr);
}

}  // namespace
