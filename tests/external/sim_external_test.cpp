#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "boardlib/dsp_mailbox.h"
#include "boardtests/memory/ntsc_area.h"
#include "sim/sim_board.h"
#include "sim/sim_external_loop.h"
#include "sim/sim_ntsc.h"
#include "support/session_fixture.h"
#include "ui/window_thread.h"

namespace {

constexpr const char* kExternalLoopName = "基板外ループ試験(D/A, A/D部確認)";

// Returns null if the scenario is refused, with the reason in errorOut. With a scenario it must be
// called from inside a running test, because the file is named after that test; an empty scenario
// passes an empty path and writes no file.
std::unique_ptr<SimBoard> simBoard(const std::string& scenario, std::string* errorOut = nullptr) {
    std::string error;
    std::string path;
    if (!scenario.empty()) {
        path = (std::filesystem::temp_directory_path() /
                ("zorvane_sim_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 ".ini"))
                   .string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before create reads it.
        std::ofstream(path) << scenario;
    }
    auto board = SimBoard::create(path, error);
    if (!path.empty()) std::filesystem::remove(path);
    if (errorOut) *errorOut = error;
    return board;
}

// Opens the board through a first run and downloads the DSP program.
void openWithDsp(HeadlessSession& h) {
    h.setRunList({"スキャンエラー情報表示"});
    h.run();
    MainTestDialog& s = h.session();
    ASSERT_NE(s.session().boardHandle(), 0);
    ASSERT_EQ(s.session().board().BoardDownloadDsp(s.session().boardHandle(),
                                                   ZORVANE_SOURCE_DIR "/data/zv2test.idm"),
              0);
}

TEST(SimExternalLoop, AHealthyBoardPassesWithANoisyRamp) {
    auto board = simBoard("");
    ASSERT_TRUE(board);
    HeadlessSession h(*board);
    openWithDsp(h);
    MainTestDialog& s = h.session();
    s.session().externalLoop().connectorLoopParams().bank = 6;
    h.setRunList({kExternalLoopName});
    h.run();
    EXPECT_EQ(h.status(), "正常終了") << s.session().logText();
    const uint8_t* ad1 = s.session().externalLoop().adGraphDialog().ad1Samples.get();
    const uint8_t* ad2 = s.session().externalLoop().adGraphDialog().ad2Samples.get();
    ASSERT_TRUE(ad1 && ad2);
    int offIdeal = 0;
    for (int i = 0; i < 512; ++i) {
        double ideal = i * 0.3125;
        EXPECT_NEAR(ad1[i], ideal, 3.5) << i;
        EXPECT_NEAR(ad2[i], ideal, 3.5) << i;
        if (ad1[i] != std::lround(ideal)) ++offIdeal;
    }
    EXPECT_GT(offIdeal, 10);  // noise and converter error show
    EXPECT_LE(ad1[0], 3);
}

TEST(SimExternalLoop, ACorruptSampleFailsItsCheckPoint) {
    auto board = simBoard("[corrupt]\nadSample = 1:128:0x1a 2:511:0\n");
    ASSERT_TRUE(board);
    HeadlessSession h(*board);
    openWithDsp(h);
    h.setRunList({kExternalLoopName});
    h.run();
    EXPECT_EQ(h.status(), "異常終了");
    EXPECT_EQ(h.session().session().logText(),
              "A/D1 許容誤差オーバー：Pixelポイント=128、A/D値生データ=1aH、基準値=28H\r\n"
              "A/D2 許容誤差オーバー：Pixelポイント=511、A/D値生データ=0H、基準値=a0H\r\n" +
                  std::string(kExternalLoopName) + " = 異常\r\n");
}

TEST(SimExternalLoop, BadScenarioValuesAreRefused) {
    // One value per rule: converter 3 does not exist, pixel 512 is past 511, 256 does not fit a
    // byte, the third field is absent, and x is no entry at all.
    for (const char* value : {"3:1:1", "1:512:1", "1:0:256", "1:0", "x"}) {
        std::string error;
        EXPECT_FALSE(simBoard(std::string("[corrupt]\nadSample = ") + value + "\n", &error))
            << value;
        EXPECT_NE(error.find(":2: adSample"), std::string::npos) << error;
    }
}

TEST(SimExternalLoop, ConverterModelMeetsTheReferences) {
    for (int c : {1, 2}) {
        // Code 0x8000 is the zero point and one pixel is 64 codes. Pixel 511 is 0x8000 + 32704 =
        // 65472, still within 16 bits, and its ideal of 159.69 explains the wider tolerance.
        EXPECT_NEAR(SimExternalLoop::converterCounts(c, 0x8000), 0, 1);
        EXPECT_NEAR(SimExternalLoop::converterCounts(c, 0x8000 + 64 * 128), 0x28, 1);
        EXPECT_NEAR(SimExternalLoop::converterCounts(c, 0x8000 + 64 * 511), 0xA0, 1.5);
    }
}

std::atomic<int> framesSeen{0};
std::atomic<uint32_t> lastWidth{0};
std::atomic<uint32_t> lastFrameNumber{0};
// Arrival times of the first frames, so the pace is judged from the board's own spacing
// rather than from how many frames a loaded machine let through in a fixed sleep.
std::array<std::atomic<int64_t>, 8> frameArrivalUs{};
void countingHook(uint32_t frameNumber, uint32_t width, uint32_t, uint32_t, const uint8_t*) {
    lastWidth = width;
    lastFrameNumber = frameNumber;
    const int n = framesSeen.load();
    if (n < static_cast<int>(frameArrivalUs.size()))
        frameArrivalUs[n] = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
    ++framesSeen;
}

TEST(SimNtsc, AcquisitionAnswersPendingRequestsAtVideoRateUntilSwitchedOff) {
    auto board = simBoard("");
    uint8_t *a0, *a1;
    uint32_t err = 0;
    BoardHandle handle = board->BoardOpen(0, countingHook, nullptr, nullptr, 0, &a0, &a1, &err);
    ASSERT_GT(handle, 0);
    framesSeen = 0;
    for (int i = 0; i < 5; ++i) board->BoardRequestImage(handle, 0, 0);
    const int64_t switchedOnUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
    ASSERT_EQ(board->BoardWriteRegister(handle, 0x108, 3), 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (framesSeen.load() < 5 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(framesSeen.load(), 5);
    // Frame k comes at the (k+1)th tick of the 29.97 Hz video clock after switch-on, never
    // sooner. Measured from switch-on, not between frames: a hook the machine ran late may be
    // followed by one on time, as on a board whose video clock does not wait for the host.
    for (int k = 0; k < 5; ++k)
        EXPECT_GE(frameArrivalUs[k] - switchedOnUs, (k + 1) * 33367) << "frame " << k;
    EXPECT_EQ(lastWidth.load(), 640u);
    // One frame per request, and none made for nobody: the next request is answered by the
    // sixth frame the acquisition made.
    EXPECT_EQ(board->pendingImageRequests(), 0u);
    board->BoardRequestImage(handle, 0, 0);
    const auto sixth = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (framesSeen.load() < 6 && std::chrono::steady_clock::now() < sixth)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(framesSeen.load(), 6);
    EXPECT_EQ(lastFrameNumber.load(), 5u);
    // Switched off, the acquisition has ended when the write returns: a request stays pending
    // until it is switched on again, and is then answered at the new acquisition's first tick,
    // never sooner (an acquisition left running would answer at its own next tick).
    ASSERT_EQ(board->BoardWriteRegister(handle, 0x108, 0), 0);
    board->BoardRequestImage(handle, 0, 0);
    EXPECT_EQ(board->pendingImageRequests(), 1u);
    EXPECT_EQ(framesSeen.load(), 6);
    const int64_t onAgainUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
    ASSERT_EQ(board->BoardWriteRegister(handle, 0x108, 3), 0);
    const auto seventh = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (framesSeen.load() < 7 && std::chrono::steady_clock::now() < seventh)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(framesSeen.load(), 7);
    EXPECT_GE(frameArrivalUs[6] - onAgainUs, 33367);
    // Close stops a running acquisition.
    EXPECT_EQ(board->BoardClose(handle), 0);
}

TEST(SimNtsc, PatternHasColourBarsAMovingMarkerAndACounter) {
    std::vector<uint8_t> f0, f1;
    SimNtsc::renderFrame(0, f0);
    SimNtsc::renderFrame(1, f1);
    ASSERT_EQ(f0.size(), NtscFrameBytes);
    auto px = [](const std::vector<uint8_t>& f, int x, int y) {
        const uint8_t* p = f.data() + (y * 640 + x) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(px(f0, 120, 100), (std::array<int, 3>{0, 191, 191}));  // yellow, stored blue first
    EXPECT_EQ(px(f0, 440, 100), (std::array<int, 3>{0, 0, 191}));    // red
    EXPECT_EQ(px(f0, 500, 100), (std::array<int, 3>{191, 0, 0}));    // blue
    EXPECT_EQ(px(f0, 600, 100), (std::array<int, 3>{0, 0, 0}));      // black
    EXPECT_EQ(px(f0, 4, 100), (std::array<int, 3>{255, 255, 255}));  // the marker at x 0
    EXPECT_NE(px(f1, 4, 100), px(f0, 4, 100));                       // ... has moved on
    EXPECT_NE(f0, f1);
}

TEST(SimNtsc, TheTestStreamsOnTheSimulatedBoardAndEndsAfterTheFrameLimit) {
    auto board = simBoard("");
    HeadlessSession h(*board);
    h.session().session().ntsc().setNtscFrameLimit(8);
    h.setRunList({"NTSC入力データ転送確認"});
    h.run(10000);
    EXPECT_EQ(h.status(), "正常終了") << h.session().session().logText();
    EXPECT_FALSE(h.session().session().ntsc().ntscImageDialog().isOpen());
    EXPECT_GE(h.session().session().ntsc().ntscImageDialog().showStats().framesShown, 1u);
}

}  // namespace
