// Catalogue entry 4: the in-board loopback image display test, its image handler and the
// answer to the library's scan data free notifications.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boardlib/result_codes.h"
#include "boardtests/loopback/internal_loop.h"
#include "boardtests/loopback/loopback_area.h"
#include "boardtests/loopback/loopback_tests.h"
#include "boardtests/mailbox.h"
#include "boardtests/notification_wait.h"
#include "boardtests/test_context.h"
#include "platform/buffer.h"
#include "platform/data_files.h"
#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/numeric_edit.h"

namespace {

constexpr uint32_t kFileBytes = 41078;
constexpr uint32_t kPaletteOffset = 54;
constexpr uint32_t kPaletteBytes = 1024;
constexpr uint32_t kPixelOffset = 1078;
constexpr uint32_t kScanAreaBytes = 0x800000;
constexpr uint32_t kCaptureBytes = 0x2000000;
constexpr uint32_t kLinePitch = 8192;
constexpr uint32_t kRows = 100;
constexpr uint32_t kRowBytes = 400;
constexpr int32_t kOutOfMemory = 8;   // ERROR_NOT_ENOUGH_MEMORY
constexpr int32_t kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND

std::string format(const char* pattern, uint32_t value) {
    char line[128];
    std::snprintf(line, sizeof line, pattern, value);
    return line;
}

uint32_t sampleBytesOf(int32_t bitUnit) { return bitUnit == 0 ? 1 : bitUnit == 2 ? 4 : 2; }

}  // namespace

// Never past the bank's 8 MB area (the dialog accepts offsets up to 0x800000).
void LoopbackArea::placeImage(uint32_t bank, const uint8_t* image) {
    uint8_t* area = context_.scanBankHostAddress(static_cast<int>(bank));
    const uint32_t offset = streamLdDmaOffset_;
    if (!area || !image || offset >= kScanAreaBytes) return;
    uint32_t n = std::min(kLoopImageBytes, kScanAreaBytes - offset);
    std::memcpy(area + offset, image, n);
}

int32_t LoopbackArea::loopImageBody(TestContext& context) {
    const LoopStreamParams p = loopStreamParams_;
    const uint32_t sampleBytes = sampleBytesOf(p.bitUnit);
    BoardLibrary& board = context.board();
    const BoardHandle h = context.boardHandle();
    LoopImageDialog& window = loopImageDialog_;

    window.displayTotal = 0;
    window.displayRepeat = 1;
    window.displayBank = static_cast<uint8_t>(p.startBank);
    freeSetCount_.fill(0);
    // How much of each received line the handler may read: the lines and samples of this
    // geometry, so a smaller image is never read past its end.
    const uint64_t lineBytes = static_cast<uint64_t>(p.pixelsMac) * sampleBytes;
    const uint64_t pitch = lineBytes <= kLinePitch
                               ? kLinePitch
                               : (lineBytes + kLinePitch - 1) / kLinePitch * kLinePitch;
    loopImageRows_ = static_cast<uint32_t>(std::min<uint64_t>(p.linesMac, kCaptureBytes / pitch));
    loopImageRowBytes_ = static_cast<uint32_t>(std::min<uint64_t>(lineBytes, kRowBytes));

    int32_t rc = board.BoardSetStreamBuffer(h, p.startBank, p.bankLoop, p.bankRing, p.ringDepth);
    if (rc != 0) {
        context.appendLog("Stream Buffer情報セットエラー\r\n");
        return rc;
    }

    {
        platform::ZeroBuffer file = platform::ZeroBuffer::allocate(kFileBytes);
        if (!file) {
            context.appendLog("メモリが確保できませんでした。\r\n");
            return kOutOfMemory;
        }
        // The seven pictures come from one folder: the working folder when it holds any of
        // them (an operator's own set, where a missing file fails the test), otherwise the
        // shipped set, which the operator is told of.
        std::vector<std::string> names;
        for (uint32_t i = 0; i < 7; ++i) names.push_back(std::to_string(i + 1) + ".bmp");
        const std::string folder = platform::findDataSet(names);
        if (!folder.empty())
            context.noteForOperator("作業フォルダに 1.bmp～7.bmp がないため " + folder +
                                    " から読み込みました");
        for (uint32_t i = 0; i < 7; ++i) {
            const std::string& name = names[i];
            std::FILE* f = platform::openFileForReading(platform::joinPath(folder, name));
            if (!f) {
                context.appendLog(name + "ファイルが開けませんでした。\r\n");
                return kFileNotFound;
            }
            // A short file is taken as it is: the rest of the buffer keeps the file before.
            [[maybe_unused]] std::size_t taken = std::fread(file.data(), 1, kFileBytes, f);
            bool failed = std::ferror(f) != 0;
            int error = errno;
            std::fclose(f);
            if (failed) {
                context.appendLog(name + "ファイルが読み込めませんでした。\r\n");
                return error != 0 ? error : 5;
            }
            placeImage(i, file.data() + kPixelOffset);
            std::memcpy(loopImageSources_[i].data(), file.data() + kPixelOffset, kLoopImageBytes);
            if (i == 0)
                std::memcpy(loopImagePalette_.data(), file.data() + kPaletteOffset, kPaletteBytes);
        }
    }

    for (uint32_t b = 0; b < 7; ++b) {
        rc = board.BoardSetScanData(h, b, p.hdDmaSize);
        if (rc != 0) {
            context.appendLog(format("走査データセットエラー(BankNo=%u)\r\n", b));
            return rc;
        }
    }
    for (uint32_t b = 0; b < 7; ++b) placeImage(b, loopImageSources_[b == 0 ? 6 : b - 1].data());
    for (uint32_t b = 0; b < 7; ++b) {
        rc = board.BoardSetScanData(h, b, p.hdDmaSize);
        if (rc != 0 && rc != BOARD_ERROR_SCAN_DATA_QUEUED) {
            context.appendLog(format("走査データQUINGエラー(BankNo=%u)\r\n", b));
            return rc;
        }
    }

    InternalLoopSetup setup = loopSetupFrom(p, sampleBytes, p.startBank);
    setup.waitCount = clkoutWait_;
    setup.ldDmaOffset = streamLdDmaOffset_;
    setup.ldDmaSize = streamLdDmaSize_;
    // The flow and the route are ready before the loop command: the images may arrive before
    // that command returns.
    rc = StartInternalLoop(context, *this, setup, {}, [&] {
        context.imageFlow().start(p.totalImages);
        loopImageActive_ = 1;
    });
    if (rc != 0) {
        // A verdict the board gave inside the failed command must not end the next wait.
        loopImageActive_ = 0;
        if (context.testDoneEvent()) context.testDoneEvent()->reset();
        return rc;
    }
    if (WaitForNotification(context, platform::kInfinite, "画像データを待っています") ==
            RESULT_ABORTED &&
        loopImageActive_ == 0) {
        // With the window closed, キャンセル found the flag clear and left the loop running;
        // its images would reach the next test that waits for one.
        context.board().BoardStopScan(context.boardHandle(), 1, 0);
    }
    loopImageActive_ = 0;
    KeepImageFlow(context);
    return context.notifyResult();
}

uint32_t LoopImageRotation(uint32_t bank, uint32_t k) { return (bank + 5 + 7 - k % 7) % 7; }

int32_t LoopImageTest(TestContext& context, LoopbackArea& area) {
    return area.runLoopImageTest(context);
}

int32_t LoopbackArea::runLoopImageTest(TestContext& context) {
    if (!context.testDoneEvent() || !context.cancelEvent()) {
        context.appendLog("内部エラーが発生しました。\r\n");
        return RESULT_EVENT_MISSING;
    }
    imageRotationIndex_.fill(0);
    freeSetErrorLines_.reset();
    bool allocated = true;
    loopImagePalette_ = platform::ZeroBuffer::allocate(kPaletteBytes);
    if (!loopImagePalette_) {
        context.appendLog("メモリが確保できませんでした。\r\n");
        allocated = false;
    }
    for (auto& source : loopImageSources_) {
        source = platform::ZeroBuffer::allocate(kLoopImageBytes);
        if (!source) {
            context.appendLog("メモリが確保できませんでした。\r\n");
            allocated = false;
        }
    }
    int32_t result = allocated ? loopImageBody(context) : kOutOfMemory;

    // The flag is clear by now, so no new handler or free answer starts; one that started
    // before still holds its lock, and is waited for before its buffers go. Neither of them
    // ever waits for this thread or for the window thread while holding it.
    loopImageActive_ = 0;
    if (loopImageMutex_) {
        std::lock_guard handler(*loopImageMutex_);
    }
    std::lock_guard sources(loopImageSourceLock_);
    loopImagePalette_.release();
    for (auto& source : loopImageSources_) source.release();
    appendOmittedFreeSetErrors(context);
    return result;
}

void LoopbackArea::appendOmittedFreeSetErrors(TestContext& context) {
    if (uint32_t omitted = freeSetErrorLines_.takeOmitted())
        context.appendLog("走査データセットエラー 以降の " + std::to_string(omitted) +
                          " 件は省略しました。\r\n");
}

void LoopbackArea::OnLoopImage(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t* image) {
    LoopImageDialog& window = loopImageDialog_;
    // A handler routed just before the window closed finds it gone and leaves it alone.
    if (!window.windowOpen()) return;
    context_.imageFlow().note();

    if (context_.board().BoardRequestImage(context_.boardHandle(), 0, 0) != 0) {
        context_.replaceLog("画像データ取得要求が失敗しました。");
        return;
    }
    if (!loopImagePalette_ || !image) return;

    uint8_t pixels[kLoopImageBytes] = {};
    const uint32_t rows = std::min(kRows, loopImageRows_);
    const uint32_t rowBytes = std::min(kRowBytes, loopImageRowBytes_);
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(pixels + r * kRowBytes, image + r * kLinePitch, rowBytes);
    ui::Surface picture = loopPicture(pixels, loopImagePalette_.data());

    const LoopStreamParams& p = loopStreamParams_;
    const uint8_t bank = window.displayBank;
    std::optional<uint32_t> count;
    if (bank < 7) {
        if (window.bankImages[bank])
            std::memcpy(window.bankImages[bank].data(), pixels, kLoopImageBytes);
        count = window.displayRepeat;
    }

    if (window.displayRepeat < p.bankLoop) {
        ++window.displayRepeat;
    } else {
        window.displayRepeat = 1;
        ++window.displayBank;
    }
    if (window.displayBank == p.endBank)
        window.displayBank = static_cast<uint8_t>(p.ringDepth == 7 ? 0 : p.startBank);
    ++window.displayTotal;
    // A bank without a picture (above 6) gets nothing drawn and no count; the total counts it.
    window.postImage(bank, bank < 7 ? std::move(picture) : ui::Surface(), count,
                     window.displayTotal);

    if (window.displayTotal >= p.totalImages) {
        context_.notifyResult() = 0;
        if (context_.testDoneEvent()) context_.testDoneEvent()->set();
    }
}

void LoopbackArea::OnScanDataFree(uint32_t bank) {
    // The library has seven scan banks; a number beyond them names no data to refill.
    if (bank >= 7) return;
    if (loopCompareActive_ != 0) {
        int32_t rc = context_.board().BoardSetScanData(context_.boardHandle(), bank,
                                                       loopCompareParams_.hdDmaSize);
        if (rc != 0 && rc != BOARD_ERROR_SCAN_DATA_QUEUED && freeSetErrorLines_.take())
            context_.appendLog(format("走査データセットエラー(BankID = %u)\r\n", bank));
        return;
    }
    if (loopImageActive_ == 0) return;
    uint32_t count = ++freeSetCount_[bank];
    loopImageDialog_.postFreeCount(bank, count);
    uint32_t k = imageRotationIndex_[bank];
    imageRotationIndex_[bank] = static_cast<uint8_t>(k + 1 > 6 ? 0 : k + 1);
    {
        std::lock_guard sources(loopImageSourceLock_);
        placeImage(bank, loopImageSources_[LoopImageRotation(bank, k)].data());
    }
    int32_t rc = context_.board().BoardSetScanData(context_.boardHandle(), bank,
                                                   loopStreamParams_.hdDmaSize);
    if (rc != 0 && rc != BOARD_ERROR_SCAN_DATA_QUEUED && freeSetErrorLines_.take())
        context_.appendLog(format("走査データセットエラー(BankID = %u)\r\n", bank));
}
