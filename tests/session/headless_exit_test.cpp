// The headless program's exit status is the run's outcome, one status per outcome, as
// scripts and production stations read it.
#include <gtest/gtest.h>

#include <functional>

#include "app/command_line.h"
#include "app/headless_run.h"
#include "session/main_test_dialog.h"
#include "support/fake_board.h"
#include "support/scratch.h"

namespace {

struct ExitCase {
    const char* name;
    const char* outcome;
    std::function<void(FakeBoard&)> arrange;
    int exitStatus;
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.outcome; }

class HeadlessExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(HeadlessExit, StatusLineAndExitStatusAreTheOutcomes) {
    const ExitCase& c = GetParam();
    FakeBoard board;
    c.arrange(board);
    std::string error;
    auto cl = parseCommandLine({"--headless", "リセット"}, error);
    ASSERT_TRUE(cl) << error;
    testing::internal::CaptureStdout();
    int rc = runHeadless(*cl, board, scratchPath("zorvanetp.ini"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\n" + std::string(c.outcome) + "\n"), std::string::npos) << out;
    EXPECT_EQ(rc, c.exitStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, HeadlessExit,
    ::testing::Values(ExitCase{"Finished", "正常終了", [](FakeBoard&) {}, 0},
                      ExitCase{"Failed", "異常終了",
                               [](FakeBoard& b) { b.failOn("BoardReset", 5); }, 1},
                      // The internal error: a run list entry that names no test, which only a
                      // broken catalogue could leave; slipped in ahead of the run's first test
                      // while the run command opens the board.
                      ExitCase{"InternalError", "中止",
                               [](FakeBoard& b) {
                                   b.afterCall = [](const BoardCall& call) {
                                       if (call.op == "BoardOpen")
                                           sessionPointer()->window().insertString(
                                               mainwin::RunList, 0, "存在しない試験");
                                   };
                               },
                               3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
