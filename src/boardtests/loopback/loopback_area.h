#pragma once
// The in-board loopback tests' area of the session: parameter blocks, dialogs, the loop
// image window, and the state the tests share with their notification handlers.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "boardtests/loopback/loopback_dialogs.h"
#include "platform/buffer.h"
#include "platform/json_fwd.h"
#include "platform/line_budget.h"

namespace platform {
class IniFile;
}  // namespace platform
namespace ui {
class Dialog;
}

class TestContext;

struct LoopCompareParams {
    int32_t startBank = 0;
    int32_t allBanks = 1;
    int32_t bitUnit = 1;
    uint32_t linesMac = 4096;
    uint32_t pixelsMac = 4096;
    uint32_t linesDsp = 2048;
    uint32_t pixelsDsp = 1024;
    uint32_t hdDmaSize = 0x800000;
    uint32_t ldDmaSize = 0x800000;
    uint32_t ldDmaOffset = 0;
    uint32_t bankLoop = 2;
    uint32_t bankRing = 2;
    uint32_t ringDepth = 2;
    uint32_t waitCount = 800;
};

struct LoopStreamParams {
    int32_t bitUnit = 1;
    uint32_t linesMac = 100;
    uint32_t pixelsMac = 200;
    uint32_t linesDsp = 100;
    uint32_t pixelsDsp = 100;
    uint32_t hdDmaSize = 40000;
    uint32_t bankLoop = 5;
    uint32_t bankRing = 100;
    uint32_t ringDepth = 7;
    uint32_t totalImages = 3500;
    uint32_t startBank = 0;
    uint32_t endBank = 7;
};

// The area's state is its own: the tests (its member functions) and their notification
// handlers share it, the dialogs and the session reach it through the operations below.
class LoopbackArea {
  public:
    explicit LoopbackArea(TestContext& context) : context_(context) {}

    // The parameter blocks, as the dialogs, the parameter files and a bench set them.
    LoopCompareParams& loopCompareParams() { return loopCompareParams_; }
    const LoopCompareParams& loopCompareParams() const { return loopCompareParams_; }
    LoopStreamParams& loopStreamParams() { return loopStreamParams_; }
    const LoopStreamParams& loopStreamParams() const { return loopStreamParams_; }
    // The stream dialog's three values beside its block; clkoutWait is kept in the
    // configuration file.
    uint32_t streamLdDmaSize() const { return streamLdDmaSize_; }
    uint32_t streamLdDmaOffset() const { return streamLdDmaOffset_; }
    void setStreamLdDma(uint32_t size, uint32_t offset) {
        streamLdDmaSize_ = size;
        streamLdDmaOffset_ = offset;
    }
    uint32_t clkoutWait() const { return clkoutWait_; }
    void setClkoutWait(uint32_t wait) { clkoutWait_ = wait; }
    // How long a compare pass waits for its two images (a bench shortens it).
    uint32_t loopCompareTimeoutMs() const { return loopCompareTimeoutMs_; }
    void setLoopCompareTimeoutMs(uint32_t ms) { loopCompareTimeoutMs_ = ms; }

    LoopCompareParamDialog& loopCompareParamDialog() { return loopCompareParamDialog_; }
    LoopStreamParamDialog& loopStreamParamDialog() { return loopStreamParamDialog_; }
    LoopImageDialog& loopImageDialog() { return loopImageDialog_; }
    ui::Dialog* parameterDialog(int catalogueIndex);
    ui::Dialog* viewer(int viewer);
    bool loopImageWindowOpen() const;
    bool loadParams(ui::Dialog& parent, platform::IniFile& file, std::string& error);
    void reportParams(platform::Json& json) const;

    // The tests of catalogue entries 3 and 4 (worker thread).
    int32_t runLoopCompareTest(TestContext& context);
    int32_t runLoopImageTest(TestContext& context);
    // Worker thread, before the loop starts: makes the two images the board writes the loop
    // into, unless an earlier loop test made them. False when they cannot be had.
    bool makeCaptureBuffers();
    bool captureBuffersMade() const { return imageCaptureBuffer0_ && imageCaptureBuffer1_; }

    // Which handler the image notifications reach. Set by a test (worker) once its state is
    // ready; cleared by the test, the loop image window's close and the run command (window
    // thread); read by the hook dispatch and キャンセル (any thread).
    int32_t loopCompareActive() const { return loopCompareActive_.load(); }
    int32_t loopImageActive() const { return loopImageActive_.load(); }
    // Either test waits for images (キャンセル stops their scan).
    bool waitsForImages() const { return loopCompareActive_ == 1 || loopImageActive_ == 1; }
    // A compare pass of imageBytes per image (at most 32 MB), named pass in the diagnosis:
    // its state emptied, then the images routed to the compare handler.
    void routeComparePass(uint32_t imageBytes, std::string pass);
    void stopComparePass() { loopCompareActive_ = 0; }
    void routeLoopImages() { loopImageActive_ = 1; }
    void stopLoopImages() { loopImageActive_ = 0; }
    void stopImageRoutes() {
        loopCompareActive_ = 0;
        loopImageActive_ = 0;
    }

    // The image display's pictures: the seven sources the free notification answer copies
    // into the banks, and the colour table of the handler's drawing. Made by the test at its
    // start, freed at its end; a bench may make them itself.
    platform::ZeroBuffer& loopImageSource(int bank) { return loopImageSources_[bank]; }
    platform::ZeroBuffer& loopImagePalette() { return loopImagePalette_; }
    // Free notifications the image display answered per bank since its start.
    uint32_t freeSetCount(int bank) const { return freeSetCount_[bank]; }
    // The free notification answer's failure lines start a new count.
    void resetFreeSetErrorLines() { freeSetErrorLines_.reset(); }
    // Worker thread: the one line that stands for the free notification answer's failure
    // lines left out since the test began (nothing when none were).
    void appendOmittedFreeSetErrors(TestContext& context);

    // Window thread, as the main window opens: the mutex of the image handler and the loop
    // image window. Null before and after the session.
    void makeLoopImageMutex() { loopImageMutex_ = std::make_unique<std::mutex>(); }
    std::mutex* loopImageMutex() const { return loopImageMutex_.get(); }
    // Teardown, once the board is closed and no hook holds the session.
    void releaseCaptureBuffers() {
        imageCaptureBuffer0_.release();
        imageCaptureBuffer1_.release();
    }
    void releaseLoopImageMutex() { loopImageMutex_.reset(); }

    // Runs on a board thread. Appends to the log pane only (that never waits for the window).
    void OnLoopCompareImage(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                            const uint8_t* image);
    // Runs on a board thread with loopImageMutex held. Its window updates are queued, so it
    // never waits for the window thread while holding the mutex.
    void OnLoopImage(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const uint8_t* image);
    // Runs on a board thread; takes no lock the window thread could hold.
    void OnScanDataFree(uint32_t scanBank);

  private:
    int32_t loopImageBody(TestContext& context);
    // Copies an image into a bank's host scan data at the L-D DMA offset.
    void placeImage(uint32_t bank, const uint8_t* image);

    TestContext& context_;
    LoopCompareParams loopCompareParams_;
    LoopStreamParams loopStreamParams_;
    uint32_t streamLdDmaSize_ = 40000;
    uint32_t streamLdDmaOffset_ = 0;
    uint32_t clkoutWait_ = 3000;  // wait count (CLKOUT)

    std::atomic<int32_t> loopCompareActive_{0};
    std::atomic<int32_t> loopImageActive_{0};
    // The two images the board writes the loop into; made by the first loop test that needs
    // them (worker), freed at the session's teardown once the board is closed.
    platform::ZeroBuffer imageCaptureBuffer0_, imageCaptureBuffer1_;

    // Data compare pass state, written by the test before it routes images to the handler.
    std::atomic<int32_t> compareImageCount_{0};
    std::atomic<int32_t> compareImagesSeen_{0};  // images handled in this pass; a third is ignored
    const uint8_t* compareImages_[2] = {nullptr, nullptr};
    uint32_t compareImageBytes_ = 0x2000000;  // what the pass's geometry delivers, at most 32 MB
    std::string compareImagePass_;            // "pass 2,3": names the images in the diagnosis
    uint32_t loopCompareTimeoutMs_ = 120000;

    // Image display test state.
    // Held by the image handler (board thread) while it draws into the loop image window's
    // pictures, and by that window (window thread) while it repaints or frees them. The handler
    // never waits for the window thread while holding it. Made when the main window opens and
    // released at teardown, after BoardClose has joined the board threads.
    std::unique_ptr<std::mutex> loopImageMutex_;
    std::array<platform::ZeroBuffer, 7> loopImageSources_;
    platform::ZeroBuffer loopImagePalette_;
    std::mutex loopImageSourceLock_;  // the free notification answer's copy versus the test's free
    std::array<uint8_t, 7> imageRotationIndex_{};
    std::array<uint32_t, 7> freeSetCount_{};
    // The free notification answer's failure line, bounded per test.
    platform::LineBudget freeSetErrorLines_;
    uint32_t loopImageRows_ = 100;  // lines of 8192 bytes a received image holds (at most 100 read)
    uint32_t loopImageRowBytes_ = 400;  // bytes of each line that carry samples (at most 400 read)

    LoopCompareParamDialog loopCompareParamDialog_{loopCompareParams_};
    LoopStreamParamDialog loopStreamParamDialog_{*this};
    LoopImageDialog loopImageDialog_{*this};
};
