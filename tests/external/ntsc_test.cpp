/*
 * Drives the NTSC transfer test through a headless session on a fake board, covering setup,
 * streaming and shutdown. Setup programs the registers, queues ten image requests and switches
 * acquisition on; the active flag then rises. Each frame passed to the board's image hook is
 * copied, requeued and drawn in the viewer window. The test runs until that window closes, by
 * button, close box or frame limit, and closing switches acquisition off again. Cases that start
 * streaming therefore have to close the window and wait for the end before they finish.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "boardlib/result_codes.h"
#include "boardtests/memory/memory_tests.h"
#include "boardtests/memory/ntsc_area.h"
#include "support/fake_board.h"
#include "support/pump.h"
#include "support/session_fixture.h"
#include "ui/window_thread.h"

using namespace ntscwin;

namespace {

constexpr const char* kNtscName = "NTSC入力データ転送確認";
const std::string kPass = std::string(kNtscName) + " = 正常\r\n";
const std::string kFail = std::string(kNtscName) + " = 異常\r\n";

// Bytes are stored blue, green, red. Stepping by 3 stays in range because the frame is 640 * 480 *
// 3 = 921600 bytes.
std::vector<uint8_t> solidFrame(uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> frame(NtscFrameBytes);
    for (std::size_t i = 0; i < frame.size(); i += 3) {
        frame[i] = b;
        frame[i + 1] = g;
        frame[i + 2] = r;
    }
    return frame;
}

class Ntsc : public ::testing::Test {
  protected:
    // Must stay declared before the session, which holds on to it: members are destroyed in
    // reverse order, so the board outlives its user.
    FakeBoard board;
    std::unique_ptr<HeadlessSession> h = std::make_unique<HeadlessSession>(board);
    MainTestDialog& s() { return h->session(); }
    NtscImageDialog& window() { return s().session().ntsc().ntscImageDialog(); }

    // The flag goes up only after the last setup write, so the setup calls are already recorded
    // when this returns. A failed ASSERT leaves just this helper, not the test that called it.
    void startAndWaitForStreaming() {
        h->setRunList({kNtscName});
        ASSERT_EQ(h->start(), MainTestDialog::RunCommandResult::Started);
        ASSERT_TRUE(
            pumpUntil([&] { return s().session().ntsc().ntscTransferActive() == 1; }, 5000));
    }
    // The condition never becomes true, so this serves the window for the full time and lets
    // queued drawing happen.
    void pump(int ms = 30) {
        ui::waitPumping([] { return false; }, std::chrono::milliseconds(ms));
    }
    // The mask drops the top byte, so only the colour is compared.
    uint32_t shown(int x, int y) { return window().surface(ImageFrame).pixel(x, y) & 0xFFFFFF; }
};

// Makes the nth call of one setup step return the given code. Writes 1 to 3 are the registers set
// first and write 4 is the one to 0x108 that switches acquisition on. Request 4 lies in the middle
// of the ten, so a failure part-way through the queueing is covered too. BoardPrepareScan logs a
// line of its own for 0x80 and the general one for a code such as 0x56.
struct SetupFailure {
    const char* op;
    int nth;
    int32_t code;
    const char* line;
};

class NtscSetup : public Ntsc, public ::testing::WithParamInterface<SetupFailure> {};

TEST_P(NtscSetup, AFailingStepLogsItsLineAndLeavesTheFlagClear) {
    const SetupFailure& f = GetParam();
    board.failOn(f.op, f.code, f.nth);
    h->setRunList({kNtscName});
    h->run(10000);
    ASSERT_EQ(s().session().executedTests().size(), 1u);
    EXPECT_EQ(s().session().executedTests()[0].result, f.code);
    EXPECT_EQ(s().session().logText(), std::string(f.line) + kFail);
    EXPECT_EQ(s().session().ntsc().ntscTransferActive(), 0);
    // A failed setup ends the test but leaves the window up.
    EXPECT_TRUE(window().isOpen());
    // Later notifications are ignored.
    board.clearCalls();
    auto frame = solidFrame(1, 2, 3);
    board.imageHook(0, 0, 0, 0, frame.data());
    EXPECT_TRUE(board.callsOf("BoardRequestImage").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ntsc, NtscSetup,
    ::testing::Values(
        SetupFailure{"BoardWriteRegister", 1, 0x51,
                     "レジスタライトが失敗しました。(MAC H-UDTCSR)\r\n"},
        SetupFailure{"BoardWriteRegister", 2, 0x52,
                     "レジスタライトが失敗しました。(MAC L-UDTCSR)\r\n"},
        SetupFailure{"BoardWriteRegister", 3, 0x53,
                     "レジスタライトが失敗しました。(DIO L-UDTCSR)\r\n"},
        SetupFailure{"BoardClearImageRequests", 1, 0x54,
                     "画像データ取得要求クリアが失敗しました。\r\n"},
        SetupFailure{"BoardRequestImage", 4, 0x55, "画像データ取得要求が失敗しました。\r\n"},
        SetupFailure{"BoardPrepareScan", 1, 0x80, "走査FIFO初期化エラーが発生しました。\r\n"},
        SetupFailure{"BoardPrepareScan", 1, 0x56, "Scan起動準備が失敗しました。\r\n"},
        SetupFailure{"BoardWriteRegister", 4, 0x57,
                     "レジスタライトが失敗しました。(DIO_IMG_GETMODE_108)\r\n"}));

TEST_F(Ntsc, SetupCallsInOrder) {
    startAndWaitForStreaming();
    // 0x1E00280 holds 0x1E0 = 480 in its upper half and 0x280 = 640 in its lower half, the height
    // and width of a frame. The other two registers carry 0x2D0 = 720 in the lower half.
    std::vector<BoardCall> expected = {{"BoardWriteRegister", {0x44, 0x1E00280}, {}},
                                       {"BoardWriteRegister", {0x88, 0x1E002D0}, {}},
                                       {"BoardWriteRegister", {0x114, 0x1E002D0}, {}},
                                       {"BoardClearImageRequests", {}, {}}};
    // Ten requests are queued up front, and each frame later adds one back, so the number
    // outstanding stays level.
    for (int i = 0; i < 10; ++i) expected.push_back({"BoardRequestImage", {0, 0}, {}});
    expected.push_back({"BoardPrepareScan", {1, 1, 3, 0}, {}});
    expected.push_back({"BoardWriteRegister", {0x108, 3}, {}});
    auto calls = board.calls();
    EXPECT_EQ(std::vector<BoardCall>(calls.begin() + 1, calls.end()), expected);
    window().userClick(EndButton);
    ASSERT_TRUE(h->waitForEnd(5000));
}

TEST_F(Ntsc, BothWaysOfClosingEndTheTestWithZero) {
    for (bool closeBox : {false, true}) {
        // Clears the calls of the previous round, so the last write checked below belongs to this
        // one.
        board.clearCalls();
        startAndWaitForStreaming();
        if (closeBox) {
            window().userClose();
        } else {
            window().userClick(EndButton);
        }
        EXPECT_FALSE(window().isOpen());
        // Closing also releases the stored frame.
        EXPECT_FALSE(window().ntscImage);
        ASSERT_TRUE(h->waitForEnd(5000));
        EXPECT_EQ(s().session().executedTests()[0].result, 0) << closeBox;
        EXPECT_EQ(s().session().logText(), kPass);
        EXPECT_EQ(h->status(), "正常終了");
        EXPECT_EQ(s().session().ntsc().ntscTransferActive(), 0);
        auto writes = board.callsOf("BoardWriteRegister");
        EXPECT_EQ(writes.back(), (BoardCall{"BoardWriteRegister", {0x108, 0}, {}}));
    }
}

TEST_F(Ntsc, CloseWaitsAHundredMillisecondsAfterSwitchingOff) {
    startAndWaitForStreaming();
    auto t0 = std::chrono::steady_clock::now();
    window().userClick(EndButton);
    // The click returns only after the switch-off and its delay, so timing the call is enough.
    // Only the lower bound is checked, which a slow machine cannot break.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    ASSERT_TRUE(h->waitForEnd(5000));
}

TEST_F(Ntsc, AFailedSwitchOffReplacesTheLogAndStillEndsTheTest) {
    startAndWaitForStreaming();
    // Setup has already made four register writes, and those count, so the fifth is the switch-off
    // to 0x108.
    board.failOn("BoardWriteRegister", 0x61, 5);
    window().userClose();
    ASSERT_TRUE(h->waitForEnd(5000));
    EXPECT_EQ(s().session().executedTests()[0].result, 0);
    EXPECT_EQ(s().session().logText(),
              "レジスタライトが失敗しました。(DIO_IMG_GETMODE_108)" + kPass);
}

TEST_F(Ntsc, FramesAreDrawnUnscaledCopiedAndRequeued) {
    // Opens the viewer with no test running, which leaves the active flag clear.
    s().session().showViewer(4);
    ASSERT_TRUE(window().isOpen());
    EXPECT_EQ(shown(0, 0), 0u);  // black before any frame
    // A notification before the wait is ignored: nothing queued, nothing drawn.
    auto early = solidFrame(0, 0, 200);
    s().session().ntsc().NtscImageHandler(0, 0, 0, 0, early.data());
    pump();
    EXPECT_TRUE(board.callsOf("BoardRequestImage").empty());
    EXPECT_EQ(shown(5, 5), 0u);

    startAndWaitForStreaming();
    board.clearCalls();
    auto frame = solidFrame(10, 20, 30);
    // Pixel (1, 2) blue, the last pixel green: the byte order is blue, green, red.
    frame[(2 * 640 + 1) * 3] = 255;
    frame[NtscFrameBytes - 2] = 255;
    frame[NtscFrameBytes - 3] = 0;
    frame[NtscFrameBytes - 1] = 0;
    board.imageHook(0, 0, 0, 0, frame.data());
    // Checked before pumping: the new request is made inside the hook call and does not wait for
    // the frame to be drawn.
    EXPECT_EQ(board.callsOf("BoardRequestImage"),
              (std::vector<BoardCall>{{"BoardRequestImage", {0, 0}, {}}}));
    pump();
    EXPECT_EQ(shown(0, 0), ui::pixelOf({30, 20, 10}) & 0xFFFFFF);
    EXPECT_EQ(shown(1, 2), ui::pixelOf({30, 20, 255}) & 0xFFFFFF);
    const ui::Surface& surface = window().surface(ImageFrame);
    // Frames are not scaled, so the last pixel exists only on a surface at least as large as the
    // frame.
    if (surface.width() >= 640 && surface.height() >= 480) {
        EXPECT_EQ(shown(639, 479), ui::pixelOf({0, 255, 0}) & 0xFFFFFF);
    }
    {
        // The stored frame is read under its lock, and the block releases it before the repaint
        // below.
        std::lock_guard guard(window().ntscImageLock);
        ASSERT_TRUE(window().ntscImage);
        EXPECT_EQ(std::memcmp(window().ntscImage.data(), frame.data(), NtscFrameBytes), 0);
    }
    // A repaint draws the last frame again.
    window().surface(ImageFrame).fill(ui::kBlack);
    window().repaintNow();
    EXPECT_EQ(shown(0, 0), ui::pixelOf({30, 20, 10}) & 0xFFFFFF);

    // A failing re-request is logged for that frame; the frame is still shown.
    board.failOn("BoardRequestImage", 0x62, 12);  // ten queued by the test, one re-request so far
    auto next = solidFrame(40, 50, 60);
    board.imageHook(0, 0, 0, 0, next.data());
    pump();
    EXPECT_EQ(shown(0, 0), ui::pixelOf({60, 50, 40}) & 0xFFFFFF);
    EXPECT_EQ(s().session().logText(), "画像データ取得要求が失敗しました。\r\n");

    // A second viewer request neither recreates the window nor clears its image.
    s().session().showViewer(4);
    EXPECT_EQ(shown(0, 0), ui::pixelOf({60, 50, 40}) & 0xFFFFFF);
    window().userClick(EndButton);
    ASSERT_TRUE(h->waitForEnd(5000));
}

TEST_F(Ntsc, HeadlessFrameLimitClosesTheWindow) {
    // Set before the start, so the third frame closes the window without a user and the test ends
    // with 0, as after a manual close.
    s().session().ntsc().setNtscFrameLimit(3);
    startAndWaitForStreaming();
    auto frame = solidFrame(1, 1, 1);
    for (int i = 0; i < 3; ++i) board.imageHook(0, 0, 0, 0, frame.data());
    ASSERT_TRUE(h->waitForEnd(5000));
    EXPECT_EQ(s().session().executedTests()[0].result, 0);
    EXPECT_FALSE(window().isOpen());
}

}  // namespace
