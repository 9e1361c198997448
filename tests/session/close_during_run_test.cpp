// Closing the main window, or ending the session, while a run is under way: whatever the
// run is doing, the close itself ends the run while the board is still open, so the program
// never waits out the close's limit for a run that does not stop.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <chrono>
#include <thread>

#include "boardtests/memory/target_memory.h"
#include "platform/data_files.h"
#include "session/catalogue.h"
#include "session/main_test_dialog.h"
#include "session/qt_window_fixture.h"
#include "session/run_observer.h"
#include "sim/sim_board.h"
#include "support/fake_board.h"
#include "support/pump.h"
#include "support/session_fixture.h"
#include "ui/window_thread.h"

namespace {

constexpr const char* kShippedProgram = ZORVANE_SOURCE_DIR "/data/zv2test.idm";

std::unique_ptr<SimBoard> healthySim() {
    std::string error;
    auto board = SimBoard::create("", error);
    EXPECT_TRUE(board) << error;
    return board;
}

// The image display finds 1.bmp to 7.bmp among the shipped files.
struct ShippedPictures {
    ShippedPictures() { platform::setDataDirectories({ZORVANE_BINARY_DIR "/images"}); }
    ~ShippedPictures() { platform::setDataDirectories({}); }
};

// The run's end, told by the worker: whether the board was still open then. A run that only
// the close's time-out ended would end after the board was closed under it.
class RunEndWatch final : public RunObserver {
  public:
    explicit RunEndWatch(const SimBoard& board) : board_(board) {}
    void runStarted(const RunStart&) override {}
    void testEnded(const TestEnd&) override {}
    void runEnded(const RunEnd&) override {
        boardOpenAtEnd_ = board_.isOpen();
        ended_ = true;
    }
    // The run ended, and by the close's own stop while the board was open.
    bool endedBeforeTheBoardClosed() const { return ended_ && boardOpenAtEnd_; }

  private:
    const SimBoard& board_;
    std::atomic<bool> ended_{false};
    std::atomic<bool> boardOpenAtEnd_{false};
};

void expectSessionEnded(MainTestDialog& s) {
    EXPECT_TRUE(s.tornDown());
    EXPECT_FALSE(s.session().workerAlive());
    EXPECT_EQ(s.session().boardHandle(), 0);
}

TEST(CloseDuringRun, EndsAWaitThatOnlyItsViewerCanEnd) {
    // The NTSC test ignores キャンセル: only closing its image window ends its wait.
    auto board = healthySim();
    RunEndWatch watch(*board);
    HeadlessSession h(*board);
    MainTestDialog& s = h.session();
    s.session().setRunObserver(&watch);
    s.session().memory().setDspFilePath(kShippedProgram);
    s.session().ntsc().setNtscFrameLimit(0);
    h.setRunList({"DSPダウンロード", "NTSC入力データ転送確認"});
    ASSERT_EQ(h.start(), MainTestDialog::RunCommandResult::Started);
    ASSERT_TRUE(pumpUntil([&] { return s.session().ntsc().ntscTransferActive() == 1; }, 10000));

    s.userClose();
    EXPECT_TRUE(watch.endedBeforeTheBoardClosed());
    expectSessionEnded(s);
    EXPECT_FALSE(s.isOpen());
    EXPECT_NE(s.session().logText().find("NTSC入力データ転送確認 = "), std::string::npos)
        << s.session().logText();
}

TEST(CloseDuringRun, TeardownEndsTheWaitsACloseEnds) {
    // The test fixtures end a session with teardown() alone, without the window's close:
    // the NTSC test waits for its window, the image display for images or キャンセル.
    struct Case {
        std::vector<std::string> runList;
        std::function<bool(MainTestDialog&)> waiting;
    };
    const Case cases[] = {
        {{"DSPダウンロード", "NTSC入力データ転送確認"},
         [](MainTestDialog& s) { return s.session().ntsc().ntscTransferActive() == 1; }},
        {{"基板内ループ試験(画像表示確認)"},
         [](MainTestDialog& s) { return s.session().loopback().loopImageActive() == 1; }},
    };
    ShippedPictures pictures;
    for (const auto& c : cases) {
        auto board = healthySim();
        RunEndWatch watch(*board);
        HeadlessSession h(*board);
        MainTestDialog& s = h.session();
        s.session().setRunObserver(&watch);
        s.session().memory().setDspFilePath(kShippedProgram);
        s.session().ntsc().setNtscFrameLimit(0);
        h.setRunList(c.runList);
        ASSERT_EQ(h.start(), MainTestDialog::RunCommandResult::Started);
        ASSERT_TRUE(ui::waitPumping([&] { return c.waiting(s); }, std::chrono::seconds(10)))
            << c.runList.back() << ": " << s.session().logText();
        s.teardown();
        EXPECT_TRUE(watch.endedBeforeTheBoardClosed()) << c.runList.back();
        expectSessionEnded(s);
    }
}

// Every entry of the catalogue, closed while it runs over and over.
class CloseDuringEntry : public ::testing::TestWithParam<int> {};

TEST_P(CloseDuringEntry, EndsTheRunBeforeTheBoardCloses) {
    const int entry = GetParam();
    ShippedPictures pictures;
    auto board = healthySim();
    RunEndWatch watch(*board);
    HeadlessSession h(*board);
    MainTestDialog& s = h.session();
    s.session().setRunObserver(&watch);
    s.session().memory().setDspFilePath(kShippedProgram);
    s.session().ntsc().setNtscFrameLimit(0);  // only its close ends the NTSC test
    s.session().memory().targetMemoryParams().mode = TargetMemoryCompare;
    s.session().memory().targetMemoryParams().bankSet = 0xF;
    h.setRunList({"DSPダウンロード", TestCatalogue[entry].name});
    s.setItemText(mainwin::RepeatCount, "1000");
    s.userClick(mainwin::PolicyContinue);
    ASSERT_EQ(h.start(), MainTestDialog::RunCommandResult::Started);
    ui::waitPumping([] { return false; }, std::chrono::milliseconds(700));

    s.userClose();
    EXPECT_TRUE(watch.endedBeforeTheBoardClosed()) << TestCatalogue[entry].name;
    expectSessionEnded(s);
    EXPECT_FALSE(board->isOpen());
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CloseDuringEntry, ::testing::Range(0, kCatalogueSize));

// The window on Qt: a notice the run raises while the close waits for it is answered as its
// OK would, and is never shown.
TEST(CloseDuringRunOnQt, FourBankCompareClosedFourSecondsInEndsBeforeTheBoardCloses) {
    auto board = healthySim();
    RunEndWatch watch(*board);
    QtWindowFixture w(*board);
    MainTestDialog& s = w.dialog();
    s.session().setRunObserver(&watch);
    s.session().memory().targetMemoryParams().mode = TargetMemoryCompare;
    s.session().memory().targetMemoryParams().bankSet = 0xF;
    w.addToRunList({1});
    BoxAnswerer boxes;
    w.click(mainwin::Run);
    pumpUntil([] { return false; }, 4000);
    ASSERT_EQ(s.session().runActive(), 1) << "the compare takes longer than this";

    w.window()->close();
    EXPECT_TRUE(watch.endedBeforeTheBoardClosed());
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text;
    EXPECT_NE(s.session().logText().find("Cmp Checkキャンセル終了"), std::string::npos)
        << s.session().logText();
    expectSessionEnded(s);
    EXPECT_FALSE(board->isOpen());
}

TEST(CloseDuringRunOnQt, CdtWriteNoticeRaisedWhileTheCloseWaitsIsNotShown) {
    FakeBoard board;
    QtWindowFixture w(board);
    MainTestDialog& s = w.dialog();
    s.session().memory().targetMemoryParams().mode = TargetMemoryWrite;
    s.session().memory().targetMemoryParams().bankSet = 0x8;  // bank 3 holds the DSP's CDT area
    // The close arrives while the write is under way; the notice follows it.
    board.afterCall = [&](const BoardCall& call) {
        if (call.op != "BoardWriteFrameMemory") return;
        ui::postToWindowThread([&] { w.window()->close(); });
        // The close has begun once it has pressed キャンセル for the run.
        while (!s.session().cancelRequested()) std::this_thread::yield();
    };
    w.addToRunList({1});
    BoxAnswerer boxes;
    w.click(mainwin::Run);
    ASSERT_TRUE(pumpUntil([&] { return !s.isOpen(); }, 8000));
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text;
    EXPECT_EQ(board.callsOf("BoardReset").size(), 1u) << "the test went on to its notice";
    expectSessionEnded(s);
}

}  // namespace
