/*
 * Drives a simulated board through its calls: create it, open it for a handle and two scan areas,
 * use the handle for registers, resets and counters, then close it. A scenario file read by create
 * decides beforehand which boards are fitted, what the registers and counters start with, and
 * which calls fail with which code. An empty path gives a board without a scenario. A bad scenario
 * gives no board, only an error with file, line and problem.
 */
#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "sim/scenario_values.h"
#include "support/scratch.h"

namespace {

// The stream is a temporary and closes at the end of its statement, so the text is on disk before
// the path is handed on.
std::string writeScenario(const std::string& name, const std::string& text) {
    std::string path = scratchPath(name);
    std::ofstream(path) << text;
    return path;
}

// Each call overwrites the same scratch file. Its name matters, because the test of bad scenarios
// looks for it in the message. A null result means that the scenario was refused, with the reason
// in errorOut if given.
std::unique_ptr<SimBoard> simWith(const std::string& text, std::string* errorOut = nullptr) {
    std::string error;
    auto board = SimBoard::create(writeScenario("scenario_test.ini", text), error);
    if (errorOut) *errorOut = error;
    return board;
}

// The area pointers refer to memory that the board frees, so they must not be used once the board
// is gone.
struct Opened {
    BoardHandle handle;
    uint32_t error;
    uint8_t* area0;
    uint8_t* area1;
};

// Everything starts at zero or null, so a non-null area proves that the call filled it in. The
// last of the three null pointers is where the interrupt test passes its callback.
Opened open(SimBoard& b, int id) {
    Opened o{0, 0, nullptr, nullptr};
    o.handle = b.BoardOpen(id, nullptr, nullptr, nullptr, 0, &o.area0, &o.area1, &o.error);
    return o;
}

TEST(SimBoard, OpensFittedBoardsWithTwoScanAreas) {
    std::string error;
    auto b = SimBoard::create("", error);
    ASSERT_TRUE(b) << error;
    auto o = open(*b, 0);
    ASSERT_NE(o.handle, kBoardOpenFailed);
    ASSERT_NE(o.area0, nullptr);
    ASSERT_NE(o.area1, nullptr);
    // The areas are 32 MiB and 24 MiB, hence the last index of each is its size less one.
    o.area0[0x2000000 - 1] = 1;  // both areas are usable to their last byte
    o.area1[0x1800000 - 1] = 1;
    EXPECT_EQ(b->BoardClose(o.handle), 0);
    EXPECT_NE(b->BoardClose(o.handle), 0) << "a closed handle is refused";
}

TEST(SimBoard, OpenErrors) {
    auto b = simWith("[board]\nfitted = 0\nduplicate = 0\n");
    ASSERT_TRUE(b);
    auto notFitted = open(*b, 1);
    EXPECT_EQ(notFitted.handle, kBoardOpenFailed);
    EXPECT_EQ(notFitted.error, BOARD_ERROR_NOT_FITTED);
    // Board 0 is fitted, yet the duplicate entry still makes its open fail.
    auto dup = open(*b, 0);
    EXPECT_EQ(dup.error, BOARD_ERROR_DUPLICATE_ID);

    std::string error;
    auto healthy = SimBoard::create("", error);
    auto first = open(*healthy, 0);
    ASSERT_NE(first.handle, kBoardOpenFailed);
    // The first handle is still open, which is what makes this second open fail.
    auto again = open(*healthy, 0);
    EXPECT_EQ(again.handle, kBoardOpenFailed);
    EXPECT_EQ(again.error, BOARD_ERROR_ALREADY_OPEN);
    EXPECT_EQ(open(*healthy, -1).error, BOARD_ERROR_NOT_FITTED);
}

// In a fault key, #N picks the Nth call and @OFFSET picks one register. With both, as in @0x10#2,
// the calls are counted for that register alone.
TEST(SimBoard, ScriptedFaults) {
    auto b = simWith(
        "[fault]\nBoardOpen#1 = 0x12\nBoardReset#2 = 0x44\nBoardWriteRegister@0x94 = 7\n"
        "BoardReadRegister@0x10#2 = 9\n");
    ASSERT_TRUE(b);
    // The failed open counts as call 1, so the next one is call 2 and succeeds.
    EXPECT_EQ(open(*b, 0).error, 0x12u) << "only the first open fails";
    auto o = open(*b, 0);
    ASSERT_NE(o.handle, kBoardOpenFailed);
    EXPECT_EQ(b->BoardReset(o.handle), 0);
    EXPECT_EQ(b->BoardReset(o.handle), 0x44);
    EXPECT_EQ(b->BoardReset(o.handle), 0);
    EXPECT_EQ(b->BoardWriteRegister(o.handle, 0x90, 1), 0);
    EXPECT_EQ(b->BoardWriteRegister(o.handle, 0x94, 1), 7);
    uint32_t v = 0;
    // This read of another register comes first on purpose: if it counted, the first read of 0x10
    // would already be the second call and return 9.
    EXPECT_EQ(b->BoardReadRegister(o.handle, 0x14, &v), 0);
    EXPECT_EQ(b->BoardReadRegister(o.handle, 0x10, &v), 0);
    EXPECT_EQ(b->BoardReadRegister(o.handle, 0x10, &v), 9) << "the second call on that offset";
    EXPECT_EQ(b->BoardReadRegister(o.handle, 0x10, &v), 0);
}

TEST(SimBoard, FaultOperationsAreNamedWithoutRegardToCase) {
    auto b = simWith("[FAULT]\nboardreset = 0x44\nBOARDREADREGISTER@0x10 = 9\n");
    ASSERT_TRUE(b);
    auto o = open(*b, 0);
    ASSERT_NE(o.handle, kBoardOpenFailed);
    EXPECT_EQ(b->BoardReset(o.handle), 0x44);
    uint32_t v = 0;
    EXPECT_EQ(b->BoardReadRegister(o.handle, 0x10, &v), 9);
    EXPECT_EQ(b->BoardReadRegister(o.handle, 0x14, &v), 0);
}

TEST(SimBoard, AFaultedCloseStillFreesTheScanAreasWhenTheBoardGoes) {
    // The sanitizer build's leak check sees the 56 MiB of scan areas if they stay.
    auto b = simWith("[fault]\nBoardClose = 1\n");
    ASSERT_TRUE(b);
    auto o = open(*b, 0);
    ASSERT_NE(o.handle, kBoardOpenFailed);
    o.area0[0] = 1;
    EXPECT_EQ(b->BoardClose(o.handle), 1);
    EXPECT_TRUE(b->isOpen()) << "a faulted call has no effect";
    // The close did nothing, so destroying the board is the last chance to free the areas.
    b.reset();
}

TEST(SimBoard, FaultedCallHasNoEffect) {
    auto b = simWith("[fault]\nBoardWriteRegister#1 = 5\n[board]\nregister@0x10 = 0x77\n");
    ASSERT_TRUE(b);
    auto o = open(*b, 0);
    EXPECT_EQ(b->BoardWriteRegister(o.handle, 0x10, 1), 5);
    uint32_t v = 0;
    // The register still holds the 0x77 set by the scenario; had the write gone through, it would
    // be 1.
    EXPECT_EQ(b->BoardReadRegister(o.handle, 0x10, &v), 0);
    EXPECT_EQ(v, 0x77u);
}

TEST(SimBoard, RegisterFileCoversItsRangeOnly) {
    std::string error;
    auto b = SimBoard::create("", error);
    auto o = open(*b, 0);
    uint32_t v = 1;
    EXPECT_EQ(b->BoardWriteRegister(o.handle, 0x11C, 0xABCD), 0);
    EXPECT_EQ(b->BoardReadRegister(o.handle, 0x11C, &v), 0);
    EXPECT_EQ(v, 0xABCDu);
    // Registers are 4 bytes apart and 0x11C is the last, so 0x120 is the first offset outside.
    EXPECT_NE(b->BoardWriteRegister(o.handle, 0x120, 1), 0);
    EXPECT_NE(b->BoardReadRegister(o.handle, 0x200, &v), 0);
}

TEST(SimBoard, ImagesWithoutARequestAreCounted) {
    auto b = simWith("[board]\nscanErrorNotRequested = 3\nscanErrorHookBlocked = 2\n");
    auto o = open(*b, 0);
    uint32_t notRequested = 0, blocked = 0;
    EXPECT_EQ(b->BoardGetScanErrorInfo(o.handle, &notRequested, &blocked), 0);
    EXPECT_EQ(notRequested, 3u);
    EXPECT_EQ(blocked, 2u);
    uint8_t image[4] = {};
    // No image was asked for, so delivery is refused and the counter goes from its scripted 3 to
    // 4.
    EXPECT_FALSE(b->deliverImage(0, 0, 0, 0, image));
    b->BoardGetScanErrorInfo(o.handle, &notRequested, &blocked);
    EXPECT_EQ(notRequested, 4u);
}

// The callback is a plain function that runs on a board thread, so it reports through these
// atomics.
std::atomic<int> interrupts{0};
std::atomic<uint32_t> lastStatus{0};
int32_t countInterrupt(uint32_t status) {
    // The status is stored before the count goes up, so a waiter that sees the count also sees the
    // status.
    lastStatus = status;
    ++interrupts;
    return 0;
}

TEST(SimBoard, ScheduledDspInterruptArrivesOnABoardThread) {
    auto b = simWith("[board]\ndspInterrupt = 0x3F@20\n");
    ASSERT_TRUE(b);
    // The counter outlives a test, so a repeated run would otherwise start at 1 and not wait.
    interrupts = 0;
    uint8_t *a0, *a1;
    uint32_t err;
    BoardHandle h = b->BoardOpen(0, nullptr, nullptr, countInterrupt, 0, &a0, &a1, &err);
    for (int i = 0; i < 1000 && interrupts == 0; ++i)  // up to 5 s on a loaded machine
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(interrupts.load(), 1);
    EXPECT_EQ(lastStatus.load(), 0x3Fu);
    b->BoardClose(h);
}

TEST(ScenarioValues, NumberListsByCommasOrBlanks) {
    using List = std::optional<std::vector<uint32_t>>;
    // Both limits are included, and the numbers keep the order of the text: " 3 , 1 " gives 3,
    // then 1.
    EXPECT_EQ(parseScenarioNumbers("0,2", 0, 3), List({0, 2}));
    EXPECT_EQ(parseScenarioNumbers(" 3 , 1 ", 0, 3), List({3, 1}));
    EXPECT_EQ(parseScenarioNumbers("1 2", 1, 2), List({1, 2}));
    // One bad item spoils the whole list: "1,x" gives nothing, not 1.
    for (const char* bad : {"", ",", "4", "1,x", "0x", "-1"})
        EXPECT_EQ(parseScenarioNumbers(bad, 0, 3), std::nullopt) << bad;
}

TEST(SimBoard, BadScenarioFilesNameFileLineAndProblem) {
    struct Case {
        const char* text;
        const char* problem;
    } cases[] = {
        {"[bogus]\nx = 1\n", ":1: unknown section [bogus]"},
        {"[board]\nfitted = 0,3\n", ":2: fitted takes board IDs 0 and 1 separated by commas"},
        {"[board]\ncolour = red\n", ":2: unknown key \"colour\" in [board]"},
        {"[fault]\nBoardFly = 1\n", ":2: unknown operation \"BoardFly\""},
        {"[fault]\nBoardReset = twelve\n", ":2: fault code must be a number"},
        {"[fault]\nBoardReset#0 = 1\n", ":2: call number after # must be a number from 1"},
        {"[fault]\nBoardClose@0x10 = 1\n",
         ":2: @OFFSET applies to BoardReadRegister and BoardWriteRegister only"},
        {"[board]\nregister@0x11E = 1\n",
         ":2: register offset must be a multiple of 4 from 0 to 0x11C"},
        {"[board]\n\nnot a pair\n", ":3: expected key = value"},
        {"[board]\ndeadBank = 1,4\n",
         ":2: deadBank takes frame memory banks 0-3 separated by commas"},
        {"[board]\ndeadBank = ,\n",
         ":2: deadBank takes frame memory banks 0-3 separated by commas"},
        {"[board]\nadcDead = 0\n", ":2: adcDead takes converters 1 and 2 separated by commas"},
        {"[board]\nadcDead = 1,x\n", ":2: adcDead takes converters 1 and 2 separated by commas"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(simWith(c.text, &error)) << c.text;
        // The message begins with the scratch directory, so the search starts at the file name and
        // takes in the line number and the problem.
        EXPECT_NE(error.find(std::string("scenario_test.ini") + c.problem), std::string::npos)
            << error << " / " << c.problem;
    }
    std::string error;
    EXPECT_FALSE(SimBoard::create("/nonexistent/scenario.ini", error));
    EXPECT_EQ(error, "/nonexistent/scenario.ini:0: cannot be read");
}

}  // namespace
