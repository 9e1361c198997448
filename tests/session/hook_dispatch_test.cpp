// The hooks: which handler an image notification reaches, and the DSP interrupt lines.
#include "session/hook_dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "boardtests/loopback/loopback_tests.h"
#include "sim/sim_board.h"
#include "support/fake_board.h"
#include "support/pump.h"
#include "support/scratch.h"
#include "support/session_fixture.h"
#include "ui/window_thread.h"

TEST(HookDispatch, ImageRoutingRulesInOrder) {
    using R = ImageRoute;
    struct Case {
        bool ntscOpen;
        int32_t loopCompare, loopImage;
        bool loopWindowOpen;
        int32_t external;
        ImageRoute route;
    };
    const Case cases[] = {
        {false, 0, 0, false, 0, R::Dropped},
        {true, 0, 0, false, 0, R::Ntsc},
        {true, 1, 1, true, 1, R::Ntsc},  // the NTSC window wins whatever the flags say
        {false, 1, 0, false, 0, R::LoopCompare},
        {false, 7, 1, true, 1, R::LoopCompare},  // any non-zero value counts
        {false, 0, 1, true, 0, R::LoopImage},
        {false, 0, 1, true, 1, R::LoopImage},
        {false, 0, 1, false, 0, R::Dropped},       // loop image window closed
        {false, 0, 1, false, 1, R::ExternalLoop},  // ... falls through to the external loop
        {false, 0, 2, true, 0, R::Dropped},        // only 1 routes to the loop image handler
        {false, 0, 0, true, 0, R::Dropped},
        {false, 0, 0, false, 1, R::ExternalLoop},
        {false, 0, 0, false, -1, R::ExternalLoop},
    };
    for (const auto& c : cases) {
        ImageRouteInputs in{c.ntscOpen, c.loopCompare, c.loopImage, c.loopWindowOpen, c.external};
        EXPECT_EQ(chooseImageRoute(in), c.route)
            << c.ntscOpen << c.loopCompare << c.loopImage << c.loopWindowOpen << c.external;
    }
}

TEST(HookDispatch, ImageWithoutWaitingTestIsDropped) {
    FakeBoard board;
    HeadlessSession h(board);
    h.session().session().appendLog("before\r\n");
    uint8_t image[16] = {};
    ImageNotifyHook(1, 2, 3, 4, image);
    h.session().session().loopback().routeLoopImages();  // window closed: dropped as well
    ImageNotifyHook(1, 2, 3, 4, image);
    EXPECT_EQ(h.session().session().logText(), "before\r\n");
    EXPECT_EQ(h.session().session().notifyResult(), 0);
    EXPECT_EQ(platform::waitForEvent(h.session().session().testDoneEvent(), 0),
              platform::WaitResult::Timeout);
}

TEST(HookDispatch, DspInterruptLines) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x3F, "ステータスレジスタ：3f(H)\r\n"},
        {0, "ステータスレジスタ：0(H)\r\n"},
        {0xDEADBEEF, "ステータスレジスタ：deadbeef(H)\r\n"},
    };
    FakeBoard board;
    HeadlessSession h(board);
    for (const auto& [status, line] : cases) {
        h.session().session().replaceLog("x\r\n");
        DspInterruptHook(status);
        EXPECT_EQ(h.session().session().logText(), std::string("x\r\nDSP割込み発生\r\n") + line);
    }
    EXPECT_EQ(h.session().session().runActive(), 0) << "the hook changes no state";
}

// A board that keeps interrupting, or a refill that keeps failing, writes its first lines and
// then one line that says how many it left out.
TEST(HookDispatch, RepeatedHookLinesAreBounded) {
    FakeBoard board;
    board.failOn("BoardSetScanData", 0x41);
    HeadlessSession h(board);
    MainTestDialog& s = h.session();
    auto count = [](const std::string& text, const std::string& line) {
        std::size_t n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };

    s.session().dspInterruptLines().reset();
    for (int i = 0; i < 1003; ++i) DspInterruptHook(1);
    EXPECT_EQ(count(s.session().logText(), "DSP割込み発生\r\n"), 1000u);
    EXPECT_EQ(s.session().dspInterruptLines().takeOmitted(), 3u)
        << "the runner writes these at the run's end";

    s.session().replaceLog("");
    s.session().loopback().resetFreeSetErrorLines();
    s.session().loopback().routeComparePass(0, "");  // no image comes: the route alone
    for (int i = 0; i < 1002; ++i) ScanDataFreeHook(2);
    s.session().loopback().stopComparePass();
    s.session().loopback().appendOmittedFreeSetErrors(s.session());
    EXPECT_EQ(count(s.session().logText(), "走査データセットエラー(BankID = 2)\r\n"), 1000u);
    EXPECT_TRUE(
        s.session().logText().ends_with("走査データセットエラー 以降の 2 件は省略しました。\r\n"));

    s.session().replaceLog("");
    s.session().loopback().appendOmittedFreeSetErrors(s.session());
    EXPECT_EQ(s.session().logText(), "") << "nothing left out, nothing written";
}

TEST(HookDispatch, HooksWithoutSessionDoNothing) {
    setSessionPointer(nullptr);
    EXPECT_EQ(DspInterruptHook(1), 0);
    ImageNotifyHook(0, 0, 0, 0, nullptr);
}

// A board whose close fails at teardown goes on calling the hooks on its own threads.
TEST(HookDispatch, TeardownAfterAFailedCloseWaitsForTheHookInsideAndKeepsLaterOnesOut) {
    FakeBoard board;
    board.failOn("BoardClose", 5);
    HeadlessSession h(board);
    MainTestDialog& s = h.session();
    h.setRunList({"リセット"});
    ASSERT_EQ(h.run(), MainTestDialog::RunCommandResult::Started);
    s.session().loopback().routeComparePass(0,
                                            "");  // a free notification sets the bank's data again

    // The hook stays inside the session until teardown has tried the close and let go of the
    // session, then until teardown has served a window call while it waits for the hook, and
    // looks at what a hook uses. The buffers go first after that wait, before any other
    // window call is served: a teardown that did not wait has let them go.
    s.session().memory().makeReadResultCopy(16);
    std::atomic<bool> inside{false};
    bool eventsThere = false, mutexesThere = false, buffersThere = false;
    board.afterCall = [&](const BoardCall& c) {
        if (c.op != "BoardSetScanData") return;
        inside = true;
        while (sessionPointer() != nullptr) std::this_thread::yield();
        std::atomic<bool> served{false};
        ui::postToWindowThread([&] { served = true; });
        // Bounded only so that a teardown that does not wait fails here instead of hanging.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!served && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
        EXPECT_TRUE(served) << "teardown went on without waiting for the hook";
        buffersThere = static_cast<bool>(s.session().memory().readResultCopy());
        eventsThere = s.session().testDoneEvent() && s.session().cancelEvent();
        mutexesThere =
            s.session().loopback().loopImageMutex() && s.session().externalLoop().adMutex();
    };
    std::thread boardThread([&] { board.freeHook(2); });
    EXPECT_TRUE(pumpUntil([&] { return inside.load(); }));
    s.teardown();
    boardThread.join();
    EXPECT_TRUE(buffersThere);
    EXPECT_TRUE(eventsThere);
    EXPECT_TRUE(mutexesThere);

    board.afterCall = nullptr;
    board.clearCalls();
    const std::string log = s.session().logText();
    uint8_t image[16] = {};
    board.freeHook(2);
    board.imageHook(0, 0, 0, 0, image);
    EXPECT_EQ(board.dspHook(0x3F), 0);
    EXPECT_TRUE(board.calls().empty()) << board.calls().front();
    EXPECT_EQ(s.session().logText(), log);
}

// The simulated board raises the interrupt on its own thread, after the run has ended.
TEST(HookDispatch, SimulatedDspInterruptReachesTheLog) {
    std::string error;
    auto board = SimBoard::create(
        writeTextFile("dsp_interrupt.ini", "[board]\ndspInterrupt = 0x3F@300\n"), error);
    ASSERT_TRUE(board) << error;
    HeadlessSession h(*board);
    h.setRunList({"リセット"});
    ASSERT_EQ(h.run(), MainTestDialog::RunCommandResult::Started);
    const std::string expected =
        "リセット = 正常\r\nDSP割込み発生\r\nステータスレジスタ：3f(H)\r\n";
    EXPECT_TRUE(pumpUntil([&] { return h.session().session().logText() == expected; }, 3000))
        << h.session().session().logText();
    EXPECT_EQ(h.status(), "正常終了");
}
