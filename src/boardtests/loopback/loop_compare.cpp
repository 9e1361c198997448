// Catalogue entry 3: the in-board loopback data compare test and its image handler.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "boardlib/result_codes.h"
#include "boardtests/loopback/internal_loop.h"
#include "boardtests/loopback/loop_compare_scan.h"
#include "boardtests/loopback/loopback_area.h"
#include "boardtests/loopback/loopback_tests.h"
#include "boardtests/mailbox.h"
#include "boardtests/memory/frame_memory.h"
#include "boardtests/notification_wait.h"
#include "boardtests/test_context.h"
#include "diagnosis/diagnosis.h"
#include "platform/timing.h"

namespace {

constexpr uint32_t kImageBytes = 0x2000000;
// 0x800000 words; an image is judged over this whole size, even when the scan fills just part of
// it.
constexpr uint32_t kImageWords = kImageBytes / 4;
constexpr uint32_t kScanAreaBytes = 0x800000;
constexpr uint32_t kLinePitch = 8192;

std::string timeLine(const char* text) {
    return platform::formatLocalTime() + " <-- " + text + "\r\n";
}

// Unused trailing arguments are ignored by snprintf, so one helper serves patterns with one to
// three values. A line longer than 159 bytes is cut off.
std::string format(const char* pattern, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    char line[160];
    std::snprintf(line, sizeof line, pattern, a, b, c);
    return line;
}

// Unit 0 is 1 byte and unit 2 is 4 bytes; any other value counts as 2 bytes.
uint32_t sampleBytesOf(int32_t bitUnit) { return bitUnit == 0 ? 1 : bitUnit == 2 ? 4 : 2; }

// Adds one tally for the image, even when it has no mismatch, and records each differing word in
// it. The caller holds the diagnosis lock. `logged` says whether this image's first mismatch was
// also written to the log.
void diagnoseLoopImage(diagnosis::TestDiagnosis& d, const uint8_t* image, uint32_t availableBytes,
                       uint32_t index, const std::string& pass, bool logged) {
    d.compareAreaBytes = kImageBytes;
    diagnosis::DataCompareTally& tally = d.compares.emplace_back();
    tally.area = pass + " image " + std::to_string(index);
    tally.areaIndex = index;
    tally.wordBytes = 4;
    tally.comparedWords = kImageWords;
    const uint32_t available = std::min(availableBytes, kImageBytes) / 4;
    // Past the delivered bytes a word reads as 0, the same rule FindLoopCompareMismatch follows,
    // so both agree on what differs.
    auto word = [&](uint32_t k) {
        uint32_t w = 0;
        if (k < available) std::memcpy(&w, image + static_cast<std::size_t>(k) * 4, 4);
        return w;
    };
    // Gives the tally the expected word at a byte address, or false beyond the end of the image,
    // where there is no neighbour to look at.
    auto expectedAt = [](uint32_t at, uint32_t& value) {
        if (at >= kImageBytes) return false;
        value = LoopCompareExpectedWord(at / 4);
        return true;
    };
    uint32_t address = 0, expected = 0, found = 0;
    if (!FindLoopCompareMismatch(image, availableBytes, address, expected, found)) return;
    tally.loggedMismatches = logged ? 1 : 0;
    // Words before the first mismatch are known to be equal, so the walk starts there; address is
    // in bytes, hence the division by 4.
    for (uint32_t k = address / 4; k < kImageWords; ++k) {
        const uint32_t w = word(k), e = LoopCompareExpectedWord(k);
        if (w != e) tally.addWithNeighbours(k * 4, e, w, kImageBytes, expectedAt);
    }
}

}  // namespace

// Finds the lowest mismatch in two stages: the fast scan over the delivered words, then a check of
// the rest against zero. The three outputs are set only when it returns true, and address is a
// byte offset.
bool FindLoopCompareMismatch(const uint8_t* image, uint32_t availableBytes, uint32_t& address,
                             uint32_t& expected, uint32_t& found) {
    const uint32_t available = std::min(availableBytes, kImageBytes) / 4;
    // firstDifference returns its word count when nothing differs, so a smaller k is a real
    // mismatch. For example, k = 5 is reported as address 0x14.
    if (const uint32_t k = loopscan::firstDifference(image, available); k < available) {
        address = k * 4;
        expected = LoopCompareExpectedWord(k);
        std::memcpy(&found, image + static_cast<std::size_t>(k) * 4, 4);
        return true;
    }
    // Words the image does not hold read as the cleared image memory.
    for (uint32_t k = available; k < kImageWords; ++k) {
        uint32_t e = LoopCompareExpectedWord(k);
        if (e != 0) {
            address = k * 4;
            expected = e;
            found = 0;
            return true;
        }
    }
    return false;
}

// Called once per image. The first call just keeps the pointer, so that image has to stay readable
// until the second arrives; the second call compares both, stores the verdict and wakes the test.
void LoopbackArea::OnLoopCompareImage(uint32_t, uint32_t, uint32_t, uint32_t,
                                      const uint8_t* image) {
    // The handler is built for the two images of a pass; a further one (possible with other
    // ring values) must not compare or clear images the pass has finished with.
    if (compareImagesSeen_.load() >= 2) return;
    if (compareImageCount_.load() == 0) {
        context_.appendLog(timeLine("画像データ１枚目(Bank0)通知"));
        compareImages_[0] = image;
        compareImagesSeen_ = 1;
        compareImageCount_ = 1;
        return;
    }
    context_.appendLog(timeLine("画像データ２枚目(Bank1)通知"));
    compareImages_[1] = image;
    // Set before the long compare, so that a further image arriving meanwhile is turned away at
    // the top.
    compareImagesSeen_ = 2;

    const uint32_t available = std::min(compareImageBytes_, kImageBytes);
    // Stops at the first bad image: if image 0 differs, image 1 gets no log line of its own, but
    // its words still reach the diagnosis.
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t address = 0, expected = 0, found = 0;
        if (FindLoopCompareMismatch(compareImages_[i], available, address, expected, found)) {
            context_.appendLog(format("画像データ(Bank%u) コンペアエラー\r\n", i));
            context_.appendLog(
                format("アドレス=%08xH、正解=%08xH、データ=%08xH\r\n", address, expected, found));
            // Both images of the pass are in hand: their every word goes into the diagnosis.
            std::unique_lock kept(context_.diagnosisLock());
            for (uint32_t k = 0; k < 2; ++k)
                diagnoseLoopImage(context_.testDiagnosis(), compareImages_[k], available, k,
                                  compareImagePass_, k == i);
            kept.unlock();
            // The result is stored before the event is set, because the test reads it as soon as
            // it wakes. The images are left uncleared on this path.
            context_.notifyResult() = RESULT_DATA_MISMATCH;
            if (context_.testDoneEvent()) context_.testDoneEvent()->set();
            return;
        }
        context_.appendLog(format("画像データ(Bank%u) コンペア正常\r\n", i));
    }
    // The images live in the library's capture memory, which it hands over for the host to
    // clear; only what the pass delivered is written.
    for (const uint8_t* img : compareImages_) std::memset(const_cast<uint8_t*>(img), 0, available);
    // Comes after the clearing: once woken, the test may start the next pass, whose images must
    // not be wiped by this one.
    context_.notifyResult() = 0;
    if (context_.testDoneEvent()) context_.testDoneEvent()->set();
}

int32_t LoopCompareTest(TestContext& context, LoopbackArea& area) {
    return area.runLoopCompareTest(context);
}

// Resets the counters left by the previous pass and raises loopCompareActive_ last, when the size,
// name and counters already belong to the new pass.
void LoopbackArea::routeComparePass(uint32_t imageBytes, std::string pass) {
    compareImageBytes_ = imageBytes;
    compareImagePass_ = std::move(pass);
    compareImagesSeen_ = 0;
    compareImageCount_ = 0;
    loopCompareActive_ = 1;
}

// Runs one pass per bank pair: fills both scan banks with a pattern, queues them, starts the loop
// and waits for the image handler's verdict. The first failure ends the test, so later pairs are
// not run.
int32_t LoopbackArea::runLoopCompareTest(TestContext& context) {
    if (!context.testDoneEvent() || !context.cancelEvent()) {
        context.appendLog("内部エラーが発生しました。\r\n");
        return RESULT_EVENT_MISSING;
    }
    // Works on a copy, so a change to the parameters during the run does not reach it.
    const LoopCompareParams p = loopCompareParams_;
    freeSetErrorLines_.reset();
    const uint32_t sampleBytes = sampleBytesOf(p.bitUnit);
    BoardLibrary& board = context.board();
    const BoardHandle h = context.boardHandle();

    // All banks means seven passes, starting at banks 0 to 6; otherwise a single pass starts at
    // startBank.
    const uint32_t passes = p.allBanks == 1 ? 7 : 1;
    const uint32_t first = p.allBanks == 1 ? 0 : static_cast<uint32_t>(p.startBank);
    // What one image of this geometry occupies at the library's line pitch of 8192 bytes.
    const uint64_t lineBytes = static_cast<uint64_t>(p.pixelsMac) * sampleBytes;
    // Rounds a line up to whole pitches: 4096 pixels of 2 bytes fit one pitch of 8192, while 5000
    // pixels make 10000 bytes and take 16384.
    const uint64_t pitch = lineBytes <= kLinePitch
                               ? kLinePitch
                               : (lineBytes + kLinePitch - 1) / kLinePitch * kLinePitch;
    // The cap is applied in 64 bits, before narrowing: 16384 bytes by 3000 lines is 49152000 and
    // becomes 33554432.
    const uint32_t imageExtent =
        static_cast<uint32_t>(std::min<uint64_t>(pitch * p.linesMac, kImageBytes));
    // A bank's pattern stays inside its 8 MB scan data area, whatever hdDmaSize says.
    const uint32_t patternWords = std::min(p.hdDmaSize, kScanAreaBytes) / 4;

    for (uint32_t pass = 0; pass < passes; ++pass) {
        const uint32_t b = first + pass;
        // The partner is the next bank, and bank 6 wraps round to 0.
        const uint32_t n = b == 6 ? 0 : b + 1;
        context.appendLog(format("●走査バンク %u,%u実行\r\n", b, n));

        context.appendLog(timeLine("画像メモリ(SDRAM)クリア開始"));
        // Both image banks are cleared on each pass, so that data left from an earlier one cannot
        // pass for a good image.
        ClearFrameMemoryBank(board, h, 0, kImageBytes);
        ClearFrameMemoryBank(board, h, 1, kImageBytes);
        context.appendLog(timeLine("画像メモリ(SDRAM)クリア終了"));

        int32_t rc = board.BoardSetStreamBuffer(h, b, p.bankLoop, p.bankRing, p.ringDepth);
        if (rc != 0) {
            context.appendLog("Stream Buffer情報セットエラー\r\n");
            return rc;
        }

        // A bank number out of range gives null here, and the pattern is then not written.
        uint8_t* areaB =
            b < kScanBankCount ? context.scanBankHostAddress(static_cast<int>(b)) : nullptr;
        uint8_t* areaN =
            b < kScanBankCount ? context.scanBankHostAddress(static_cast<int>(n)) : nullptr;
        if (areaB && areaN) {
            for (uint32_t k = 0; k < patternWords; ++k) {
                // The top bit tells the two banks apart: word 5 is 0x00000005 in the first and
                // 0x80000005 in its partner.
                uint32_t wb = k, wn = 0x80000000u + k;
                std::memcpy(areaB + static_cast<std::size_t>(k) * 4, &wb, 4);
                std::memcpy(areaN + static_cast<std::size_t>(k) * 4, &wn, 4);
            }
        }

        for (uint32_t bank : {b, n}) {
            rc = board.BoardSetScanData(h, bank, p.hdDmaSize);
            if (rc != 0) {
                context.appendLog(format("走査データセットエラー(BankNo = %u)\r\n", bank));
                return rc;
            }
        }
        // Each bank is handed over a second time to queue it behind the first round. Here
        // BOARD_ERROR_SCAN_DATA_QUEUED is an accepted answer, whereas in the first round it ends
        // the test.
        for (uint32_t bank : {b, n}) {
            rc = board.BoardSetScanData(h, bank, p.hdDmaSize);
            if (rc != 0 && rc != BOARD_ERROR_SCAN_DATA_QUEUED) {
                context.appendLog(format("走査データQUINGエラー(BankNo=%u)\r\n", bank));
                return rc;
            }
        }

        InternalLoopSetup setup = loopSetupFrom(p, sampleBytes, b);
        setup.waitCount = p.waitCount;
        setup.ldDmaOffset = p.ldDmaOffset;
        setup.ldDmaSize = p.ldDmaSize;
        // The pass's state and its route are ready before the loop command: the images may
        // arrive before that command returns.
        auto routeImages = [&] {
            routeComparePass(imageExtent, "pass " + std::to_string(b) + "," + std::to_string(n));
        };
        // The log line goes out before the scan is prepared; the routing waits until just before
        // the loop command.
        rc = StartInternalLoop(
            context, *this, setup, [&] { context.appendLog(timeLine("スキャン起動")); },
            routeImages);
        if (rc != 0) {
            // A verdict the board gave inside the failed command must not end the next wait.
            loopCompareActive_ = 0;
            if (context.testDoneEvent()) context.testDoneEvent()->reset();
            return rc;
        }
        WaitForNotification(context, loopCompareTimeoutMs_, "画像データを待っています");
        context.appendLog("\r\n");
        // Routing ends with the wait, before the verdict is read and the next pass is set up.
        loopCompareActive_ = 0;
        appendOmittedFreeSetErrors(context);
        if (context.notifyResult() != 0) return context.notifyResult();
        // Both images compared equal; a differing one has its counts from the diagnosis.
        for (uint32_t k = 0; k < 2; ++k)
            context.measure(
                judgedValue(measurementArea(compareImagePass_ + " image " + std::to_string(k)) +
                                ".differingWords",
                            0, "words", std::nullopt, 0.0));
    }
    return context.notifyResult();
}
