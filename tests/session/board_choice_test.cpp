// Which board a command line chooses, and how a board that cannot be had is reported.
#include "app/board_choice.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/headless_run.h"
#include "boardlib/board_library.h"
#include "platform/files.h"
#include "sim/sim_board.h"
#include "support/scratch.h"

namespace {

// Binary mode keeps each "\n" as one byte on every platform, and truncation replaces what an
// earlier run left under the same name. The stream is a temporary, so the file is flushed and
// closed before the path is returned.
std::string scenarioFile(const std::string& name, const std::string& text) {
    std::string path = scratchPath(name);
    std::ofstream(platform::pathFromUtf8(path), std::ios::binary | std::ios::trunc) << text;
    return path;
}

// A refused command line fails the test here with the parser's message, and the conditional then
// avoids dereferencing the empty result by returning a default BoardChoice.
BoardChoice choiceFor(std::vector<std::string> args) {
    std::string error;
    auto cl = parseCommandLine(args, error);
    EXPECT_TRUE(cl) << error;
    return cl ? chooseBoard(*cl) : BoardChoice{};
}

}  // namespace

TEST(BoardChoice, SimulatorWhenAskedFor) {
    std::string scenario = scenarioFile("fitted0.ini", "[board]\nfitted = 0\n");
    // The trailing "0" is a test to run, which the parser accepts only together with --headless.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--sim-default"}, {"--sim", scenario}, {"--headless", "--sim-default", "0"}}) {
        BoardChoice c = choiceFor(args);
        ASSERT_TRUE(c.board) << c.error;
        // The cast to the base class lets the two pointers be compared: both must lead to one
        // object, held by board.
        EXPECT_EQ(static_cast<BoardLibrary*>(c.simulator), c.board.get());
        EXPECT_EQ(c.boardLibrary, "simulator");
    }
}

TEST(BoardChoice, BadScenarioIsAUsageError) {
    // The value stands on the file's second line, hence the ":2:" in the expected error.
    std::string scenario = scenarioFile("bad.ini", "[board]\nfitted = 7\n");
    BoardChoice c = choiceFor({"--sim", scenario});
    EXPECT_FALSE(c.board);
    EXPECT_EQ(c.exitStatus, kExitUsage);
    EXPECT_EQ(c.error, "simulator scenario: " + scenario +
                           ":2: fitted takes board IDs 0 and 1 separated by commas");
}

TEST(BoardChoice, LibraryAndSimulatorExcludeEachOther) {
    // The conflict is tried in both orders; the last case is a --library with an empty name,
    // refused by itself.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--library", "ZORV2CTL.dll", "--sim-default"},
                                               {"--sim", "a.ini", "--library", "ZORV2CTL.dll"},
                                               {"--library", ""}}) {
        std::string error;
        EXPECT_FALSE(parseCommandLine(args, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

#ifndef _WIN32
TEST(BoardChoice, LinuxSimulatesByDefaultAndHasNoLibrary) {
    BoardChoice c = choiceFor({});
    ASSERT_TRUE(c.board);
    EXPECT_EQ(c.boardLibrary, "simulator");

    BoardChoice library = choiceFor({"--library", "/opt/board/ZORV2CTL.dll"});
    EXPECT_FALSE(library.board);
    EXPECT_EQ(library.exitStatus, kExitUnavailable);
    // A result of 0 from find means the error starts with this text. What follows it is left open,
    // except that the next check keeps the whole error on one line.
    EXPECT_EQ(library.error.find("board library /opt/board/ZORV2CTL.dll cannot be loaded"), 0u)
        << library.error;
    EXPECT_EQ(library.error.find('\n'), std::string::npos);
}
#endif
