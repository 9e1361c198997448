/*
 * Tests a check that fills host memory, hands it to the board as scan data, reads frame memory
 * back and compares the two. All selected banks are set before the first read-back, and the scan
 * data is released at the end unless setting it failed. The fake board can return the host data,
 * alter it, or fail at a chosen call, while the simulator tests use the library's own size check
 * and a stuck byte. The dialog tests show which edits reach the shared parameters, and whether
 * that happens on browsing or only with the settings button.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <vector>

#include "boardlib/result_codes.h"
#include "boardtests/memory/memory_tests.h"
#include "memory/memory_fixture.h"
#include "platform/file_read.h"

namespace {

using namespace hddma;

class HdDmaTestRun : public FakeBoardSession {
  protected:
    // Gives direct access to the host side of a scan bank, so a test can inspect the fill or plant
    // bytes before the run.
    uint8_t* host(int bank) { return s().session().scanBankHostAddress(bank); }
    // The fake board reads back what the host gave it, as a healthy board does.
    void readBackHostData() {
        board.onRead = [this](uint32_t frameBank, uint32_t offset, uint32_t count,
                              uint8_t* buffer) {
            // Frame bank 2 mirrors area0 and frame bank 3 mirrors area1, at equal offsets. Scan
            // banks 0 to 3 are therefore found in area0 and 4 to 6 in area1.
            uint8_t* area = frameBank == 2 ? board.area0.data() : board.area1.data();
            std::memcpy(buffer, area + offset, count);
        };
    }
};

TEST_F(HdDmaTestRun, DefaultsFillEachBankWithTheNextValueAndCompareThemAll) {
    readBackHostData();
    EXPECT_EQ(HdDmaTest(s().session(), s().session().memory()), 0);
    // The fill rises by 1 per bank, from 0x11 in bank 0 to 0x17 in bank 6. The first and last byte
    // of the 8 MB share are checked to show that it is filled from end to end.
    for (int bank = 0; bank < 7; ++bank) {
        EXPECT_EQ(host(bank)[0], 0x11 + bank) << bank;
        EXPECT_EQ(host(bank)[0x7FFFFF], 0x11 + bank) << bank;
    }
    auto sets = board.callsOf("BoardSetScanData");
    ASSERT_EQ(sets.size(), 7u);
    for (uint32_t bank = 0; bank < 7; ++bank)
        EXPECT_EQ(sets[bank].args, (std::vector<uint32_t>{bank, 0x800000}));
    // Each 8 MB bank is read back in chunks of 1 MB, which makes 8 calls per bank.
    EXPECT_EQ(board.callsOf("BoardReadFrameMemory").size(), 7u * 8u);
    EXPECT_EQ(board.calls().back().op, "BoardReleaseScanData");
    EXPECT_EQ(s().session().logText(), "");
}

TEST_F(HdDmaTestRun, FillWrapsAndOnlyTheFirstDifferenceOfABankIsReported) {
    s().session().memory().hdDmaParams().bankSet = 0x41;  // banks 0 and 6
    s().session().memory().hdDmaParams().fillByte = 0xFF;
    s().session().memory().hdDmaParams().transferSize = 0x1000;
    readBackHostData();
    // A copy of the healthy callback is kept, because the next statement replaces the one in the
    // board. The new callback holds it by reference, so it must live until the run is over.
    auto healthy = board.onRead;
    board.onRead = [&](uint32_t b, uint32_t o, uint32_t c, uint8_t* buffer) {
        healthy(b, o, c, buffer);
        // Frame bank 3 holds scan bank 6, so bank 0 stays intact. Two bytes are changed, but only
        // the one at 0x10 may be logged, with its offset counted from the start of the scan bank.
        if (b == 3) buffer[0x10] = buffer[0x20] = 0x5A;
    };
    EXPECT_EQ(HdDmaTest(s().session(), s().session().memory()), RESULT_DATA_MISMATCH);
    EXPECT_EQ(host(0)[0], 0xFF);
    EXPECT_EQ(host(6)[0], 0x00);
    EXPECT_EQ(s().session().logText(),
              "● Cmp Error Detect!\r\n   BankNo = 6  Offset = 00000010H\r\n   正常値：00H "
              "Read値：5AH\r\n");
}

TEST_F(HdDmaTestRun, SizeZeroMakesOneTransferAndOneEmptyReadPerBank) {
    s().session().memory().hdDmaParams().bankSet = 0x3;
    s().session().memory().hdDmaParams().transferSize = 0;
    EXPECT_EQ(HdDmaTest(s().session(), s().session().memory()), 0);
    // The full order is visible here: all sets, then all reads, then the release. Bank 1 is read
    // at 0x800000 because it is the second 8 MB share of frame bank 2.
    EXPECT_EQ(board.calls(), (std::vector<BoardCall>{{"BoardSetScanData", {0, 0}, {}},
                                                     {"BoardSetScanData", {1, 0}, {}},
                                                     {"BoardReadFrameMemory", {2, 0, 0}, {}},
                                                     {"BoardReadFrameMemory", {2, 0x800000, 0}, {}},
                                                     {"BoardReleaseScanData", {}, {}}}));
    EXPECT_EQ(host(0)[0], 0) << "nothing filled";
}

TEST_F(HdDmaTestRun, OversizeTransferStaysInsideTheBankShareAndFailsAtTheReadBack) {
    s().session().memory().hdDmaParams().bankSet = 0x1;
    // Four bytes more than a bank's share. The fake accepts this size when the scan data is set,
    // so the run gets as far as the read-back, where the argument check refuses it without a board
    // call. The release still follows.
    s().session().memory().hdDmaParams().transferSize = 0x800004;
    EXPECT_EQ(HdDmaTest(s().session(), s().session().memory()), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(host(0)[0x7FFFFF], 0x11);
    EXPECT_EQ(host(1)[0], 0x00) << "bank 0's fill stops at its 8 MB share";
    EXPECT_EQ(s().session().logText(), "フレームメモリリードが失敗しました。(BankNo = 0)\r\n");
    EXPECT_TRUE(board.callsOf("BoardReadFrameMemory").empty());
    EXPECT_EQ(board.calls().back().op, "BoardReleaseScanData");
}

TEST_F(HdDmaTestRun, ScanDataFailureEndsAtOnceWithoutRelease) {
    // Banks are set in rising order from 0, so the third call belongs to bank 2.
    board.failOn("BoardSetScanData", 0x72, 3);
    EXPECT_EQ(HdDmaTest(s().session(), s().session().memory()), 0x72);
    EXPECT_EQ(s().session().logText(), "走査データセットが失敗しました。(BankNo = 2)\r\n");
    EXPECT_TRUE(board.callsOf("BoardReleaseScanData").empty());
    EXPECT_TRUE(board.callsOf("BoardReadFrameMemory").empty());
}

TEST_F(HdDmaTestRun, ReadBackFailureStopsTheLoop) {
    s().session().memory().hdDmaParams().transferSize = 0x1000;
    readBackHostData();
    // At 0x1000 bytes a bank needs a single read, so the second read is that of bank 1. Two calls
    // in total mean that banks 2 to 6 were not tried.
    board.failOn("BoardReadFrameMemory", 0x23, 2);
    EXPECT_EQ(HdDmaTest(s().session(), s().session().memory()), 0x23);
    EXPECT_EQ(s().session().logText(), "フレームメモリリードが失敗しました。(BankNo = 1)\r\n");
    EXPECT_EQ(board.callsOf("BoardReadFrameMemory").size(), 2u);
}

TEST_F(HdDmaTestRun, ASecondRunComparesWhatItsOwnReadDelivered) {
    // The working buffer is kept between runs; a read that delivers nothing must not pass
    // on the bytes the first run read.
    s().session().memory().hdDmaParams() = {0x01, 0x1000, 0x11, 1, ""};
    readBackHostData();
    EXPECT_EQ(HdDmaTest(s().session(), s().session().memory()), 0);
    // This read reports success but leaves the buffer alone. The expected value 00 in the log
    // shows that the buffer is cleared before the read, since the first run left 0x11 in it.
    board.onRead = [](uint32_t, uint32_t, uint32_t, uint8_t*) {};
    EXPECT_EQ(HdDmaTest(s().session(), s().session().memory()), RESULT_DATA_MISMATCH);
    EXPECT_EQ(s().session().logText(),
              "● Cmp Error Detect!\r\n   BankNo = 0  Offset = 00000000H\r\n   正常値：11H "
              "Read値：00H\r\n");
}

TEST_F(HdDmaTestRun, DataFileGoesToEverySelectedBank) {
    std::string bytes(0x1000, '\0');
    // The factor 7 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    // 0x24 selects banks 2 and 5, and data source 0 takes the bytes from the file. Unlike the fill
    // value, the file's contents are the same for each bank.
    s().session().memory().hdDmaParams() = {0x24, 0x1000, 0x11, 0,
                                            writeTestFile("hd_dma_data.dat", bytes)};
    host(2)[0x1000] = 0xEE;  // beyond the file: keeps its earlier content
    readBackHostData();
    EXPECT_EQ(HdDmaTest(s().session(), s().session().memory()), 0);
    EXPECT_EQ(std::memcmp(host(2), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(std::memcmp(host(5), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(host(2)[0x1000], 0xEE);
}

TEST_F(HdDmaTestRun, DataFileThatCannotBeOpenedReplacesTheLogAndReturnsTheSystemCode) {
    // A directory opens on Linux and reads as empty, and opening a FIFO would wait for a
    // writer: each must fail at once like a missing file.
    std::vector<std::pair<std::string, int>> cases = {
        {memoryTestPath("no_such_file.dat"), ENOENT},
        {std::string(ZORVANE_SOURCE_DIR) + "/data", EISDIR},
    };
#ifndef _WIN32
    // A FIFO left by an earlier run is removed first, because mkfifo fails when the path exists.
    const std::string fifo = memoryTestPath("hd_dma_fifo.dat");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, platform::kNotRegularFile});
    // Reading this device until its end would not finish, so it has to be refused by its file
    // type.
    cases.push_back({"/dev/zero", platform::kNotRegularFile});
#endif
    for (const auto& [path, code] : cases) {
        board.clearCalls();
        // This line must be gone afterwards: the open error replaces the log instead of being
        // added to it.
        s().session().appendLog("earlier\r\n");
        s().session().memory().hdDmaParams().dataSource = 0;
        s().session().memory().hdDmaParams().dataFilePath = path;
        EXPECT_EQ(HdDmaTest(s().session(), s().session().memory()), code) << path;
        EXPECT_EQ(s().session().logText(), "データファイルが開けません\r\n") << path;
        // No board call at all means that the file is opened before any scan data is set.
        EXPECT_TRUE(board.calls().empty()) << path;
    }
}

TEST(HdDmaOnTheSimulator, StuckByteIsFoundInTheReadBack) {
    // Scan bank 5 starts at 0x800000 in frame bank 3, so 0x812345 is logged as offset 0x12345. The
    // expected value there is 0x11 + 5 = 0x16.
    auto board = simBoardWith("[corrupt]\nframeMemory = 3:0x812345:0xC3\n");  // scan bank 5
    ASSERT_TRUE(board);
    HeadlessSession headless(*board);
    MainTestDialog& s = headless.session();
    openSessionBoard(s);
    EXPECT_EQ(HdDmaTest(s.session(), s.session().memory()), RESULT_DATA_MISMATCH);
    EXPECT_EQ(s.session().logText(),
              "● Cmp Error Detect!\r\n   BankNo = 5  Offset = 00012345H\r\n   正常値：16H "
              "Read値：C3H\r\n");
}

TEST(HdDmaOnTheSimulator, OversizeTransferIsRefusedByTheLibrary) {
    auto board = simBoardWith("");
    ASSERT_TRUE(board);
    HeadlessSession headless(*board);
    MainTestDialog& s = headless.session();
    openSessionBoard(s);
    // The simulator refuses this size as soon as the scan data is set for bank 0, so the log line
    // differs from the fake board's read-back error.
    s.session().memory().hdDmaParams().transferSize = 0x800004;
    EXPECT_NE(HdDmaTest(s.session(), s.session().memory()), 0);
    EXPECT_EQ(s.session().logText(), "走査データセットが失敗しました。(BankNo = 0)\r\n");
}

// ---- Parameter dialog ----

class HdDmaDialogTest : public FakeBoardSession {
  protected:
    // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a
    // function that returns one. The caller has to destroy the dialog.
    ui::Dialog& openDialog() {
        auto* d = s().session().parameterDialog(2);
        EXPECT_EQ(d, &s().session().memory().hdDmaParamDialog());
        EXPECT_TRUE(d->create(&s()));
        return *d;
    }
    // Message boxes pile up during a test, so an unchanged count shows that an action raised no
    // new one.
    std::vector<ui::HeadlessBackend::Box> boxes() { return headless.boxes().boxes(); }
};

TEST_F(HdDmaDialogTest, OpensWithTheStoredValuesAndAnEmptyFileEdit) {
    // 0x41 has bits 0 and 6 set, so only those two bank boxes may be checked. Numbers appear in
    // hex without a prefix, and the stored path is not shown even though the file source is
    // selected.
    s().session().memory().hdDmaParams() = {0x41, 0x1000, 0xAB, 0, "/some/file.dat"};
    ui::Dialog& d = openDialog();
    for (int b = 0; b < 7; ++b) EXPECT_EQ(d.isChecked(Bank0 + b), b == 0 || b == 6) << b;
    EXPECT_EQ(d.itemText(TransferSize), "1000");
    EXPECT_EQ(d.itemText(FillByte), "ab");
    EXPECT_TRUE(d.isChecked(FromFile));
    EXPECT_FALSE(d.isChecked(FixedData));
    EXPECT_EQ(d.itemText(FilePath), "");
    d.destroy();
}

TEST_F(HdDmaDialogTest, SettingsRefusalsAndStore) {
    ui::Dialog& d = openDialog();
    // The edit is read as hex, so this is 0x100, one more than the largest fill byte.
    d.userType(FillByte, "100");
    d.userClick(Settings);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Fillデータの有効値：0x00-0xFF");
    EXPECT_EQ(boxes()[0].caption, "パラメータエラー");
    EXPECT_EQ(boxes()[0].flags, ui::MB_OK | ui::MB_ICONSTOP);

    d.userType(FillByte, "ff");
    d.userClick(FromFile);
    d.userClick(Settings);
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].text, "ファイル指定がありません");
    EXPECT_EQ(boxes()[1].caption, "パラメータエラー");
    // The fill value ff was valid by now, yet it is not stored either: a refusal for the missing
    // file leaves all parameters as they were.
    EXPECT_EQ(s().session().memory().hdDmaParams().dataSource, 1) << "nothing stored";
    EXPECT_EQ(s().session().memory().hdDmaParams().fillByte, 0x11);

    d.userType(FilePath, "/data/scan.dat");
    d.userType(TransferSize, "1234");
    // The click clears bank 1 from the default set of all seven banks: 0x7F without bit 1 is 0x7D.
    // The fill byte and file source entered before the refusals are still in the dialog.
    d.userClick(Bank0 + 1);
    d.userClick(Settings);
    EXPECT_EQ(boxes().size(), 2u);
    const HdDmaParams& p = s().session().memory().hdDmaParams();
    EXPECT_EQ(p.bankSet, 0x7Du);
    EXPECT_EQ(p.transferSize, 0x1234u);
    EXPECT_EQ(p.fillByte, 0xFF);
    EXPECT_EQ(p.dataSource, 0);
    EXPECT_EQ(p.dataFilePath, "/data/scan.dat");
    d.destroy();
}

TEST_F(HdDmaDialogTest, BrowseProposesTheFileSizeAndRefusesAMissingFile) {
    ui::Dialog& d = openDialog();
    // The file is 0x2468 bytes long, and browsing must put exactly this number into the size edit.
    const std::string file = writeTestFile("hd_dma_browse.dat", std::string(0x2468, 'x'));
    headless.boxes().queueFile(file);
    d.userClick(Browse);
    auto files = headless.boxes().fileBoxes();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].proposed, "*.dat");
    EXPECT_EQ(files[0].filter, "*.*");
    EXPECT_EQ(d.itemText(TransferSize), "2468");
    EXPECT_EQ(d.itemText(FilePath), file);
    EXPECT_EQ(s().session().memory().hdDmaParams().dataFilePath, file) << "stored at once";
    EXPECT_EQ(s().session().memory().hdDmaParams().transferSize, 0x800000u)
        << "設定 still stores the size";

    // A file that cannot be opened raises a box and leaves both edits with the values of the
    // earlier choice.
    const std::string missing = memoryTestPath("hd_dma_missing.dat");
    headless.boxes().queueFile(missing);
    d.userClick(Browse);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "ファイルが開けません");
    EXPECT_EQ(boxes()[0].caption, "パラメータエラー");
    EXPECT_EQ(d.itemText(TransferSize), "2468");
    EXPECT_EQ(d.itemText(FilePath), file);

    d.userClick(Browse);  // cancelled: nothing changes
    EXPECT_EQ(d.itemText(FilePath), file);
    d.destroy();
}

}  // namespace
