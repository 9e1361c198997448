#pragma once
// The NTSC input transfer test's area of the session: its image window and the state its
// notification handler shares with the test.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/buffer.h"
#include "platform/line_budget.h"
#include "ui/dialog.h"

inline constexpr int kNtscWidth = 640;
inline constexpr int kNtscHeight = 480;
inline constexpr std::size_t NtscFrameBytes = kNtscWidth * kNtscHeight * 3;  // rows top down, BGR

class NtscArea;
class TestContext;

namespace ntscwin {
inline constexpr int ImageFrame = 1023;
inline constexpr int EndButton = 1;
}  // namespace ntscwin

// NTSC画像表示. Window thread, except the members marked for the board thread.
class NtscImageDialog : public ui::Dialog {
  public:
    explicit NtscImageDialog(NtscArea& area);

    // The last frame, for repaints: allocated zero-filled when the window opens and freed
    // when it closes. ntscImageLock guards the buffer's existence and content, so a copy is
    // never under way while it is freed and a paint never reads it then.
    std::mutex ntscImageLock;
    platform::ZeroBuffer ntscImage;

    // Board thread: makes frame the next one to draw and asks the window thread to draw it.
    // Frames that arrive faster than the window draws replace one another.
    void queueFrame(const uint8_t* frame);
    // Board thread: copies a new frame into ntscImage if it exists.
    void storeFrame(const uint8_t* frame);
    // Board thread safe: whether the window is open (the image routing reads it).
    bool windowOpen() const { return windowOpen_.load(); }
    // Counts the openings, so work posted for one window never lands on the next.
    uint32_t openSerial() const { return openSerial_.load(); }

    // What the window has shown since it opened: frames drawn, and the time from a frame's
    // arrival to its drawing (for the speed measurement).
    struct ShowStats {
        uint64_t framesShown = 0;    // drawn into the surface as they arrived
        uint64_t framesPainted = 0;  // distinct frames a paint of the window put on screen
        double totalPaintLatencyMs = 0;
        double maxPaintLatencyMs = 0;
        uint64_t framesArrived = 0;
        double totalLatencyMs = 0;
        double maxLatencyMs = 0;
    };
    ShowStats showStats() const;

    void onPaint() override;
    void onSurfaceShown(int id) override;

  protected:
    void onInitDialog() override;
    void onOk() override;
    void onClose() override;

  private:
    void closeSequence(bool closeCommand);
    void drawPendingFrame();
    void drawFrame(const uint8_t* frame);

    NtscArea& area_;
    std::atomic<bool> windowOpen_{false};
    std::atomic<uint32_t> openSerial_{0};
    mutable std::mutex pendingLock_;  // guards pendingFrame_, pendingArrival_ and stats_
    std::vector<uint8_t> pendingFrame_;
    std::chrono::steady_clock::time_point pendingArrival_;
    std::atomic<bool> drawQueued_{false};
    uint64_t frameSequence_ = 0;  // frames copied into ntscImage (ntscImageLock)
    std::chrono::steady_clock::time_point frameArrival_;  // of the last one (ntscImageLock)
    uint64_t paintedSequence_ = 0;  // the last one a paint showed (window thread)
    ShowStats stats_;
};

// The area's state is its own: the test (a member function) and its notification handler
// share it, the window and the session reach it through the operations below.
class NtscArea {
  public:
    explicit NtscArea(TestContext& context) : context_(context) {}

    ui::Dialog* viewer(int viewer);
    NtscImageDialog& ntscImageDialog() { return ntscImageDialog_; }
    // Headless: the NTSC window closes itself after this many frames (0: never).
    uint32_t ntscFrameLimit() const { return ntscFrameLimit_; }
    void setNtscFrameLimit(uint32_t frames) { ntscFrameLimit_ = frames; }
    // Whether the NTSC image window is open (read by the image notification routing).
    bool ntscWindowOpen() const;
    // Whether the test wants the handler to take frames: set by the test (worker), cleared
    // by the test, the window's close box and the run command (window thread), read by the
    // handler (board thread).
    int32_t ntscTransferActive() const { return ntscTransferActive_.load(); }
    void stopNtscTransfer() { ntscTransferActive_ = 0; }

    // The test of catalogue entry 6 (worker thread).
    int32_t runNtscTransferTest(TestContext& context);
    // Window thread, as the NTSC window opens: no frame is taken yet and none counted.
    void windowOpened() {
        ntscTransferActive_ = 0;
        ntscFramesHandled_ = 0;
    }
    // Posted window work checks this before it touches the window.
    std::weak_ptr<int> aliveToken() const { return ntscAlive_; }
    TestContext& context() { return context_; }

    // Runs on a board thread: re-requests a frame and hands this one to the window.
    void NtscImageHandler(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const uint8_t* image);

  private:
    // Posts a press of 終了 to the window thread, for the window open now.
    void postEndButton();

    TestContext& context_;
    uint32_t ntscFrameLimit_ = 0;
    std::atomic<int32_t> ntscTransferActive_{0};
    NtscImageDialog ntscImageDialog_{*this};
    // Frames handled while the window was open (the headless frame limit counts them).
    std::atomic<uint32_t> ntscFramesHandled_{0};
    // The handler's failed re-request line, bounded per test.
    platform::LineBudget ntscRequestErrorLines_;
    std::shared_ptr<int> ntscAlive_ = std::make_shared<int>(0);
};
