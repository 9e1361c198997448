// The results database's commands on the command line.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace {

TEST(DatabaseCommandLine, ReadsEachCommandAndItsOptions) {
    std::string error;
    // --results takes its value after a space or after an equals sign. The bare b is no value of
    // --results but a loose argument, and those are added after the named folders: a, c, then b.
    auto sync = parseCommandLine({"--sync", "--results", "a", "b", "--results=c", "--watch", "30",
                                  "--db", "host=db password=x"},
                                 error);
    ASSERT_TRUE(sync) << error;
    EXPECT_TRUE(sync->sync);
    EXPECT_EQ(sync->resultsDirs, (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(sync->watchSeconds, 30);
    EXPECT_EQ(sync->db, "host=db password=x");

    auto board = parseCommandLine({"--board", "SN-1234"}, error);
    ASSERT_TRUE(board) << error;
    EXPECT_TRUE(board->boardGiven);
    // Without --headless the text is taken as a serial number and kept as given.
    EXPECT_EQ(board->boardText, "SN-1234");
    EXPECT_FALSE(board->headless);

    // With --headless, --board stays the board ID.
    auto run = parseCommandLine({"--headless", "--board", "1", "--db", "", "リセット"}, error);
    ASSERT_TRUE(run) << error;
    EXPECT_EQ(run->boardId, 1);
    // The flag records that --db was on the command line, whatever its value.
    EXPECT_TRUE(run->dbGiven);

    auto history = parseCommandLine(
        {"--history", "--db", "x", "--serial", "S", "--station", "ST", "--since", "2026-12-01"},
        error);
    ASSERT_TRUE(history) << error;
    EXPECT_EQ(history->station, "ST");
    EXPECT_EQ(history->since, "2026-12-01");

    auto report =
        parseCommandLine({"--fleet-report", "-o", "f.html", "--until", "2027-01-01"}, error);
    ASSERT_TRUE(report) << error;
    EXPECT_EQ(report->outputFile, "f.html");
    EXPECT_EQ(report->until, "2027-01-01");
}

TEST(DatabaseCommandLine, RefusesWhatTheCommandsCannotUse) {
    struct Row {
        std::vector<std::string> args;
        std::string error;
    };
    // --board changes its rules with the mode: beside --headless only 0 or 1 will do, so SN-1 is
    // refused, while without it SN-1 is a valid serial that clashes with --sim-default. For
    // --watch, 0 is just below the smallest accepted value.
    const Row rows[] = {
        {{"--sync"}, "--sync needs --results DIR"},
        {{"--sync", "--results", "a", "--watch", "0"}, "--watch takes a number of seconds from 1"},
        {{"--watch", "5"}, "--watch only with --sync"},
        {{"--fleet-report"}, "--fleet-report needs -o FILE.html"},
        {{"--history", "--station", "A"}, "--station and --since go with --history --db"},
        {{"--history", "--until", "2026-01-01"}, "--until does not go with --history"},
        {{"--headless", "--board", "SN-1", "リセット"}, "--board takes 0 or 1"},
        {{"--board", "SN-1", "--sim-default"}, "--sim-default does not go with --board SERIAL"},
        {{"--sync", "--results", "a", "--db-upgrade"},
         "--sync and --db-upgrade are two commands: give one"},
        {{"--db-upgrade", "--serial", "S"}, "--serial does not go with --db-upgrade"},
    };
    for (const auto& r : rows) {
        std::string error;
        EXPECT_FALSE(parseCommandLine(r.args, error)) << r.args[0];
        // Messages are compared whole, so a change of wording in the parser has to be made here
        // too. Each row breaks one rule, which leaves no doubt about which message is due.
        EXPECT_EQ(error, r.error) << r.args[0];
    }
}

}  // namespace
