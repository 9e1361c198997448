/*
 * Runs the register access and scan error tests against a fake board or a simulator fed by a
 * scenario, and drives the register parameter dialog. The stored parameters link the two halves:
 * Settings writes them, and RegisterAccessTest reads them to choose a board call. Results are
 * judged by the returned code, the board's calls and the session log, which grows until it is
 * replaced.
 */
#include <gtest/gtest.h>

#include "boardtests/memory/memory_tests.h"
#include "memory/memory_fixture.h"

namespace {

using namespace regaccess;

class RegisterAccessRun : public FakeBoardSession {};

TEST_F(RegisterAccessRun, ReadLogsTheValueAndShowsItInTheOpenDialog) {
    board.registerValues[0x44] = 0x1E00280;
    // The fields are mode, offset and data. The 0x99 is a marker that differs from the register's
    // value, so a read that overwrote the stored data would show.
    s().session().memory().registerAccessParams() = {RegisterAccessRead, 0x44, 0x99};
    ui::Dialog* d = s().session().parameterDialog(16);
    ASSERT_EQ(d, &s().session().memory().registerAccessParamDialog());
    ASSERT_TRUE(d->create(&s()));
    EXPECT_EQ(d->itemText(Data), "") << "the Data edit opens empty";
    EXPECT_EQ(d->itemText(Offset), "44");
    EXPECT_TRUE(d->isChecked(ModeRead));

    EXPECT_EQ(RegisterAccessTest(s().session(), s().session().memory()), 0);
    // The log pads the value to eight digits, 01E00280, while the dialog's edit shows it unpadded
    // as 1E00280.
    EXPECT_EQ(s().session().logText(), "レジスタリード: Offset=00000044, Data=01E00280\r\n");
    EXPECT_EQ(d->itemText(Data), "1E00280");
    EXPECT_EQ(s().session().memory().registerAccessParams().data, 0x99u)
        << "the stored data does not change";
    d->destroy();

    // With the dialog closed only the line is written.
    EXPECT_EQ(RegisterAccessTest(s().session(), s().session().memory()), 0);
    EXPECT_EQ(board.callsOf("BoardReadRegister").size(), 2u);
}

TEST_F(RegisterAccessRun, WriteAndFailuresLeaveNoLine) {
    s().session().memory().registerAccessParams() = {RegisterAccessWrite, 0x10C, 0xCAFE};
    EXPECT_EQ(RegisterAccessTest(s().session(), s().session().memory()), 0);
    EXPECT_EQ(board.calls(), (std::vector<BoardCall>{{"BoardWriteRegister", {0x10C, 0xCAFE}, {}}}));
    board.failOn("BoardWriteRegister", 0x20);
    EXPECT_EQ(RegisterAccessTest(s().session(), s().session().memory()), 0x20);
    // Only the mode changes, so the read uses offset 0x10C again.
    s().session().memory().registerAccessParams().mode = RegisterAccessRead;
    board.failOn("BoardReadRegister", 0x21);
    EXPECT_EQ(RegisterAccessTest(s().session(), s().session().memory()), 0x21);
    // The log was not cleared between the runs, so this one check covers the good write, the
    // failed write and the failed read.
    EXPECT_EQ(s().session().logText(), "");
}

TEST_F(RegisterAccessRun, RegisterContentFromTheScenarioThroughTheSimulator) {
    // The session holds on to the simulator, so sim is declared before it and destroyed after it.
    // The fixture's own session stays idle here.
    auto sim = simBoardWith("[board]\nregister@0x44 = 0x1E00280\n");
    ASSERT_TRUE(sim);
    HeadlessSession other(*sim);
    openSessionBoard(other.session());
    other.session().session().memory().registerAccessParams() = {RegisterAccessRead, 0x44, 0};
    EXPECT_EQ(RegisterAccessTest(other.session().session(), other.session().session().memory()), 0);
    EXPECT_EQ(other.session().session().logText(),
              "レジスタリード: Offset=00000044, Data=01E00280\r\n");
}

TEST_F(RegisterAccessRun, SettingsChecksTheOffsetThenStoresModeAndData) {
    ui::Dialog* d = s().session().parameterDialog(16);
    ASSERT_TRUE(d->create(&s()));
    // The edit is read as hex: 0x120 is refused, and 0x11C, four bytes lower, is accepted below.
    d->userType(Offset, "120");
    d->userClick(ModeWrite);
    d->userType(Data, "abcd");
    d->userClick(Settings);
    auto boxes = headless.boxes().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "オフセットが範囲を越えています。");
    EXPECT_EQ(boxes[0].caption, "I/O Map I/Oエラー");
    EXPECT_EQ(boxes[0].flags, ui::MB_OK | ui::MB_ICONSTOP);
    EXPECT_EQ(s().session().memory().registerAccessParams().mode, RegisterAccessRead);
    EXPECT_EQ(s().session().memory().registerAccessParams().data, 0u);

    // Only the offset is retyped. The mode and data entered before the refusal are still in the
    // dialog, and this second Settings stores them.
    d->userType(Offset, "11C");
    d->userClick(Settings);
    // The records were not cleared, so a count still at 1 means the second Settings raised no box.
    EXPECT_EQ(headless.boxes().boxes().size(), 1u);
    EXPECT_EQ(s().session().memory().registerAccessParams().offset, 0x11Cu);
    EXPECT_EQ(s().session().memory().registerAccessParams().mode, RegisterAccessWrite);
    EXPECT_EQ(s().session().memory().registerAccessParams().data, 0xABCDu);
    d->destroy();
}

TEST_F(RegisterAccessRun, ScanErrorInformation) {
    board.scanErrorNotRequested = 0;
    board.scanErrorHookBlocked = 3;
    EXPECT_EQ(ScanErrorInfoTest(s().session()), 0);
    EXPECT_EQ(s().session().logText(),
              "Scanエラー情報\r\n  取得要求未発行による未通知画像数 = 0\r\n  "
              "Hook関数ブロックによる未通知画像数 = 3\r\n");
    // The log is emptied so that the failure line can be compared alone; a failed call prints no
    // counters.
    s().session().replaceLog("");
    board.failOn("BoardGetScanErrorInfo", 0x06);
    EXPECT_EQ(ScanErrorInfoTest(s().session()), 0x06);
    EXPECT_EQ(s().session().logText(), "スキャンエラー情報取得が失敗しました。\r\n");
}

TEST_F(RegisterAccessRun, ScanErrorCountersFromTheScenario) {
    auto sim = simBoardWith("[board]\nscanErrorNotRequested = 5\nscanErrorHookBlocked = 2\n");
    ASSERT_TRUE(sim);
    HeadlessSession other(*sim);
    openSessionBoard(other.session());
    EXPECT_EQ(ScanErrorInfoTest(other.session().session()), 0);
    EXPECT_EQ(other.session().session().logText(),
              "Scanエラー情報\r\n  取得要求未発行による未通知画像数 = 5\r\n  "
              "Hook関数ブロックによる未通知画像数 = 2\r\n");
}

}  // namespace
