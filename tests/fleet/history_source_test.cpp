// The 実行履歴 window's switch between this station's folder and the results database.
#include <gtest/gtest.h>

#include <fstream>

#include "fleet/fleet_commands.h"
#include "fleet/queries.h"
#include "fleet_server.h"
#include "record/history_window.h"
#include "record_lines.h"
#include "ui/backend.h"
#include "ui/headless_backend.h"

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
        std::string conninfo = database.conninfo();
        history.databaseSource = [conninfo](const std::string& serial,
                                            std::vector<std::string>& lines, std::string& error) {
            auto db = fleet::Connection::open(conninfo, {}, error);
            if (!db) return false;
            auto rows = fleet::queryHistory(*db, {serial, "", ""}, error);
            if (!rows) return false;
            for (const auto& r : *rows) lines.push_back(fleet::historyRowLine(r));
            return true;
        };
        ASSERT_TRUE(history.create());
        EXPECT_TRUE(history.state(hw::FromDatabase).visible);
        ASSERT_EQ(history.itemCount(hw::Runs), 1);  // the folder first

        history.userClick(hw::FromDatabase);
        ASSERT_EQ(history.itemCount(hw::Runs), 2);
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

}  // namespace
