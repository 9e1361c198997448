// Closing the main window while a test waits for a window of its own to be closed.
#include <gtest/gtest.h>

#include <chrono>

#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "support/session_fixture.h"
#include "ui/window_thread.h"

namespace {

TEST(CloseDuringRun, EndsAWaitThatOnlyItsViewerCanEnd) {
    // The NTSC test ignores キャンセル: only closing its image window ends its wait.
    std::string error;
    auto board = SimBoard::create("", error);
    ASSERT_TRUE(board) << error;
    HeadlessSession h(*board);
    MainTestDialog& s = h.session();
    s.dspFilePath = ZORVANE_SOURCE_DIR "/data/zv2test.idm";
    s.ntscFrameLimit = 0;
    h.setRunList({"DSPダウンロード", "NTSC入力データ転送確認"});
    ASSERT_EQ(h.start(), MainTestDialog::RunStart::Started);
    ASSERT_TRUE(
        ui::waitPumping([&] { return s.ntscTransferActive == 1; }, std::chrono::seconds(10)));

    auto start = std::chrono::steady_clock::now();
    s.userClose();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_TRUE(s.tornDown());
    EXPECT_FALSE(s.workerAlive());
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.boardHandle, 0);
    EXPECT_NE(s.logText().find("NTSC入力データ転送確認 = "), std::string::npos) << s.logText();
}

}  // namespace
