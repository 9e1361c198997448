/*
 * Shows live NTSC frames in a window for as long as the transfer test runs, across three threads.
 * The worker sets up the board, queues image requests, raises ntscTransferActive_ and then waits
 * on the test-done event. For each notification the board thread requests another image and copies
 * the frame twice: into ntscImage for repaints and into pendingFrame_ for the next draw, which it
 * posts to the window thread. Closing the window sets the event that ends the worker's wait. The
 * window has to be open before the test raises the flag, because opening clears it.
 */
#include <cstring>

#include "boardlib/result_codes.h"
#include "boardtests/memory/memory_tests.h"
#include "boardtests/memory/ntsc_area.h"
#include "boardtests/notification_wait.h"
#include "boardtests/test_context.h"
#include "platform/events.h"
#include "platform/timing.h"
#include "ui/window_thread.h"

using namespace ntscwin;
using ui::ControlKind;

namespace {

constexpr uint32_t kImageModeRegister = 0x108;
// Requests issued before the image mode is switched on. The handler adds one for each notification
// it takes, so the queue is topped up one for one.
constexpr int kQueuedRequests = 10;
// Headless only: with a frame limit set, a window that has seen no frame for this long
// closes itself, so a board that never delivers cannot hold the run for ever.
constexpr uint32_t kHeadlessIdleCloseMs = 10000;

ui::DialogTemplate ntscImageTemplate() {
    ui::DialogTemplate t;
    t.templateId = 134;
    t.title = "NTSC画像表示";
    t.width = 440;
    t.height = 352;
    t.controls = {
        {ui::kNoId, ControlKind::Static, "画像表示(640x480)", 7, 6, 80, 8},
        {ImageFrame, ControlKind::Frame, "", 7, 18, 368, 323, ui::StyleNone, kNtscWidth,
         kNtscHeight},
        {EndButton, ControlKind::PushButton, "終了", 383, 18, 50, 14},
    };
    return t;
}

}  // namespace

// ---- NTSC画像表示 ----

NtscImageDialog::NtscImageDialog(NtscArea& area) : ui::Dialog(ntscImageTemplate()), area_(area) {}

void NtscImageDialog::onInitDialog() {
    {
        // The buffer has to exist before windowOpen_ turns true, since storeFrame drops frames
        // while it is missing. Equal sequence numbers keep the first paint of the blank image out
        // of framesPainted.
        std::lock_guard guard(ntscImageLock);
        ntscImage = platform::ZeroBuffer::allocate(NtscFrameBytes);
        frameSequence_ = paintedSequence_ = 0;
    }
    {
        std::lock_guard guard(pendingLock_);
        stats_ = ShowStats{};
    }
    area_.windowOpened();
    // The serial moves on before windowOpen_ is set, so draws and button presses posted for the
    // previous window no longer match.
    ++openSerial_;
    windowOpen_ = true;
    onPaint();
    updateSurface(ImageFrame);
}

// The caller holds the lock that guards frame: ntscImageLock from onPaint, pendingLock_ from
// drawPendingFrame. Rows are packed without padding, 640 * 3 = 1920 bytes each.
void NtscImageDialog::drawFrame(const uint8_t* frame) {
    ui::Surface& target = surface(ImageFrame);
    if (target.isNull()) return;
    target.copyBgr24(frame, kNtscWidth, kNtscHeight, kNtscWidth * 3);
}

void NtscImageDialog::onPaint() {
    if (!isOpen()) return;
    std::lock_guard guard(ntscImageLock);
    if (!ntscImage) return;
    drawFrame(ntscImage.data());
}

void NtscImageDialog::onSurfaceShown(int id) {
    if (id != ImageFrame) return;
    std::lock_guard guard(ntscImageLock);
    // Counts a frame only if one was stored since the last paint. If frames 5, 6 and 7 arrive
    // between two paints, framesPainted grows by one and the latency runs from the arrival of
    // frame 7; a repaint without a new frame adds nothing.
    if (frameSequence_ != paintedSequence_) {
        paintedSequence_ = frameSequence_;
        double latency = std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - frameArrival_)
                             .count();
        // The one place that holds both locks: ntscImageLock first, then pendingLock_. Taking them
        // the other way round elsewhere could deadlock.
        std::lock_guard statsGuard(pendingLock_);
        ++stats_.framesPainted;
        stats_.totalPaintLatencyMs += latency;
        stats_.maxPaintLatencyMs = std::max(stats_.maxPaintLatencyMs, latency);
    }
}

void NtscImageDialog::storeFrame(const uint8_t* frame) {
    std::lock_guard guard(ntscImageLock);
    // No buffer means the window is not open or is already closing; the frame is dropped and the
    // sequence stays as it was.
    if (!ntscImage) return;
    std::memcpy(ntscImage.data(), frame, NtscFrameBytes);
    ++frameSequence_;
    frameArrival_ = std::chrono::steady_clock::now();
}

void NtscImageDialog::queueFrame(const uint8_t* frame) {
    // The window may be closing; the serial keeps a late draw off the next window.
    uint32_t serial = openSerial_.load();
    {
        std::lock_guard guard(pendingLock_);
        if (pendingFrame_.size() != NtscFrameBytes) pendingFrame_.assign(NtscFrameBytes, 0);
        std::memcpy(pendingFrame_.data(), frame, NtscFrameBytes);
        pendingArrival_ = std::chrono::steady_clock::now();
        ++stats_.framesArrived;
    }
    // One posted draw serves all frames that arrive before it runs. Three quick frames give
    // framesArrived 3 but framesShown 1, and the draw takes the newest.
    if (drawQueued_.exchange(true)) return;
    std::weak_ptr<int> alive = area_.aliveToken();
    ui::postToWindowThread([this, alive, serial] {
        if (!alive.lock()) return;
        // Cleared before the draw, so a frame arriving while this one is drawn posts its own draw
        // instead of waiting for a later frame to do it.
        drawQueued_ = false;
        if (isOpen() && openSerial_.load() == serial) drawPendingFrame();
    });
}

void NtscImageDialog::drawPendingFrame() {
    {
        std::lock_guard guard(pendingLock_);
        if (pendingFrame_.size() != NtscFrameBytes) return;
        drawFrame(pendingFrame_.data());
        double latency = std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - pendingArrival_)
                             .count();
        ++stats_.framesShown;
        stats_.totalLatencyMs += latency;
        stats_.maxLatencyMs = std::max(stats_.maxLatencyMs, latency);
    }
    // Runs after pendingLock_ is released, because onSurfaceShown takes that lock itself.
    updateSurface(ImageFrame);
}

NtscImageDialog::ShowStats NtscImageDialog::showStats() const {
    std::lock_guard guard(pendingLock_);
    return stats_;
}

void NtscImageDialog::onOk() { closeSequence(false); }
void NtscImageDialog::onClose() { closeSequence(true); }

// Shared by 終了 and the close box, on the window thread. The order matters: image mode off, a pause
// for late frames, buffer freed under its lock, and only then the event that wakes the test. A
// failed register write is logged but does not stop the closing.
void NtscImageDialog::closeSequence(bool closeCommand) {
    TestContext& context = area_.context();
    // 終了 leaves the flag to the test, which clears it as soon as its wait ends.
    if (closeCommand) area_.stopNtscTransfer();
    if (context.board().BoardWriteRegister(context.boardHandle(), kImageModeRegister, 0) != 0)
        context.replaceLog("レジスタライトが失敗しました。(DIO_IMG_GETMODE_108)");
    // Frames already on their way land within this time; the buffer goes only after it.
    platform::sleepMs(100);
    {
        std::lock_guard guard(ntscImageLock);
        ntscImage.release();
    }
    // Ends the wait in runNtscTransferTest, which then clears ntscTransferActive_ and returns.
    if (context.testDoneEvent()) context.testDoneEvent()->set();
    windowOpen_ = false;
    finish(closeCommand ? ui::IDCANCEL : ui::IDOK);
}

// ---- The test ----

int32_t NtscTransferTest(TestContext& context, NtscArea& area) {
    return area.runNtscTransferTest(context);
}

int32_t NtscArea::runNtscTransferTest(TestContext& context) {
    BoardLibrary& board = context.board();
    const BoardHandle h = context.boardHandle();
    struct RegisterStep {
        uint32_t offset, value;
        const char* line;
    };
    const RegisterStep transfers[] = {
        {0x44, 0x1E00280, "レジスタライトが失敗しました。(MAC H-UDTCSR)\r\n"},
        {0x88, 0x1E002D0, "レジスタライトが失敗しました。(MAC L-UDTCSR)\r\n"},
        {0x114, 0x1E002D0, "レジスタライトが失敗しました。(DIO L-UDTCSR)\r\n"},
    };
    // Stops at the first failing write and returns the board's code, so nothing has been requested
    // yet when a step fails.
    for (const auto& step : transfers) {
        int32_t rc = board.BoardWriteRegister(h, step.offset, step.value);
        if (rc != 0) {
            context.appendLog(step.line);
            return rc;
        }
    }
    // Requests left from before are cleared first, so the queue starts with just the
    // kQueuedRequests made below.
    int32_t rc = board.BoardClearImageRequests(h);
    if (rc != 0) {
        context.appendLog("画像データ取得要求クリアが失敗しました。\r\n");
        return rc;
    }
    for (int i = 0; i < kQueuedRequests; ++i) {
        rc = board.BoardRequestImage(h, 0, 0);
        if (rc != 0) {
            context.appendLog("画像データ取得要求が失敗しました。\r\n");
            return rc;
        }
    }
    rc = PrepareScan(context, 1, 1, 3, 0);
    if (rc != 0) return rc;
    rc = board.BoardWriteRegister(h, kImageModeRegister, 3);
    if (rc != 0) {
        context.appendLog("レジスタライトが失敗しました。(DIO_IMG_GETMODE_108)\r\n");
        return rc;
    }

    // The error-line budget is renewed before the flag goes up, since the handler draws on it as
    // soon as it accepts frames.
    ntscRequestErrorLines_.reset();
    context.imageFlow().start(ntscFrameLimit_);
    ntscTransferActive_ = 1;
    platform::WaitResult woke;
    if (ntscFrameLimit_ == 0) {
        // Only the operator ends it: the window must say so.
        context.showWaiting("NTSC画像ウィンドウを閉じると試験を終了します", std::nullopt);
        woke = platform::waitForEvent(context.testDoneEvent());
        context.showWaiting({}, std::nullopt);
    } else {
        uint32_t lastCount = ntscFramesHandled_.load();
        uint32_t lastProgress = platform::tickCount();
        bool closeAsked = false;
        // Wakes every 500 ms to compare the handled count. Each change restarts the idle time;
        // after 10000 ms without one the button press is posted, once only thanks to closeAsked.
        // The loop still runs on until the closing window sets the event or the wait fails.
        while ((woke = platform::waitForEvent(context.testDoneEvent(), 500)) ==
               platform::WaitResult::Timeout) {
            uint32_t count = ntscFramesHandled_.load();
            if (count != lastCount) {
                lastCount = count;
                lastProgress = platform::tickCount();
            } else if (!closeAsked &&
                       platform::tickCount() - lastProgress >= kHeadlessIdleCloseMs) {
                closeAsked = true;
                postEndButton();
            }
        }
    }
    // Needed after 終了, which leaves the flag set. From here the handler ignores notifications and
    // requests no more images.
    ntscTransferActive_ = 0;
    KeepImageFlow(context);
    if (uint32_t omitted = ntscRequestErrorLines_.takeOmitted())
        context.appendLog("画像データ取得要求の失敗 以降の " + std::to_string(omitted) +
                          " 件は省略しました。\r\n");
    // Checked last, so the flag is cleared and the omitted lines are reported after a failed wait
    // too.
    if (woke == platform::WaitResult::Failed) {
        context.appendLog("内部エラーが発生しました。\r\n");
        return RESULT_EVENT_MISSING;
    }
    return 0;
}

void NtscArea::NtscImageHandler(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t* image) {
    if (ntscTransferActive_ == 0) return;
    context_.imageFlow().note();
    // The next image is requested before this one is copied, so copying does not delay the
    // request. A failed request is logged within the line budget and the frame is still shown.
    if (context_.board().BoardRequestImage(context_.boardHandle(), 0, 0) != 0 &&
        ntscRequestErrorLines_.take())
        context_.appendLog("画像データ取得要求が失敗しました。\r\n");
    // A notification without image data has already been re-requested, but it does not count
    // towards the frame limit.
    if (!image) return;
    NtscImageDialog& dialog = ntscImageDialog_;
    dialog.storeFrame(image);
    dialog.queueFrame(image);
    uint32_t handled = ++ntscFramesHandled_;
    // Equality posts the press once: with a limit of 5 the fifth frame posts it, and a sixth that
    // slips in before the window closes does not.
    if (ntscFrameLimit_ != 0 && handled == ntscFrameLimit_) postEndButton();
}

// ---- The area ----

ui::Dialog* NtscArea::viewer(int viewer) { return viewer == 4 ? &ntscImageDialog_ : nullptr; }
bool NtscArea::ntscWindowOpen() const { return ntscImageDialog_.windowOpen(); }

// Presses 終了 only if the same window is still open when the window thread gets to it.
void NtscArea::postEndButton() {
    // The weak token is tested before dialog is touched, as the posted work may run after the area
    // is gone.
    std::weak_ptr<int> alive = ntscAlive_;
    NtscImageDialog* dialog = &ntscImageDialog_;
    uint32_t serial = dialog->openSerial();
    ui::postToWindowThread([alive, dialog, serial] {
        if (!alive.lock()) return;
        if (dialog->isOpen() && dialog->openSerial() == serial) dialog->userClick(EndButton);
    });
}
