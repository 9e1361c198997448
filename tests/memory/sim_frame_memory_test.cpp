/*
 * Checks the simulator's frame memory directly through the board calls, without the memory tests
 * on top. OpenSim opens a board for a scenario and closes it again, and the cases cover the bank
 * limits, stuck bytes, the copy from host scan memory and the refusal of bad scenario items. Frame
 * memory has banks 0 to 3 of 0x2000000 bytes each.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "memory/memory_fixture.h"

namespace {

struct OpenSim {
    std::unique_ptr<SimBoard> board;
    // Stays 0 when no board was created, and the destructor closes only a handle above 0, so a
    // failed setup is not closed.
    BoardHandle handle = 0;
    uint8_t* area0 = nullptr;
    uint8_t* area1 = nullptr;
    // A refused scenario leaves board null; tests must check it before they use the handle or the
    // areas.
    explicit OpenSim(const std::string& scenario) : board(simBoardWith(scenario)) {
        if (!board) return;
        uint32_t error = 0;
        handle = board->BoardOpen(0, nullptr, nullptr, nullptr, 0, &area0, &area1, &error);
    }
    ~OpenSim() {
        if (board && handle > 0) board->BoardClose(handle);
    }
};

TEST(SimFrameMemory, TransfersBeyondABankAreRefusedWithoutTouchingMemory) {
    OpenSim sim("");
    ASSERT_TRUE(sim.board);
    std::vector<uint8_t> buffer(16, 0xAB);
    struct Case {
        uint32_t bank, offset, count;
    };
    // One case per limit: no bank 4; an end at 0x2000004, 4 bytes too far; a start right at the
    // bank's end; and two sums that wrap in 32 bits, 0xFFFFFFFC + 8 = 4 and 4 + 0xFFFFFFFC = 0,
    // which a plain offset + count comparison would let through.
    for (const Case& c : {Case{4, 0, 4}, Case{0, 0x1FFFFFC, 8}, Case{1, 0x2000000, 4},
                          Case{2, 0xFFFFFFFC, 8}, Case{3, 4, 0xFFFFFFFC}}) {
        EXPECT_NE(
            sim.board->BoardWriteFrameMemory(sim.handle, c.bank, c.offset, c.count, buffer.data()),
            0)
            << c.bank << ":" << c.offset << "+" << c.count;
        EXPECT_NE(
            sim.board->BoardReadFrameMemory(sim.handle, c.bank, c.offset, c.count, buffer.data()),
            0)
            << c.bank << ":" << c.offset << "+" << c.count;
    }
    EXPECT_EQ(buffer[0], 0xAB) << "a refused read leaves the buffer alone";
    // The last bytes of a bank are reachable.
    EXPECT_EQ(sim.board->BoardWriteFrameMemory(sim.handle, 3, 0x1FFFFFC, 4, buffer.data()), 0);
    std::vector<uint8_t> back(4);
    EXPECT_EQ(sim.board->BoardReadFrameMemory(sim.handle, 3, 0x1FFFFFC, 4, back.data()), 0);
    EXPECT_EQ(back, std::vector<uint8_t>(4, 0xAB));
}

TEST(SimFrameMemory, StuckBytesReadBackWithTheirValueWhateverIsWritten) {
    // Items are bank:offset:value, separated by spaces.
    OpenSim sim("[corrupt]\nframeMemory = 1:0x10:0x00 1:0x13:0xFF\n");
    ASSERT_TRUE(sim.board);
    std::vector<uint8_t> data(0x20, 0x5A);
    ASSERT_EQ(sim.board->BoardWriteFrameMemory(sim.handle, 1, 0, 0x20, data.data()), 0);
    std::vector<uint8_t> back(0x8);
    ASSERT_EQ(sim.board->BoardReadFrameMemory(sim.handle, 1, 0x10, 0x8, back.data()), 0);
    // The read starts at 0x10, so the stuck bytes at 0x10 and 0x13 appear at index 0 and 3, with
    // the written 0x5A around them.
    EXPECT_EQ(back, (std::vector<uint8_t>{0x00, 0x5A, 0x5A, 0xFF, 0x5A, 0x5A, 0x5A, 0x5A}));
    ASSERT_EQ(sim.board->BoardReadFrameMemory(sim.handle, 0, 0x10, 0x8, back.data()), 0);
    EXPECT_EQ(back[0], 0x00) << "bank 0 was never written: zeros";
}

TEST(SimFrameMemory, ScanDataIsCopiedIntoItsScanBank) {
    OpenSim sim("");
    ASSERT_TRUE(sim.board);
    // Scan bank 6 is the third of the 8 MB banks in area1, which start at bank 4: (6 - 4) *
    // 0x800000 = 0x1000000. The same offset is used in frame bank 3 below.
    uint8_t* host6 = sim.area1 + 0x1000000;
    std::memset(host6, 0x66, 0x100);
    ASSERT_EQ(sim.board->BoardSetScanData(sim.handle, 6, 0x100), 0);
    sim.board->BoardReleaseScanData(sim.handle);
    // Four bytes more than were transferred, to see where the copy stops.
    std::vector<uint8_t> back(0x104);
    ASSERT_EQ(sim.board->BoardReadFrameMemory(sim.handle, 3, 0x1000000, 0x104, back.data()), 0);
    EXPECT_EQ(back[0], 0x66);
    EXPECT_EQ(back[0xFF], 0x66);
    EXPECT_EQ(back[0x100], 0x00) << "only the given count is copied";
}

TEST(SimFrameMemory, BadStuckByteItemsAreReportedWithTheirLine) {
    // In turn: a bank above 3, an offset at the end of the bank, a value that does not fit a byte,
    // and the wrong separator.
    for (const char* value : {"4:0:0", "0:0x2000000:0", "0:0:0x100", "0-0-0"}) {
        std::string error;
        auto board =
            SimBoard::create(writeTestFile("memory_bad_scenario.ini",
                                           std::string("[corrupt]\nframeMemory = ") + value + "\n"),
                             error);
        EXPECT_FALSE(board) << value;
        EXPECT_NE(error.find("memory_bad_scenario.ini:2:"), std::string::npos)
            << value << ": " << error;
    }
}

}  // namespace
