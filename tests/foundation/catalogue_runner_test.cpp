/*
 * Checks the catalogue's names, indexes and viewers, then drives whole runs through the dialog
 * session with a fake board in place of the hardware. A runner test fills the run list, sets the
 * repeat count or a scripted board failure, and calls run() or start(). It then reads the outcome
 * from the log text, the status field, the enabled controls and the calls the board recorded.
 * Hooks that fire after a board call let a test click a button in the middle of a run, by way of
 * the window thread.
 */
#include <gtest/gtest.h>

#include "boardlib/result_codes.h"
#include "session/catalogue.h"
#include "support/fake_board.h"
#include "support/session_fixture.h"
#include "ui/window_thread.h"

using namespace mainwin;

namespace {

// The position in this array is the catalogue index, so reordering breaks the lookups below. A
// surplus name would not compile, but a missing one would leave a null pointer at the end.
const char* const kNames[kCatalogueSize] = {"DSPダウンロード",
                                            "Target Memoryアクセス試験",
                                            "H-D DMA 確認試験",
                                            "基板内ループ試験(ﾃﾞｰﾀｺﾝﾍﾟｱ確認)",
                                            "基板内ループ試験(画像表示確認)",
                                            "基板外ループ試験(D/A, A/D部確認)",
                                            "NTSC入力データ転送確認",
                                            "D/A確認",
                                            "A/D確認",
                                            "電源同期信号確認",
                                            "基板同期信号入力確認",
                                            "基板同期信号出力確認",
                                            "ブランキング出力確認",
                                            "11Bitカウンタ確認",
                                            "リセット",
                                            "スキャンエラー情報表示",
                                            "レジスタアクセス"};

TEST(Catalogue, NamesAreExactAndLookupFindsEachEntry) {
    for (int i = 0; i < kCatalogueSize; ++i) {
        EXPECT_STREQ(TestCatalogue[i].name, kNames[i]);
        EXPECT_EQ(LookupCatalogue(kNames[i]), i) << kNames[i];
    }
}

TEST(Catalogue, LookupIgnoresCaseAndMatchesPrefixes) {
    EXPECT_EQ(LookupCatalogue("target memoryアクセス試験"), 1);
    EXPECT_EQ(LookupCatalogue("dspダウンロード"), 0);
    // Five characters are enough to find "11Bitカウンタ確認" at index 13, with the case of the B
    // ignored. A name that matches nothing gives -1, which the runner tests rely on for an unknown
    // entry.
    EXPECT_EQ(LookupCatalogue("11bit"), 13);
    EXPECT_EQ(LookupCatalogue("no such test"), -1);
}

TEST(Catalogue, ViewersOfTheEntries) {
    EXPECT_EQ(TestCatalogue[1].viewer, 1);
    EXPECT_EQ(TestCatalogue[4].viewer, 2);
    EXPECT_EQ(TestCatalogue[5].viewer, 3);
    EXPECT_EQ(TestCatalogue[6].viewer, 4);
    // These thirteen indexes and the four above cover the 17 entries, so a new catalogue entry has
    // to be added to one of the two groups.
    for (int i : {0, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
        EXPECT_EQ(TestCatalogue[i].viewer, 0);
}

class RunnerTest : public ::testing::Test {
  protected:
    FakeBoard board;
    // Declared after board, so it is destroyed first, while the board it was built on still
    // exists.
    std::unique_ptr<HeadlessSession> h = std::make_unique<HeadlessSession>(board);
    MainTestDialog& s() { return h->session(); }
    // Sets the field as raw text, which lets a test enter a count that is not a number.
    void count(const char* text) { s().setItemText(RepeatCount, text); }
};

TEST_F(RunnerTest, RepeatedPassesWriteEveryVerdictAndEndNormally) {
    h->setRunList({"リセット", "リセット"});
    count("2");
    EXPECT_EQ(h->run(), MainTestDialog::RunCommandResult::Started);
    EXPECT_EQ(s().session().logText(),
              "リセット = 正常\r\nリセット = 正常\r\nリセット = 正常\r\nリセット = 正常\r\n");
    // Each リセット entry makes one BoardReset call, so 2 entries times 2 passes give 4 calls and 4
    // log lines.
    EXPECT_EQ(board.callsOf("BoardReset").size(), 4u);
    EXPECT_EQ(s().itemText(PassCounter), "2");
    EXPECT_EQ(h->status(), "正常終了");
    EXPECT_FALSE(h->statusRed());
    EXPECT_EQ(s().itemText(Elapsed), "0");
    EXPECT_EQ(s().itemText(StartTime).size(), 8u);
    EXPECT_EQ(s().itemText(EndTime).size(), 8u);
    EXPECT_TRUE(s().isItemEnabled(mainwin::Run));
    EXPECT_TRUE(s().isItemEnabled(Quit));
    EXPECT_EQ(s().session().runActive(), 0);
}

TEST_F(RunnerTest, StopPolicyEndsTheRunAtTheFirstFailure) {
    board.failOn("BoardReset", 5, 1);
    h->setRunList({"リセット", "リセット"});
    h->run();
    // A single line shows that the second entry never ran. The code 5 from the board is also what
    // the run reports as its verdict.
    EXPECT_EQ(s().session().logText(), "リセット = 異常\r\n");
    EXPECT_EQ(h->status(), "異常終了");
    EXPECT_TRUE(h->statusRed());
    EXPECT_EQ(s().session().lastRunVerdict(), 5);
}

TEST_F(RunnerTest, ContinuePolicyRunsEverythingAndStillEndsAbnormally) {
    board.failOn("BoardReset", 5, 1);
    s().userClick(PolicyContinue);
    h->setRunList({"リセット", "リセット", "リセット"});
    count("2");
    h->run();
    // 3 entries times 2 passes: the failure skips nothing, neither the rest of its pass nor the
    // next one.
    EXPECT_EQ(board.callsOf("BoardReset").size(), 6u);
    EXPECT_EQ(h->status(), "異常終了");
    EXPECT_EQ(s().session().lastRunVerdict(), 5) << "a later pass does not clear the verdict";
}

TEST_F(RunnerTest, PolicyIsReadAtEachFailure) {
    // The operator switches to 継続 while the first test runs: its failure no longer stops.
    board.failOn("BoardReset", 5, 1);
    // The hook fires once the board call is done but before the runner has acted on its failure,
    // so the new policy must be the one that decides.
    board.afterCall = [&](const BoardCall& c) {
        if (c.op == "BoardReset") ui::runOnWindowThread([&] { s().userClick(PolicyContinue); });
    };
    h->setRunList({"リセット", "リセット"});
    h->run();
    // A policy read once at the start of the run would have stopped after a single reset.
    EXPECT_EQ(board.callsOf("BoardReset").size(), 2u);
}

TEST_F(RunnerTest, CancelDuringASecondTestStopsBeforeTheThird) {
    board.afterCall = [&](const BoardCall& c) {
        // The call that fired the hook is already counted, so 2 means the second reset has just
        // finished. That test still logs 正常, and the remaining 7 of the 3 times 3 planned tests
        // are dropped.
        if (c.op == "BoardReset" && board.callsOf("BoardReset").size() == 2)
            ui::runOnWindowThread([&] { s().userClick(Cancel); });
    };
    h->setRunList({"リセット", "リセット", "リセット"});
    count("3");
    h->run();
    EXPECT_EQ(s().session().logText(), "リセット = 正常\r\nリセット = 正常\r\n");
    EXPECT_EQ(h->status(), "キャンセル");
    EXPECT_TRUE(h->statusRed());
    EXPECT_EQ(s().session().lastRunVerdict(), RESULT_ABORTED);
}

// The click comes before the run starts. If it were remembered, the run would end as キャンセル instead
// of 正常終了.
TEST_F(RunnerTest, CancelWhileIdleDoesNotCancelTheNextRun) {
    s().userClick(Cancel);
    h->setRunList({"リセット"});
    h->run();
    EXPECT_EQ(h->status(), "正常終了");
    EXPECT_TRUE(board.callsOf("BoardStopScan").empty()) << "no route flag was set";
}

TEST_F(RunnerTest, UnknownRunListNameTakesTheInternalErrorPath) {
    // The unknown name comes second to show that it does not spoil the run in advance: the entry
    // before it runs and is logged first.
    h->setRunList({"リセット", "存在しない試験"});
    h->run();
    EXPECT_EQ(s().session().logText(),
              "リセット = 正常\r\nプログラム内部エラーが発生しました。\r\n");
    EXPECT_EQ(h->status(), "中止");
    EXPECT_TRUE(h->statusRed());
    EXPECT_EQ(s().itemText(EndTime), "");
    EXPECT_FALSE(s().isItemEnabled(mainwin::Run)) << "no further run can start";
    EXPECT_FALSE(s().isItemEnabled(Parameters));
    EXPECT_TRUE(s().isItemEnabled(Quit));
    EXPECT_TRUE(s().isItemEnabled(RepeatCount));
    // The worker ends on its own thread, possibly after run() has returned, so this waits up to 5
    // seconds for it instead of checking once.
    EXPECT_TRUE(
        ui::waitPumping([&] { return !s().session().workerAlive(); }, std::chrono::seconds(5)));
}

TEST_F(RunnerTest, EditingControlsAreDisabledDuringARun) {
    // Starts as false, so the test also fails if the hook never fires. The controls must be
    // sampled during the run, because a normal end enables them again.
    bool sawDisabled = false;
    board.afterCall = [&](const BoardCall& c) {
        if (c.op == "BoardReset")
            ui::runOnWindowThread([&] {
                sawDisabled = !s().isItemEnabled(RepeatCount) && !s().isItemEnabled(Add) &&
                              !s().isItemEnabled(Clear) && !s().isItemEnabled(mainwin::Run) &&
                              !s().isItemEnabled(Quit) && s().isItemEnabled(Cancel) &&
                              s().session().runActive() == 1;
            });
    };
    h->setRunList({"リセット"});
    h->run();
    EXPECT_TRUE(sawDisabled);
}

// One refused run command: the run list and count text entered, then the result and the message
// box text expected.
struct RefusalCase {
    std::vector<std::string> list;
    const char* count;
    MainTestDialog::RunCommandResult expected;
    const char* message;
};

TEST_F(RunnerTest, RunCommandRefusals) {
    // An empty list with count "0" reports the missing tests, so the list is checked before the
    // count. "abc" converts to 0 and gets the same refusal as a typed zero.
    const RefusalCase cases[] = {
        {{}, "1", MainTestDialog::RunCommandResult::NoTests, "テストが選択されていません。"},
        {{}, "0", MainTestDialog::RunCommandResult::NoTests, "テストが選択されていません。"},
        {{"リセット"}, "0", MainTestDialog::RunCommandResult::ZeroCount, "回数指定が０です。"},
        {{"リセット"}, "abc", MainTestDialog::RunCommandResult::ZeroCount, "回数指定が０です。"},
    };
    for (const auto& c : cases) {
        // Drops the box of the previous case, so that the size check below sees just the one from
        // this case.
        h->boxes().clearRecords();
        h->setRunList(c.list);
        count(c.count);
        EXPECT_EQ(h->start(), c.expected);
        auto boxes = h->boxes().boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        // The mask keeps the icon bits of the flags, leaving the button choice out of the
        // comparison.
        EXPECT_EQ(boxes[0].flags & 0xF0, ui::MB_ICONSTOP);
    }
    EXPECT_TRUE(board.callsOf("BoardOpen").empty()) << "a refused run never touches the board";
}

TEST_F(RunnerTest, CountTextIsConvertedAsTheEditsAre) {
    h->setRunList({"リセット"});
    // The leading blank is skipped and conversion stops at the x, which gives 3.
    count(" 3x");
    h->run();
    EXPECT_EQ(board.callsOf("BoardReset").size(), 3u);
}

TEST_F(RunnerTest, BoardOpensOnceAndReopensOnAnotherId) {
    h->setRunList({"リセット"});
    h->run();
    h->run();
    EXPECT_EQ(board.callsOf("BoardOpen").size(), 1u);
    s().setCurrentSelection(BoardId, 1);
    // Forgets the first open, so that the recorded calls begin with the change of id: the old
    // board is closed before the new one is opened.
    board.clearCalls();
    h->run();
    auto calls = board.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, "BoardClose");
    EXPECT_EQ(calls[1], (BoardCall{"BoardOpen", {1, 0}, {}}));
    EXPECT_EQ(s().session().boardHandle(), FakeBoard::kHandle + 1);
    EXPECT_EQ(s().session().scanAreaOfBank(3), board.area0.data());
    EXPECT_EQ(s().session().scanAreaOfBank(4), board.area1.data());
}

TEST_F(RunnerTest, FailedCloseOnAnIdChangeKeepsTheOldBoard) {
    h->setRunList({"リセット"});
    h->run();
    board.failOn("BoardClose", 9, 1);
    s().setCurrentSelection(BoardId, 1);
    EXPECT_EQ(h->start(), MainTestDialog::RunCommandResult::BoardFailed);
    // The exact match also shows that the line logged by the first run is gone when the second
    // start fails.
    EXPECT_EQ(s().session().logText(), "デバイス クローズが失敗しました。");
    EXPECT_EQ(h->status(), "異常終了");
    EXPECT_EQ(s().session().boardHandle(), FakeBoard::kHandle);
    EXPECT_EQ(s().session().openBoardId(), 0);
    EXPECT_TRUE(s().isItemEnabled(mainwin::Run));
}

TEST_F(RunnerTest, OpenErrorsShowTheirMessage) {
    // The first three codes have a message of their own; 0x99 stands for a code without one and
    // gets the general text.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x10, "指定された基板IDは既にオープン済みです。"},
        {0x11, "指定された基板IDは実装されていません。"},
        {0x12, "指定された基板IDが重複しています。"},
        {0x99, "デバイス オープンが失敗しました。"},
    };
    h->setRunList({"リセット"});
    for (auto [code, message] : cases) {
        // Stays set until reset() below, so each start in the loop fails at the open and leaves
        // the handle at 0.
        board.openError = code;
        EXPECT_EQ(h->start(), MainTestDialog::RunCommandResult::BoardFailed);
        EXPECT_EQ(s().session().logText(), message);
        EXPECT_EQ(h->status(), "異常終了");
        EXPECT_TRUE(h->statusRed());
        EXPECT_EQ(s().session().boardHandle(), 0);
    }
    board.openError.reset();
    h->run();
    EXPECT_EQ(h->status(), "正常終了") << "the next run command tries the open again";
}

TEST_F(RunnerTest, TypedBoardIdOpensWithMinusOne) {
    s().userType(BoardId, "7");
    // The forced error keeps the run from starting, so start() is enough here; the refused open is
    // still recorded with its arguments.
    board.openError = 0x11;
    h->setRunList({"リセット"});
    h->start();
    // Typed text is not a selection from the list, so the id passed is -1, seen here as an
    // unsigned value, and not 7.
    EXPECT_EQ(board.callsOf("BoardOpen").at(0).args.at(0), 0xFFFFFFFFu);
}

TEST_F(RunnerTest, TeardownClosesTheBoardAndEndsTheWorker) {
    h->setRunList({"リセット"});
    h->run();
    // With the earlier calls gone, the exact comparison proves that closing the board is the one
    // call teardown makes.
    board.clearCalls();
    s().teardown();
    EXPECT_EQ(board.calls(), (std::vector<BoardCall>{{"BoardClose", {}, {}}}));
    EXPECT_FALSE(s().session().workerAlive());
    EXPECT_EQ(s().session().boardHandle(), 0);
    EXPECT_FALSE(s().session().runEvent());
    EXPECT_FALSE(s().session().memory().readResultCopy());
}

}  // namespace
