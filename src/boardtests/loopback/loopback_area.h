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

struct LoopbackArea {
    explicit LoopbackArea(TestContext& context) : context(context) {}

    TestContext& context;
    LoopCompareParams loopCompareParams;
    LoopStreamParams loopStreamParams;
    uint32_t streamLdDmaSize = 40000;
    uint32_t streamLdDmaOffset = 0;
    uint32_t clkoutWait = 3000;  // wait count (CLKOUT), kept in the configuration file

    // Which handler the image notifications reach: set by a test (worker) once its state is
    // ready, cleared by the test, the loop image window's close and the run command (window
    // thread); read by the hook dispatch and キャンセル.
    std::atomic<int32_t> loopCompareActive{0};
    std::atomic<int32_t> loopImageActive{0};
    // The two images the board writes the loop into; made by the first loop test that needs
    // them (worker), freed at the session's teardown once the board is closed.
    platform::ZeroBuffer imageCaptureBuffer0, imageCaptureBuffer1;

    // Data compare pass state, written by the test before it routes images to the handler.
    std::atomic<int32_t> compareImageCount{0};
    std::atomic<int32_t> compareImagesSeen{0};  // images handled in this pass; a third is ignored
    const uint8_t* compareImages[2] = {nullptr, nullptr};
    uint32_t compareImageBytes = 0x2000000;  // what the pass's geometry delivers, at most 32 MB
    std::string compareImagePass;            // "pass 2,3": names the images in the diagnosis
    uint32_t loopCompareTimeoutMs = 120000;

    // Image display test state.
    // Held by the image handler (board thread) while it draws into the loop image window's
    // pictures, and by that window (window thread) while it repaints or frees them. The handler
    // never waits for the window thread while holding it. Made when the main window opens and
    // released at teardown, after BoardClose has joined the board threads.
    std::unique_ptr<std::mutex> loopImageMutex;
    std::array<platform::ZeroBuffer, 7> loopImageSources;
    platform::ZeroBuffer loopImagePalette;
    std::mutex loopImageSourceLock;  // the free notification answer's copy versus the test's free
    std::array<uint8_t, 7> imageRotationIndex{};
    std::array<uint32_t, 7> freeSetCount{};
    // The free notification answer's failure line, bounded per test.
    platform::LineBudget freeSetErrorLines;
    uint32_t loopImageRows = 100;  // lines of 8192 bytes a received image holds (at most 100 read)
    uint32_t loopImageRowBytes = 400;  // bytes of each line that carry samples (at most 400 read)

    LoopCompareParamDialog loopCompareParamDialog{loopCompareParams};
    LoopStreamParamDialog loopStreamParamDialog{*this};
    LoopImageDialog loopImageDialog{*this};

    ui::Dialog* parameterDialog(int catalogueIndex);
    ui::Dialog* viewer(int viewer);
    bool loopImageWindowOpen() const;
    bool loadParams(ui::Dialog& parent, platform::IniFile& file, std::string& error);
    void reportParams(platform::Json& json) const;

    // Runs on a board thread. Appends to the log pane only (that never waits for the window).
    void OnLoopCompareImage(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                            const uint8_t* image);
    // Runs on a board thread with loopImageMutex held. Its window updates are queued, so it
    // never waits for the window thread while holding the mutex.
    void OnLoopImage(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const uint8_t* image);
    // Runs on a board thread; takes no lock the window thread could hold.
    void OnScanDataFree(uint32_t scanBank);
};
