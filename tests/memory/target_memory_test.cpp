/*
 * Covers the frame memory test from its parameter dialog to the saved read result. Settings
 * validates the edits and stores TargetMemoryParams; TargetMemoryTest then reads that struct and
 * writes, reads or compares through the fake board. A successful read fills the read result window
 * with a title and a hex dump and keeps the raw bytes, which Save writes to a file. Most runs set
 * the struct directly, so they can also use values that the dialog would refuse.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "boardlib/result_codes.h"
#include "boardtests/memory/frame_memory.h"
#include "boardtests/memory/memory_tests.h"
#include "memory/memory_fixture.h"
#include "platform/numeric_edit.h"

namespace {

using namespace targetmem;

class TargetMemoryDialogTest : public FakeBoardSession {
  protected:
    // The dialog belongs to the session's memory object and is reused, so callers end with
    // destroy() and never delete it. Its controls take their values from the stored parameters on
    // creation, so a test sets those first.
    ui::Dialog& openDialog() {
        auto* d = s().session().parameterDialog(1);
        EXPECT_EQ(d, &s().session().memory().targetMemoryParamDialog());
        EXPECT_TRUE(d->create(&s()));
        return *d;
    }
};

TEST_F(TargetMemoryDialogTest, OpensWithTheStoredValuesInLowerCaseHex) {
    // The fields are bankSet, offset, size, fillByte and mode. bankSet holds one bit per bank: 0x5
    // is binary 0101, so banks 0 and 2 are ticked.
    s().session().memory().targetMemoryParams() = {0x5, 0xABC0, 0x400, 0x5A, TargetMemoryCompare};
    ui::Dialog& d = openDialog();
    EXPECT_TRUE(d.isChecked(ModeCompare));
    EXPECT_FALSE(d.isChecked(ModeRead));
    EXPECT_TRUE(d.isChecked(Bank0));
    EXPECT_FALSE(d.isChecked(Bank0 + 1));
    EXPECT_TRUE(d.isChecked(Bank0 + 2));
    EXPECT_EQ(d.itemText(Offset), "abc0");
    EXPECT_EQ(d.itemText(Size), "400");
    EXPECT_EQ(d.itemText(WriteData), "5a");
    EXPECT_TRUE(d.isItemEnabled(Offset)) << "the edits start enabled in every mode";
    d.destroy();
}

TEST_F(TargetMemoryDialogTest, ModeAndBankClicks) {
    ui::Dialog& d = openDialog();  // defaults: Read, bank 0
    // In Read a click on a bank moves the single tick, while in Compare it toggles just that box.
    d.userClick(Bank0 + 2);
    EXPECT_FALSE(d.isChecked(Bank0)) << "Read keeps a single bank";
    EXPECT_TRUE(d.isChecked(Bank0 + 2));
    d.userClick(ModeCompare);
    EXPECT_FALSE(d.isItemEnabled(Offset));
    EXPECT_FALSE(d.isItemEnabled(Size));
    d.userClick(Bank0 + 3);
    EXPECT_TRUE(d.isChecked(Bank0 + 2)) << "Compare boxes are independent";
    EXPECT_TRUE(d.isChecked(Bank0 + 3));
    // Leaving Compare has to enable the edits again, or offset and size could not be entered for a
    // Write.
    d.userClick(ModeWrite);
    EXPECT_TRUE(d.isItemEnabled(Offset));
    EXPECT_TRUE(d.isItemEnabled(Size));
    d.destroy();
}

TEST_F(TargetMemoryDialogTest, SettingsChecksInOrderWithTheirMessages) {
    struct Case {
        const char* what;
        int mode;
        std::vector<int> banks;
        const char* offset;
        const char* size;
        const char* fill;
        const char* message;  // null: accepted
        const char* caption;
    };
    const char* param = "フレームメモリ パラメータエラー";
    // Most refused rows break one rule. The bank ends at 0x2000000: 0x1ffff00 + 0x200 = 0x2000100
    // is refused, while 0x1ffff00 + 0x100 fits exactly. 0xfffffffc + 4 would be 0 in 32 bits and
    // look valid, so the sum must not wrap. Compare disables the offset edit, yet its text is
    // still checked.
    const std::vector<Case> cases = {
        {"two banks in Write",
         ModeWrite,
         {0, 1},
         "0",
         "400",
         "55",
         "バンクの複数指定はできません。",
         param},
        {"offset off the boundary",
         ModeRead,
         {0},
         "2",
         "400",
         "55",
         "Offsetは4byteバウンダリで指定してください。",
         param},
        {"size 0", ModeRead, {0}, "0", "0", "55", "サイズが０です。", param},
        {"size 6", ModeRead, {0}, "0", "6", "55", "Sizeは4byte単位で指定してください。", param},
        {"size above 1 MB",
         ModeRead,
         {0},
         "0",
         "100004",
         "55",
         "ライト可能サイズはMAX 1MBです。",
         param},
        {"beyond the bank",
         ModeRead,
         {0},
         "1ffff00",
         "200",
         "55",
         "指定したオフセットとサイズではフレームメモリ領域を超えてしまいます。",
         "フレームメモリライト パラメータエラー"},
        {"no wrap-around",
         ModeRead,
         {0},
         "fffffffc",
         "4",
         "55",
         "指定したオフセットとサイズではフレームメモリ領域を超えてしまいます。",
         "フレームメモリライト パラメータエラー"},
        {"compare with four banks, edits disabled but checked",
         ModeCompare,
         {0, 1, 2, 3},
         "3",
         "400",
         "55",
         "Offsetは4byteバウンダリで指定してください。",
         param},
        {"compare with four banks", ModeCompare, {0, 1, 2, 3}, "0", "400", "55", nullptr, nullptr},
        {"write data 1ff keeps its low byte",
         ModeWrite,
         {3},
         "1ffff00",
         "100",
         "1ff",
         nullptr,
         nullptr},
        {"empty bank mask is accepted", ModeRead, {}, "0", "4", "0", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Back to the defaults, because a refused row is recognised by bankSet 0x1 and size 0x400
        // being left as they were.
        s().session().memory().targetMemoryParams() = {};
        headless.boxes().clearRecords();
        ui::Dialog& d = openDialog();
        // The mode is clicked before the banks are set. checkItem then sets each box without the
        // single-bank rule that a click applies, which is how the first row gets two banks in
        // Write.
        d.userClick(c.mode);
        for (int b = 0; b < 4; ++b) d.checkItem(Bank0 + b, false);
        for (int b : c.banks) d.checkItem(Bank0 + b, true);
        d.userType(Offset, c.offset);
        d.userType(Size, c.size);
        d.userType(WriteData, c.fill);
        d.userClick(Settings);
        const auto boxes = headless.boxes().boxes();
        const TargetMemoryParams& p = s().session().memory().targetMemoryParams();
        // Translates the control id of the mode button into the stored mode number.
        const int32_t mode = c.mode == ModeWrite ? 1 : c.mode == ModeRead ? 2 : 3;
        EXPECT_EQ(p.mode, mode) << c.what << ": the mode is stored before the checks";
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u) << c.what;
            EXPECT_EQ(boxes[0].text, c.message) << c.what;
            EXPECT_EQ(boxes[0].caption, c.caption) << c.what;
            EXPECT_EQ(boxes[0].flags, ui::MB_OK | ui::MB_ICONSTOP) << c.what;
            EXPECT_EQ(p.bankSet, 0x1u) << c.what << ": nothing else stored";
            EXPECT_EQ(p.size, 0x400u) << c.what;
            // A refusal leaves the dialog open, so the operator can correct the entry.
            EXPECT_TRUE(d.isOpen()) << c.what;
        } else {
            EXPECT_TRUE(boxes.empty()) << c.what;
            // Builds the expected mask from the bank list: {0, 1, 2, 3} gives 0xF, {3} gives 0x8
            // and an empty list gives 0.
            uint32_t mask = 0;
            for (int b : c.banks) mask |= 1u << b;
            EXPECT_EQ(p.bankSet, mask) << c.what;
            EXPECT_EQ(p.offset, platform::parseNumericEdit(c.offset, 16)) << c.what;
            EXPECT_EQ(p.size, platform::parseNumericEdit(c.size, 16)) << c.what;
            EXPECT_EQ(p.fillByte, platform::parseNumericEdit(c.fill, 16) & 0xFF) << c.what;
        }
        d.destroy();
    }
}

TEST_F(TargetMemoryDialogTest, ClosingStoresNothing) {
    ui::Dialog& d = openDialog();
    d.userType(Size, "800");
    d.userClick(ModeWrite);
    // IDOK only closes the dialog. The new size and mode are lost because Settings was not
    // clicked.
    d.userClick(ui::IDOK);
    EXPECT_FALSE(d.isOpen());
    EXPECT_EQ(s().session().memory().targetMemoryParams().size, 0x400u);
    EXPECT_EQ(s().session().memory().targetMemoryParams().mode, TargetMemoryRead);
}

// ---- The test and the read result window ----

class TargetMemoryTestRun : public FakeBoardSession {};

TEST_F(TargetMemoryTestRun, DefaultReadShowsTitleAndDumpAndKeepsTheBytes) {
    // A pattern that depends on the position, so a shifted or swapped byte shows up in the dump.
    board.onRead = [](uint32_t, uint32_t, uint32_t count, uint8_t* buffer) {
        for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(i * 3);
    };
    s().session().showViewer(1);
    EXPECT_EQ(TargetMemoryTest(s().session(), s().session().memory()), 0);
    EXPECT_EQ(board.calls(), (std::vector<BoardCall>{{"BoardReadFrameMemory", {0, 0, 0x400}, {}}}));
    ReadResultDialog& w = s().session().memory().readResultDialog();
    EXPECT_EQ(w.itemText(readresult::Title), "フレームメモリ Bank0");
    const std::string dump = w.itemText(readresult::Dump);
    // 0x400 bytes at 16 per row make 64 rows of 59 characters after a 58-character header, 3834 in
    // all.
    EXPECT_EQ(dump.size(), 58u + 64u * 59u) << "header and 64 full rows";
    EXPECT_EQ(dump.substr(58, 59), " 0000000 00 03 06 09 0C 0F 12 15 18 1B 1E 21 24 27 2A 2D \r\n");
    // 0x3FF * 3 = 0xBFD, so the last byte kept is 0xFD.
    EXPECT_EQ(s().session().memory().readResultCopy().data()[0x3FF],
              static_cast<uint8_t>(0x3FF * 3));
    EXPECT_EQ(s().session().logText(), "");
}

TEST_F(TargetMemoryTestRun, ReadOfTheHighestTickedBankAtItsOffset) {
    // 0x6 ticks banks 1 and 2, and a read uses only the highest one. The viewer is not opened
    // here, yet its title and dump are still filled.
    s().session().memory().targetMemoryParams() = {0x6, 0x100, 0x20, 0x55, TargetMemoryRead};
    EXPECT_EQ(TargetMemoryTest(s().session(), s().session().memory()), 0);
    EXPECT_EQ(board.calls(),
              (std::vector<BoardCall>{{"BoardReadFrameMemory", {2, 0x100, 0x20}, {}}}));
    EXPECT_EQ(s().session().memory().readResultDialog().itemText(readresult::Title),
              "フレームメモリ Bank2");
    // The row address starts at the read's offset, not at 0: a space, seven digits and a space.
    EXPECT_EQ(s().session().memory().readResultDialog().itemText(readresult::Dump).substr(58, 9),
              " 0000100 ");
}

// With its store prepared (as the window does once the main window is up), every dump is
// written into the same store, whichever size, across closings and openings of the window.
TEST_F(TargetMemoryTestRun, DumpsGoIntoTheStoreKeptForTheSession) {
    board.onRead = [](uint32_t, uint32_t, uint32_t count, uint8_t* buffer) {
        for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(i * 7);
    };
    ReadResultDialog& w = s().session().memory().readResultDialog();
    w.prepareDumpStore();
    // Taken after the store is prepared. Comparing this pointer after each read shows whether the
    // text was reallocated.
    const char* store = w.state(readresult::Dump).text.data();
    EXPECT_EQ(w.itemText(readresult::Dump), "") << "nothing shows before the first read";
    std::vector<uint8_t> bytes(0x100000);
    for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    // The sizes go from the 1 MB maximum down and up again. 0x1003 leaves a short last row and 0
    // leaves no rows; the dialog would refuse both, so the struct is set directly.
    for (uint32_t size : {0x100000u, 0x400u, 0x1003u, 0x100000u, 0u, 0x100000u}) {
        s().session().memory().targetMemoryParams().size = size;
        s().session().showViewer(1);
        EXPECT_EQ(TargetMemoryTest(s().session(), s().session().memory()), 0);
        EXPECT_EQ(w.itemText(readresult::Dump), FormatHexDump(bytes.data(), size, 0)) << size;
        EXPECT_EQ(w.state(readresult::Dump).text.data(), store) << "a new store for " << size;
        w.destroy();
    }
}

TEST_F(TargetMemoryTestRun, FailedReadLogsAndLeavesTheWindow) {
    // A marker text, to show that a failed read does not clear or replace the previous dump.
    s().session().memory().readResultDialog().setItemText(readresult::Dump, "old");
    board.failOn("BoardReadFrameMemory", 0x33);
    EXPECT_EQ(TargetMemoryTest(s().session(), s().session().memory()), 0x33);
    EXPECT_EQ(s().session().logText(), "フレームメモリリードが失敗しました。\r\n");
    EXPECT_EQ(s().session().memory().readResultDialog().itemText(readresult::Dump), "old");
}

TEST_F(TargetMemoryTestRun, WriteToBankThreeResetsAndTellsTheOperatorEvenWhenItFails) {
    // The good pass comes first, before the failure is armed. Calls, boxes and log are cleared at
    // the top because they would otherwise add up over the passes.
    for (int32_t code : {0, 0x44}) {
        board.clearCalls();
        headless.boxes().clearRecords();
        s().session().replaceLog("");
        if (code) board.failOn("BoardWriteFrameMemory", code);
        // 0x8 is bank 3 alone. Writing it is followed by a board reset and a notice, whatever the
        // write returned, and the write's own code is still the result.
        s().session().memory().targetMemoryParams() = {0x8, 0x40, 0x10, 0xA5, TargetMemoryWrite};
        EXPECT_EQ(TargetMemoryTest(s().session(), s().session().memory()), code);
        EXPECT_EQ(board.calls(),
                  (std::vector<BoardCall>{{"BoardWriteFrameMemory", {3, 0x40, 0x10}, {}},
                                          {"BoardReset", {}, {}}}));
        auto boxes = headless.boxes().boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "CDTエリアをライトした場合は、ダウンロードを実行してください。");
        EXPECT_EQ(boxes[0].flags, ui::MB_OK | ui::MB_ICONINFORMATION);
        EXPECT_EQ(s().session().logText(), code ? "フレームメモリライトが失敗しました。\r\n" : "");
    }
}

TEST_F(TargetMemoryTestRun, WriteToAnotherBankNeedsNoReset) {
    s().session().memory().targetMemoryParams() = {0x2, 0, 0x10, 0xA5, TargetMemoryWrite};
    EXPECT_EQ(TargetMemoryTest(s().session(), s().session().memory()), 0);
    EXPECT_TRUE(board.callsOf("BoardReset").empty());
    EXPECT_TRUE(headless.boxes().boxes().empty());
}

TEST_F(TargetMemoryTestRun, WriteOrReadWithNoBankIsRefused) {
    for (int32_t mode : {TargetMemoryWrite, TargetMemoryRead}) {
        s().session().replaceLog("");
        // The dialog accepts an empty bank mask, so the run itself has to refuse it.
        s().session().memory().targetMemoryParams() = {0x0, 0, 0x10, 0xA5, mode};
        EXPECT_EQ(TargetMemoryTest(s().session(), s().session().memory()), RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(s().session().logText(), "バンクが選択されていません。\r\n");
    }
    // Checked after both modes: the refusal comes before any board call.
    EXPECT_TRUE(board.calls().empty());
}

TEST_F(TargetMemoryTestRun, CompareResetsAndTellsTheOperatorAfterEveryOutcome) {
    s().session().memory().targetMemoryParams() = {0x1, 0, 0x400, 0x55, TargetMemoryCompare};
    board.failOn("BoardWriteFrameMemory", 0x21, 1);
    EXPECT_EQ(TargetMemoryTest(s().session(), s().session().memory()), 0x21);
    // The reset is the last call even though a write failed, and the write's code 0x21 is returned
    // rather than the reset's.
    EXPECT_EQ(board.calls().back(), (BoardCall{"BoardReset", {}, {}}));
    auto boxes = headless.boxes().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "テスト終了後、ダウンロードを実行してください。");
    EXPECT_EQ(boxes[0].flags, ui::MB_OK | ui::MB_ICONINFORMATION);
}

TEST_F(TargetMemoryTestRun, SaveWritesTheBytesUnderTheProposedName) {
    board.onRead = [](uint32_t, uint32_t, uint32_t count, uint8_t* buffer) {
        std::memset(buffer, 0x7E, count);
    };
    s().session().memory().targetMemoryParams() = {0x2, 0x100, 0x400, 0x55, TargetMemoryRead};
    s().session().showViewer(1);
    ASSERT_EQ(TargetMemoryTest(s().session(), s().session().memory()), 0);
    const std::string path = memoryTestPath("read_result_save.dat");
    // Removes the file of an earlier run, so that the size checked below can only come from this
    // save.
    std::filesystem::remove(path);
    // The answer to the file box has to be queued before the click; with nothing queued the box
    // counts as cancelled.
    headless.boxes().queueFile(path);
    s().session().memory().readResultDialog().userClick(readresult::Save);

    auto files = headless.boxes().fileBoxes();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].kind, ui::FileDialogKind::Save);
    // The name joins the window's title with the offset and size, each as eight hex digits.
    EXPECT_EQ(files[0].proposed, "フレームメモリ Bank1(Offset=0x00000100 Size=00000400).dat");
    EXPECT_EQ(files[0].filter, "*.*");
    // 0x400 raw bytes, not the text of the dump, which would be longer.
    EXPECT_EQ(std::filesystem::file_size(path), 1024u);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(in.get(), 0x7E);
    auto boxes = headless.boxes().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "SAVE終了しました。");
    EXPECT_EQ(boxes[0].caption, "ダンプデータSAVE");
    EXPECT_EQ(boxes[0].flags, ui::MB_OK);

    // The headless --save-read writes the same bytes.
    const std::string again = memoryTestPath("read_result_again.dat");
    std::string error;
    // Uses the bytes kept from the last read and asks for no file, so no box has to be queued.
    ASSERT_TRUE(SaveLastReadResult(s().session().memory(), again, error)) << error;
    EXPECT_EQ(std::filesystem::file_size(again), 1024u);
}

TEST_F(TargetMemoryTestRun, SaveFollowsTheParametersOfNowAndReportsAFailedOpen) {
    s().session().showViewer(1);
    s().session().memory().targetMemoryParams().size =
        0x10;  // changed by 設定 after the read (there was none)
    // The directory does not exist, so opening the file fails.
    headless.boxes().queueFile(memoryTestPath("no_such_dir/x.dat"));
    s().session().memory().readResultDialog().userClick(readresult::Save);
    // No read has set a title, so the name starts at the bracket, and the size is the parameter's
    // current 0x10.
    EXPECT_EQ(headless.boxes().fileBoxes()[0].proposed, "(Offset=0x00000000 Size=00000010).dat");
    auto boxes = headless.boxes().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ファイルのオープンに失敗しました。");
    EXPECT_EQ(boxes[0].caption, "ダンプデータSAVE");
    EXPECT_EQ(boxes[0].flags, ui::MB_OK | ui::MB_ICONSTOP);
    EXPECT_TRUE(s().session().memory().readResultDialog().isOpen());

    std::string error;
    // Without an earlier read there are no bytes to save, so it returns false.
    EXPECT_FALSE(SaveLastReadResult(s().session().memory(), memoryTestPath("unused.dat"), error))
        << "nothing read yet";

    // Drops the failure box recorded above, so the check below sees only what the cancelled save
    // raises.
    headless.boxes().clearRecords();
    s().session().memory().readResultDialog().userClick(readresult::Save);  // cancelled file box
    EXPECT_TRUE(headless.boxes().boxes().empty());
}

}  // namespace
