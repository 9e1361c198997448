/*
 * Tests the chunked frame memory transfers, the compare check built on them and the hex dump
 * formatter. The transfer tests use a fake board that records each call and the host buffer
 * position behind it. The compare tests run a whole session, first on that fake with scripted read
 * data, then on the simulator with corrupted or dead memory, and check the result code, the log
 * text and the diagnosis counters. Pauses go through a replaceable hook, which has to be installed
 * before a compare starts so that they are counted instead of slept.
 */
#include "boardtests/memory/frame_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "boardlib/result_codes.h"
#include "memory/memory_fixture.h"

namespace {

// Shared by the hook and the tests: CountedPauses sets it to zero, countPause raises it, and a
// test reads it once the compare has returned.
std::atomic<uint32_t> pauses{0};
// Stands in for the real wait. A pause of any length other than 10 ms fails the test that is
// running.
void countPause(uint32_t ms) {
    EXPECT_EQ(ms, 10u);
    ++pauses;
}

// The compare's pauses are counted, not slept, for the length of a test.
struct CountedPauses {
    // The counter is cleared before the hook goes in, so each object counts from zero, even when
    // one is built per loop pass.
    CountedPauses() {
        pauses = 0;
        setComparePause(countPause);
    }
    // Takes the counting hook out again, so a later test does not count into this total.
    ~CountedPauses() { setComparePause(nullptr); }
};

// Builds an expected call for comparison with the recorded ones. The board handle is not part of
// the record, so tests may pass any value for it.
BoardCall readCall(uint32_t bank, uint32_t offset, uint32_t count) {
    return {"BoardReadFrameMemory", {bank, offset, count}, {}};
}
BoardCall writeCall(uint32_t bank, uint32_t offset, uint32_t count) {
    return {"BoardWriteFrameMemory", {bank, offset, count}, {}};
}

// A fake that also keeps, per call, where in the host buffer it pointed and its first byte.
class BufferFakeBoard : public FakeBoard {
  public:
    const uint8_t* base = nullptr;
    // Position of each transfer's buffer relative to base, in call order. It shows whether the
    // host pointer advances together with the board offset.
    std::vector<std::ptrdiff_t> bufferOffsets;
    std::vector<uint8_t> firstBytes;
    int32_t BoardReadFrameMemory(BoardHandle h, uint32_t bank, uint32_t offset, uint32_t count,
                                 uint8_t* buffer) override {
        bufferOffsets.push_back(buffer - base);
        return FakeBoard::BoardReadFrameMemory(h, bank, offset, count, buffer);
    }
    int32_t BoardWriteFrameMemory(BoardHandle h, uint32_t bank, uint32_t offset, uint32_t count,
                                  const uint8_t* buffer) override {
        if (base) bufferOffsets.push_back(buffer - base);
        // Sampled at the time of the call, because the caller may refill the same buffer for the
        // next bank.
        firstBytes.push_back(buffer[0]);
        return FakeBoard::BoardWriteFrameMemory(h, bank, offset, count, buffer);
    }
};

struct ChunkCase {
    const char* what;
    bool read;  // ReadScanBank, else WriteFrameMemoryBank
    // For reads this is a scan bank of 8 MB, four of which fit in a 32 MB frame memory bank,
    // starting at frame bank 2. Scan bank 5 is therefore frame bank 3 at offset 0x800000, and scan
    // bank 3 is frame bank 2 at 0x1800000. For writes it is the frame memory bank itself, and the
    // cases accept 0 and 1 but refuse 2.
    uint32_t bank;
    uint32_t count;
    int32_t result;
    // The exact calls in order. An empty list in a refused case means that the board must not be
    // touched at all.
    std::vector<BoardCall> calls;
};

TEST(FrameMemoryTransfer, ArgumentsAreCheckedFirstAndTransfersSplitIntoMegabyteChunks) {
    const std::vector<ChunkCase> cases = {
        {"read beyond a scan bank", true, 0, 0x800004, 87, {}},
        {"read count not a multiple of 4", true, 0, 6, 87, {}},
        {"scan bank 7", true, 7, 0x400, 87, {}},
        {"write bank 2", false, 2, 0x400, 87, {}},
        {"write beyond a bank", false, 0, 0x2000004, 87, {}},
        {"write count not a multiple of 4", false, 1, 0x102, 87, {}},
        {"count 0 is one call", true, 0, 0, 0, {readCall(2, 0, 0)}},
        {"exactly 1 MB is one call", true, 4, 0x100000, 0, {readCall(3, 0, 0x100000)}},
        {"2 MB is two calls, no remainder",
         true,
         3,
         0x200000,
         0,
         {readCall(2, 0x1800000, 0x100000), readCall(2, 0x1900000, 0x100000)}},
        {"scan bank 5, 2.5 MB",
         true,
         5,
         0x280000,
         0,
         {readCall(3, 0x800000, 0x100000), readCall(3, 0x900000, 0x100000),
          readCall(3, 0xA00000, 0x80000)}},
        {"scan bank 6 whole",
         true,
         6,
         0x800000,
         0,
         {readCall(3, 0x1000000, 0x100000), readCall(3, 0x1100000, 0x100000),
          readCall(3, 0x1200000, 0x100000), readCall(3, 0x1300000, 0x100000),
          readCall(3, 0x1400000, 0x100000), readCall(3, 0x1500000, 0x100000),
          readCall(3, 0x1600000, 0x100000), readCall(3, 0x1700000, 0x100000)}},
        {"write bank 1 from its start",
         false,
         1,
         0x100010,
         0,
         {writeCall(1, 0, 0x100000), writeCall(1, 0x100000, 0x10)}},
    };
    // Holds one full frame memory bank of 32 MB, more than any accepted case needs. It is static
    // so that it does not belong to a single pass, and its contents play no part in the checks.
    static std::vector<uint8_t> buffer(0x2000000);
    for (const auto& c : cases) {
        // A new fake for each case starts with empty call and offset lists.
        BufferFakeBoard board;
        board.base = buffer.data();
        int32_t rc = c.read ? ReadScanBank(board, 7, c.bank, buffer.data(), c.count)
                            : WriteFrameMemoryBank(board, 7, c.bank, buffer.data(), c.count);
        EXPECT_EQ(rc, c.result) << c.what;
        EXPECT_EQ(board.calls(), c.calls) << c.what;
        // Chunk i uses the host buffer at i MB, like frame memory.
        for (std::size_t i = 0; i < board.bufferOffsets.size(); ++i)
            EXPECT_EQ(board.bufferOffsets[i], static_cast<std::ptrdiff_t>(i * 0x100000))
                << c.what << " call " << i;
    }
}

TEST(FrameMemoryTransfer, FirstFailingChunkEndsTheTransferWithItsCode) {
    FakeBoard board;
    // The third argument picks the call that fails. The transfer needs three chunks, the second
    // fails, and the count of 2 below proves that the third was not attempted.
    board.failOn("BoardReadFrameMemory", 0x55, 2);
    std::vector<uint8_t> buffer(0x300000);
    EXPECT_EQ(ReadScanBank(board, 1, 0, buffer.data(), 0x300000), 0x55);
    EXPECT_EQ(board.calls().size(), 2u);

    board.failOn("BoardWriteFrameMemory", 0x66, 1);
    EXPECT_EQ(WriteFrameMemoryBank(board, 1, 0, buffer.data(), 0x300000), 0x66);
    // Only the write calls are counted, since the fake still holds the two reads from the first
    // half.
    EXPECT_EQ(board.callsOf("BoardWriteFrameMemory").size(), 1u);
}

// ---- Compare check ----

class CompareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The session is opened first and the call list cleared afterwards, so the tests see only
        // calls made by the compare itself.
        openSessionBoard(s());
        board.clearCalls();
    }
    MainTestDialog& s() { return headless.session(); }
    // Members are built in this order and destroyed in reverse. The pause hook is therefore in
    // place for the whole life of the session, and the board outlives the session that refers to
    // it.
    CountedPauses counted;
    BufferFakeBoard board;
    HeadlessSession headless{board};
};

TEST_F(CompareTest, FillValueIncrementsPerSelectedBankInWriteAndReadOrder) {
    s().session().memory().targetMemoryParams().bankSet = 0xA;  // banks 1 and 3
    s().session().memory().targetMemoryParams().fillByte = 0xFF;
    // The fake reads back what a healthy board would hold.
    board.onRead = [](uint32_t bank, uint32_t, uint32_t count, uint8_t* buffer) {
        // The fill byte steps once per selected bank, not per bank number, and wraps at 8 bits.
        // Bank 1 gets 0xFF and bank 3, the next one selected, gets 0xFF + 1 = 0x00.
        std::memset(buffer, bank == 1 ? 0xFF : 0x00, count);
    };
    EXPECT_EQ(CompareFrameMemory(s().session(), s().session().memory().targetMemoryParams()), 0);
    EXPECT_EQ(s().session().logText(), "Cmp Check開始\r\nCmp Check終了\r\n");

    // Both banks are written completely before the first read. Each bank takes 32 chunks of 1 MB,
    // which gives 64 writes followed by 64 reads.
    std::vector<BoardCall> expected;
    for (uint32_t bank : {1u, 3u})
        for (uint32_t chunk = 0; chunk < 32; ++chunk)
            expected.push_back(writeCall(bank, chunk * 0x100000, 0x100000));
    for (uint32_t bank : {1u, 3u})
        for (uint32_t chunk = 0; chunk < 32; ++chunk)
            expected.push_back(readCall(bank, chunk * 0x100000, 0x100000));
    EXPECT_EQ(board.calls(), expected);
    // Only writes add to firstBytes, so 2 banks of 32 chunks give 64 entries: the first belongs to
    // bank 1 and the last to bank 3.
    ASSERT_EQ(board.firstBytes.size(), 64u);
    EXPECT_EQ(board.firstBytes.front(), 0xFF);
    EXPECT_EQ(board.firstBytes.back(), 0x00);
    // One bank of 32 MB makes 32 * 21 = 672 pauses.
    EXPECT_EQ(pauses.load(), 2u * 672u) << "21 pauses per megabyte read back";
}

TEST_F(CompareTest, NoBankSelectedWritesOnlyTheStartAndEndLines) {
    s().session().memory().targetMemoryParams().bankSet = 0x10;  // bit 4 is no frame memory bank
    EXPECT_EQ(CompareFrameMemory(s().session(), s().session().memory().targetMemoryParams()), 0);
    EXPECT_EQ(s().session().logText(), "Cmp Check開始\r\nCmp Check終了\r\n");
    EXPECT_TRUE(board.calls().empty());
}

TEST_F(CompareTest, EveryDifferingByteIsReportedAndTheCheckGoesOn) {
    s().session().memory().targetMemoryParams().bankSet = 0x1;
    s().session().memory().targetMemoryParams().fillByte = 0x55;
    board.onRead = [](uint32_t, uint32_t offset, uint32_t count, uint8_t* buffer) {
        std::memset(buffer, 0x55, count);
        // The logged offset is chunk offset plus position: 0x300000 + 0x1234 = 0x301234. The
        // second difference is the very last byte of the bank, 0x1F00000 + 0xFFFFF = 0x1FFFFFF,
        // which guards the upper end of the loop.
        if (offset == 0x300000) buffer[0x1234] = 0x54;
        if (offset == 0x1F00000) buffer[0xFFFFF] = 0xAA;
    };
    EXPECT_EQ(CompareFrameMemory(s().session(), s().session().memory().targetMemoryParams()),
              RESULT_DATA_MISMATCH);
    EXPECT_EQ(
        s().session().logText(),
        "Cmp Check開始\r\n"
        "● Cmp Error Detect!\r\n   BankNo = 0  Offset = 00301234H\r\n   正常値：55H Read値：54H\r\n"
        "● Cmp Error Detect!\r\n   BankNo = 0  Offset = 01FFFFFFH\r\n   正常値：55H Read値：AAH\r\n"
        "Cmp Check終了\r\n");
}

TEST_F(CompareTest, LibraryFailuresEndTheCheckWithTheirLine) {
    s().session().memory().targetMemoryParams().bankSet = 0x3;
    board.failOn("BoardWriteFrameMemory", 0x41, 40);  // the eighth chunk of bank 1
    EXPECT_EQ(CompareFrameMemory(s().session(), s().session().memory().targetMemoryParams()), 0x41);
    // A library failure puts its own line in place of the end line, and the read phase does not
    // start.
    EXPECT_EQ(s().session().logText(), "Cmp Check開始\r\nフレームメモリライトが失敗しました。\r\n");
    EXPECT_TRUE(board.callsOf("BoardReadFrameMemory").empty());

    s().session().replaceLog("");
    board.clearCalls();
    board.failOn("BoardReadFrameMemory", 0x42, 2);
    // The fill byte is left at its default, 0x55, so the data read before the failing second call
    // matches and no mismatch lines get into the log.
    board.onRead = [](uint32_t, uint32_t, uint32_t count, uint8_t* buffer) {
        std::memset(buffer, 0x55, count);
    };
    s().session().memory().targetMemoryParams().bankSet = 0x1;
    EXPECT_EQ(CompareFrameMemory(s().session(), s().session().memory().targetMemoryParams()), 0x42);
    EXPECT_EQ(s().session().logText(), "Cmp Check開始\r\nフレームメモリリードが失敗しました。\r\n");
}

TEST_F(CompareTest, CancelDuringTheReadPhaseEndsAfterTheCurrentByte) {
    s().session().memory().targetMemoryParams().bankSet = 0xF;
    s().session().memory().targetMemoryParams().fillByte = 0x55;
    // キャンセル arrives while the third chunk is read; the bytes after it would all differ.
    board.onRead = [this](uint32_t, uint32_t offset, uint32_t count, uint8_t* buffer) {
        std::memset(buffer, 0x55, count);
        if (offset == 0x200000) {
            // Byte 0 of the chunk still matches and byte 1 does not. The expected log has no
            // mismatch line, so the flag must be noticed before byte 1 is compared.
            buffer[1] = 0;
            s().session().cancelFlag() = 1;
        }
    };
    EXPECT_EQ(CompareFrameMemory(s().session(), s().session().memory().targetMemoryParams()),
              RESULT_ABORTED);
    EXPECT_EQ(s().session().logText(), "Cmp Check開始\r\nCmp Checkキャンセル終了\r\n");
    // The cancel arrives in the third read of bank 0, so no further chunk is requested. All 4 * 32
    // = 128 writes had been made by then.
    EXPECT_EQ(board.callsOf("BoardReadFrameMemory").size(), 3u);
    EXPECT_EQ(board.callsOf("BoardWriteFrameMemory").size(), 128u)
        << "the write phase does not look at the flag";
    s().session().cancelFlag() = 0;
}

TEST(CompareOnTheSimulator, FindsOneStuckByte) {
    CountedPauses counted;
    // The scenario entry gives bank, offset and the value that reads back. Bank 2 is the second
    // selected bank, so the log must expect 0x55 + 1 = 0x56 there.
    auto board = simBoardWith("[corrupt]\nframeMemory = 2:0x1ABCDE:0x00\n");
    ASSERT_TRUE(board);
    HeadlessSession headless(*board);
    MainTestDialog& s = headless.session();
    openSessionBoard(s);
    s.session().memory().targetMemoryParams().bankSet =
        0x6;  // banks 1 and 2: bank 2 is filled with 0x56
    s.session().memory().targetMemoryParams().fillByte = 0x55;
    EXPECT_EQ(CompareFrameMemory(s.session(), s.session().memory().targetMemoryParams()),
              RESULT_DATA_MISMATCH);
    EXPECT_EQ(s.session().logText(),
              "Cmp Check開始\r\n● Cmp Error Detect!\r\n   BankNo = 2  Offset = 001ABCDEH\r\n"
              "   正常値：56H Read値：00H\r\nCmp Check終了\r\n");
}

// A bank that differs in more bytes than the limit: the first `limit` bytes are logged with
// the three lines each, then one summary line when the bank's check is done.
std::string mismatchLines(uint32_t bank, uint32_t firstOffset, uint32_t count, uint8_t expected,
                          uint8_t read) {
    // Describes a run of neighbouring bytes that share one expected and one read value, at offsets
    // rising by 1 from firstOffset.
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        // With a one-digit bank number the three lines take 92 bytes in UTF-8, so they fit with
        // their terminator. A longer text would be cut by snprintf and the log comparison would
        // then fail.
        char line[128];
        std::snprintf(line, sizeof line,
                      "● Cmp Error Detect!\r\n   BankNo = %u  Offset = %08XH\r\n"
                      "   正常値：%02XH Read値：%02XH\r\n",
                      bank, firstOffset + i, expected, read);
        out += line;
    }
    return out;
}

TEST(CompareLogLimit, ExactlyAtTheLimitAndOneBeyond) {
    struct Case {
        const char* what;
        // 0 switches the limit off.
        uint32_t limit;
        uint32_t stuckBytes;
        // The smaller of limit and stuckBytes, or all of stuckBytes when the limit is 0. With
        // limit 3 and 4 stuck bytes, 3 are logged and the summary line reports the remaining 1.
        uint32_t logged;
        const char* summary;
    } cases[] = {
        {"fewer than the limit", 3, 2, 2, ""},
        {"exactly at the limit", 3, 3, 3, ""},
        {"limit plus one", 3, 4, 3, "   BankNo = 1  以降の不一致 1 バイトは省略しました。\r\n"},
        {"0 writes every line", 0, 5, 5, ""},
    };
    for (const auto& c : cases) {
        CountedPauses counted;
        std::string scenario = "[corrupt]\nframeMemory =";
        // The offsets are written in decimal: 16, 17 and so on, which are 0x10, 0x11 in the log.
        // Being adjacent, they match what mismatchLines produces.
        for (uint32_t i = 0; i < c.stuckBytes; ++i)
            scenario += " 1:" + std::to_string(0x10 + i) + ":0";
        auto board = simBoardWith(scenario + "\n");
        ASSERT_TRUE(board);
        HeadlessSession headless(*board);
        MainTestDialog& s = headless.session();
        openSessionBoard(s);
        s.session().memory().targetMemoryParams().bankSet =
            0x3;  // bank 1 is the second bank: filled with 0x56
        s.session().memory().targetMemoryParams().mismatchLogLimit = c.limit;
        EXPECT_EQ(CompareFrameMemory(s.session(), s.session().memory().targetMemoryParams()),
                  RESULT_DATA_MISMATCH)
            << c.what;
        EXPECT_EQ(s.session().logText(), "Cmp Check開始\r\n" +
                                             mismatchLines(1, 0x10, c.logged, 0x56, 0) + c.summary +
                                             "Cmp Check終了\r\n")
            << c.what;
        // There is one entry for each selected bank, in bank order. Index 0 is the clean bank 0.
        // Index 1 keeps the full number of differences even when only some were logged.
        ASSERT_EQ(s.session().testDiagnosis().compares.size(), 2u);
        EXPECT_EQ(s.session().testDiagnosis().compares[0].mismatches, 0u);
        EXPECT_EQ(s.session().testDiagnosis().compares[1].mismatches, c.stuckBytes) << c.what;
        EXPECT_EQ(s.session().testDiagnosis().compares[1].loggedMismatches, c.logged) << c.what;
        EXPECT_EQ(pauses.load(), 2u * 672u) << "the pauses stay those of a healthy compare";
    }
}

TEST(CompareLogLimit, ADeadBankEndsNormallyWithTheLimitsLinesAndItsTotal) {
    CountedPauses counted;
    auto board = simBoardWith("[board]\ndeadBank = 2\n");
    ASSERT_TRUE(board);
    HeadlessSession headless(*board);
    MainTestDialog& s = headless.session();
    openSessionBoard(s);
    // As the only selected bank, bank 2 gets the unchanged default fill 0x55, while the dead bank
    // reads back as 0xFF at every offset.
    s.session().memory().targetMemoryParams().bankSet = 0x4;
    EXPECT_EQ(s.session().memory().targetMemoryParams().mismatchLogLimit, 1000u)
        << "the built-in limit";
    EXPECT_EQ(CompareFrameMemory(s.session(), s.session().memory().targetMemoryParams()),
              RESULT_DATA_MISMATCH);
    // The bank has 33554432 bytes and 1000 of them are logged, which leaves 33553432 for the
    // summary line.
    EXPECT_EQ(s.session().logText(),
              "Cmp Check開始\r\n" + mismatchLines(2, 0, 1000, 0x55, 0xFF) +
                  "   BankNo = 2  以降の不一致 33553432 バイトは省略しました。\r\n"
                  "Cmp Check終了\r\n");
    ASSERT_EQ(s.session().testDiagnosis().compares.size(), 1u);
    EXPECT_EQ(s.session().testDiagnosis().compares[0].mismatches, 33554432u);
    EXPECT_EQ(pauses.load(), 672u);
}

// ---- Hex dump ----

const std::string kHeader = "    Addr  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F\r\n";

// Makes bytes that rise by 1 from first and wrap after 0xFF, so a byte that is misplaced in a row
// shows up in the dump.
std::vector<uint8_t> counting(std::size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

TEST(HexDump, RowsAndTheirEnds) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t start;
        std::string expected;
    };
    // A blank follows each byte, and the line end is written only after a full row of 16. The
    // address is that of the row's first byte: with start 0x100, the second row is 0x110. For the
    // empty case the data pointer may be null and must not be read.
    const std::vector<Case> cases = {
        {"no bytes: the header alone", {}, 0, kHeader},
        {"four bytes, no line end", {0xDE, 0xAD, 0xBE, 0xEF}, 0, kHeader + " 0000000 DE AD BE EF "},
        {"sixteen bytes end with the line end", counting(16, 0xF0), 0x1FFFFF0,
         kHeader + " 1FFFFF0 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \r\n"},
        {"twenty bytes at 0x100", counting(20), 0x100,
         kHeader +
             " 0000100 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n 0000110 10 11 12 13 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatHexDump(c.bytes.data(), c.bytes.size(), c.start), c.expected) << c.what;
}

TEST(HexDump, OneMegabyteIsSixtyFiveThousandRowsWithinTheAdvertisedSize) {
    auto bytes = counting(0x100000, 7);
    std::string dump = FormatHexDump(bytes.data(), bytes.size(), 0x40000);
    // The extra 1 leaves room for a terminating zero. A row is 59 characters and the header 58, so
    // the dump has 65536 * 59 + 58 = 3866682 characters, below the bound of 5242944.
    EXPECT_LE(dump.size() + 1, 5u * bytes.size() + 64);
    // The length is a multiple of 16, so the last row also has a line end and counting line ends
    // counts the rows plus the header.
    std::size_t rows = 0;
    for (std::size_t at = dump.find("\r\n"); at != std::string::npos;
         at = dump.find("\r\n", at + 2))
        ++rows;
    EXPECT_EQ(rows, 1u + 65536u);
    // The last row starts at 0x40000 + 0xFFFF0 = 0x13FFF0. Its last byte is 0xFF + 7, which wraps
    // to 0x06.
    EXPECT_EQ(dump.substr(dump.size() - 59),
              " 013FFF0 F7 F8 F9 FA FB FC FD FE FF 00 01 02 03 04 05 06 \r\n");
}

}  // namespace
