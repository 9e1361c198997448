#pragma once
// A headless session whose board is already open, so the memory tests can be called
// directly on the test thread (which is the window thread).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "sim/sim_board.h"
#include "support/fake_board.h"
#include "support/scratch.h"
#include "support/session_fixture.h"

inline std::string memoryTestPath(const std::string& name) { return scratchPath(name); }

inline std::string writeTestFile(const std::string& name, const std::string& bytes) {
    std::string path = memoryTestPath(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// Opens the session's board as the run command would.
inline void openSessionBoard(MainTestDialog& s) {
    uint8_t* area0 = nullptr;
    uint8_t* area1 = nullptr;
    uint32_t error = 0;
    BoardHandle handle =
        s.session().board().BoardOpen(0, nullptr, nullptr, nullptr, 0, &area0, &area1, &error);
    ASSERT_NE(handle, kBoardOpenFailed);
    s.session().attachBoard(handle, area0, area1);
}

inline std::unique_ptr<SimBoard> simBoardWith(const std::string& scenario) {
    std::string error;
    auto board = SimBoard::create(
        scenario.empty() ? "" : writeTestFile("memory_scenario.ini", scenario), error);
    EXPECT_TRUE(board) << error;
    return board;
}

class FakeBoardSession : public ::testing::Test {
  protected:
    void SetUp() override {
        openSessionBoard(s());
        board.clearCalls();
    }
    MainTestDialog& s() { return headless.session(); }
    FakeBoard board;
    HeadlessSession headless{board};
};
