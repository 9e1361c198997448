#include "sim/sim_streaming.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "boardlib/board_library.h"
#include "boardlib/dsp_mailbox.h"
#include "platform/crash_guard.h"
#include "platform/ini_file.h"
#include "sim/scenario_values.h"
#include "sim/sim_board.h"
#include "sim/sim_dsp.h"
#include "sim/sim_frame_memory.h"

namespace {
constexpr uint32_t kRegTransferDio = 0x114;  // DIO L-UDTCSR: lines << 16 | pixels
constexpr uint32_t kRegLdDmaOffset = 0x50;   // MAC L-DDOASR
constexpr uint32_t kRegLdDmaSize = 0x54;     // MAC L-DDTCSR
constexpr uint32_t kScanBankBytes = 0x800000;
constexpr uint32_t kBanks = 7;
}  // namespace

SimStreaming::SimStreaming(SimBoard& board) : SimComponent(board) {
    board_.dsp().onCommand(DSP_CMD_INTERNAL_LOOP, [this](uint32_t) { startLoop(); });
}

SimStreaming::~SimStreaming() {
    stopLoop(true);
    for (auto*& c : capture_) {
        std::free(c);
        c = nullptr;
    }
}

void SimStreaming::configure(platform::IniFile& scenario) {
    if (auto* stuck = scenario.take("board", "loopStuckBit")) {
        const auto& value = stuck->value;
        auto colon = value.find(':');
        const uint32_t bit = platform::parseStrictUint(value.substr(0, colon)).value_or(32);
        const uint32_t level = colon == std::string::npos
                                   ? 2
                                   : platform::parseStrictUint(value.substr(colon + 1)).value_or(2);
        if (bit > 31 || level > 1) {
            scenario.fail(stuck->line,
                          "loopStuckBit needs BIT:LEVEL with a bit 0-31 and a level 0 or 1");
            return;
        }
        stuckMask_ = 1u << bit;
        stuckLevel_ = level ? stuckMask_ : 0;
    }
    auto* e = scenario.take("corrupt", "image");
    if (!e) return;
    for (const auto& item : parseScenarioTriples(e->value)) {
        const auto& [text, n, offset, word] = item;
        if (!n || *n == 0 || !offset || *offset % 4 != 0 || *offset > kSimCaptureBytes - 4 ||
            !word) {
            scenario.fail(
                e->line,
                "image item \"" + text +
                    "\" needs N:BYTEOFFSET:WORD with an image number from 1, a byte offset that "
                    "is a multiple of 4 below 0x2000000 and a 32-bit word");
            return;
        }
        corruptions_.insert({*n, {*offset, *word}});
    }
}

void SimStreaming::onOpen() {
    stopLoop(true);
    std::lock_guard guard(lock_);
    clearQueues();
    imagesProduced_ = 0;
}

void SimStreaming::onClose() {
    stopLoop(true);
    std::lock_guard guard(lock_);
    clearQueues();
    keptSets_.clear();
    for (auto*& c : capture_) {
        std::free(c);
        c = nullptr;
    }
    captureDirty_ = 0;
}

void SimStreaming::onReset() {
    stopLoop(true);
    std::lock_guard guard(lock_);
    clearQueues();
}

void SimStreaming::stopScan(uint32_t mode) {
    // BoardStopScan may come from the window thread while a handler of ours waits for it,
    // so it only tells the loop to end; the thread is joined by the next start, stream
    // buffer setting, reset or close.
    if (mode == 1) stopLoop(false);
}

int32_t SimStreaming::setStreamBuffer(uint32_t, uint32_t, uint32_t, uint32_t) {
    // A new stream configuration ends the previous loop and discards its scan data, so a
    // set left over from an earlier run never streams into the next one.
    stopLoop(true);
    std::lock_guard guard(lock_);
    clearQueues();
    return 0;
}

int32_t SimStreaming::scanDataSet(uint32_t scanBank, uint32_t byteCount) {
    if (scanBank >= kBanks) return SIM_ERROR_BAD_ARGUMENT;
    {
        std::lock_guard guard(lock_);
        const BankQueue& q = banks_[scanBank];
        if (q.hasCurrent && q.hasQueued) return BOARD_ERROR_SCAN_DATA_QUEUED;
    }
    // The snapshot is taken from the frame memory scan bank the library just wrote.
    ScanSet set;
    set.size = std::min(byteCount, kScanBankBytes);
    {
        std::lock_guard guard(lock_);
        set.data = setBuffer(set.size);
    }
    if (!set.data) return SIM_ERROR_NOT_READY;
    if (set.size > 0) {
        int32_t rc = board_.frameMemory().read(SimBoard::scanBankFrameBank(scanBank),
                                               SimBoard::scanBankFrameOffset(scanBank), set.size,
                                               set.data.get());
        if (rc != 0) return rc;
    }
    std::lock_guard guard(lock_);
    BankQueue& q = banks_[scanBank];
    if (!q.hasCurrent) {
        q.current = std::move(set);
        q.hasCurrent = true;
    } else if (!q.hasQueued) {
        q.queued = std::move(set);
        q.hasQueued = true;
    } else {
        return BOARD_ERROR_SCAN_DATA_QUEUED;
    }
    return 0;
}

void SimStreaming::releaseScanData() {
    stopLoop(true);
    std::lock_guard guard(lock_);
    clearQueues();
}

uint32_t SimStreaming::queuedSets(uint32_t scanBank) const {
    std::lock_guard guard(lock_);
    if (scanBank >= kBanks) return 0;
    return (banks_[scanBank].hasCurrent ? 1u : 0u) + (banks_[scanBank].hasQueued ? 1u : 0u);
}

bool SimStreaming::loopRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

uint64_t SimStreaming::imagesProduced() const {
    std::lock_guard guard(lock_);
    return imagesProduced_;
}

uint64_t SimStreaming::keptSetBytes() const {
    std::lock_guard guard(lock_);
    uint64_t bytes = 0;
    for (const auto& kept : keptSets_) bytes += kept.capacity;
    return bytes;
}

void SimStreaming::clearQueues() {
    for (auto& q : banks_) q = BankQueue{};
}

std::shared_ptr<uint8_t[]> SimStreaming::setBuffer(uint32_t size) {
    // Copies of a kept buffer are only made from banks_ under the lock, so a count of 1 here
    // stays 1 until the buffer is handed out.
    auto smaller = keptSets_.end();
    for (auto it = keptSets_.begin(); it != keptSets_.end(); ++it) {
        if (it->data.use_count() != 1) continue;
        if (it->capacity >= size) return it->data;
        smaller = it;
    }
    // A free buffer too small for this set makes room for the larger one.
    if (smaller != keptSets_.end()) keptSets_.erase(smaller);
    const uint32_t capacity = std::max<uint32_t>(size, 1);
    std::shared_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[capacity]);
    if (data) keptSets_.push_back({data, capacity});
    return data;
}

void SimStreaming::stopLoop(bool join) {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (!join) return;
    std::lock_guard threads(threadLock_);
    if (loop_.joinable() && loop_.get_id() != std::this_thread::get_id()) loop_.join();
}

bool SimStreaming::stopping() {
    std::lock_guard guard(lock_);
    return stop_;
}

bool SimStreaming::waitUntil(std::chrono::steady_clock::time_point due) {
    std::unique_lock guard(lock_);
    wake_.wait_until(guard, due, [this] { return stop_; });
    return !stop_;
}

void SimStreaming::startLoop() {
    // Runs on the thread that wrote the command word (the host's); the loop gets its own.
    stopLoop(true);
    SimDsp& dsp = board_.dsp();
    Plan plan;
    plan.startBank = dsp.word(DSP_LOOP_BANK);
    // The DSP runs the body of its bank and repeat loops before it tests their counts, so a
    // count of 0 streams as 1.
    plan.ringDepth = std::max<uint32_t>(dsp.word(DSP_LOOP_RING_DEPTH), 1);
    plan.bankLoop = std::max<uint32_t>(dsp.word(DSP_LOOP_BANK_LOOP), 1);
    plan.bankRing = dsp.word(DSP_LOOP_BANK_RING);
    uint32_t transfer = board_.registerValue(kRegTransferDio);
    uint32_t width = board_.preparedScanModes()[2];
    plan.lines = transfer >> 16;
    plan.pixels = transfer & 0xFFFF;
    plan.width = width;
    plan.lineBytes = plan.pixels * width;
    plan.pitch = plan.lineBytes <= kSimLinePitch
                     ? kSimLinePitch
                     : (plan.lineBytes + kSimLinePitch - 1) / kSimLinePitch * kSimLinePitch;
    plan.windowOffset = std::min(board_.registerValue(kRegLdDmaOffset), kScanBankBytes);
    plan.windowSize =
        std::min(board_.registerValue(kRegLdDmaSize), kScanBankBytes - plan.windowOffset);
    plan.imagePeriodNs = static_cast<double>(dsp.word(DSP_LOOP_LINES)) * dsp.word(DSP_LOOP_WAIT) *
                         kSimClkoutNanoseconds;
    // A loop the board cannot carry out does not start: no image ever comes.
    if (plan.startBank >= kBanks || width == 0 || width > 4 || plan.lines == 0 ||
        plan.lineBytes == 0 || static_cast<uint64_t>(plan.lines) * plan.pitch > kSimCaptureBytes)
        return;
    {
        std::lock_guard guard(lock_);
        for (auto*& c : capture_) {
            // calloc maps pages lazily: a small image costs only the pages it touches.
            if (!c) c = static_cast<uint8_t*>(std::calloc(kSimCaptureBytes, 1));
            if (!c) return;
        }
        // Lines of an earlier loop must not show through the gaps or past the end of this
        // loop's images.
        if (captureDirty_ > 0) {
            for (auto* c : capture_) std::memset(c, 0, captureDirty_);
        }
        captureDirty_ = plan.lines * plan.pitch;
        stop_ = false;
        running_ = true;
    }
    std::lock_guard threads(threadLock_);
    loop_ = std::thread([this, plan] {
        platform::guardThread();
        runLoop(plan);
    });
}

void SimStreaming::runLoop(Plan plan) {
    const uint64_t imageBytes = static_cast<uint64_t>(plan.lines) * plan.lineBytes;
    const bool contiguous = plan.pitch == plan.lineBytes;
    const auto start = std::chrono::steady_clock::now();
    uint64_t filled = 0;
    uint32_t imageInLoop = 0;
    int buffer = 0;
    bool alive = true;

    auto deliver = [&]() -> bool {
        uint8_t* image = capture_[buffer];
        uint64_t serial;
        {
            std::lock_guard guard(lock_);
            serial = ++imagesProduced_;
        }
        if (stuckMask_ != 0) {
            // Every 32-bit word of every line, as the loop's data path carries them.
            for (uint32_t line = 0; line < plan.lines; ++line) {
                uint8_t* row = image + static_cast<uint64_t>(line) * plan.pitch;
                for (uint32_t at = 0; at + 4 <= plan.lineBytes; at += 4) {
                    uint32_t w;
                    std::memcpy(&w, row + at, 4);
                    w = (w & ~stuckMask_) | stuckLevel_;
                    std::memcpy(row + at, &w, 4);
                }
            }
        }
        auto range = corruptions_.equal_range(serial);
        for (auto it = range.first; it != range.second; ++it)
            std::memcpy(image + it->second.first, &it->second.second, 4);
        ++imageInLoop;
        auto due = start + std::chrono::nanoseconds(static_cast<int64_t>(
                               std::min(plan.imagePeriodNs * imageInLoop, 3.6e15)));
        if (!waitUntil(due)) return false;
        board_.deliverImage(imageInLoop, plan.lines, plan.pixels, plan.width, image);
        buffer ^= 1;
        return !stopping();
    };

    auto append = [&](const uint8_t* src, uint32_t len) -> bool {
        while (len > 0) {
            uint8_t* image = capture_[buffer];
            uint32_t n;
            if (contiguous) {
                n = static_cast<uint32_t>(std::min<uint64_t>(len, imageBytes - filled));
                std::memcpy(image + filled, src, n);
            } else {
                uint64_t line = filled / plan.lineBytes;
                uint32_t col = static_cast<uint32_t>(filled % plan.lineBytes);
                n = std::min(len, plan.lineBytes - col);
                std::memcpy(image + line * plan.pitch + col, src, n);
            }
            src += n;
            len -= n;
            filled += n;
            if (filled == imageBytes) {
                filled = 0;
                if (!deliver()) return false;
            }
        }
        return true;
    };

    for (uint32_t turn = 0; alive && turn < plan.bankRing; ++turn) {
        uint64_t streamed = 0;
        for (uint32_t i = 0; alive && i < plan.ringDepth; ++i) {
            uint32_t bank = (plan.startBank + i) % kBanks;
            for (uint32_t l = 0; alive && l < plan.bankLoop; ++l) {
                ScanSet set;
                {
                    std::lock_guard guard(lock_);
                    if (stop_) {
                        alive = false;
                        break;
                    }
                    if (banks_[bank].hasCurrent) set = banks_[bank].current;
                }
                if (!set.data || set.size <= plan.windowOffset) continue;
                uint32_t len = std::min(plan.windowSize, set.size - plan.windowOffset);
                streamed += len;
                alive = append(set.data.get() + plan.windowOffset, len);
            }
            if (!alive) break;
            // The bank's set has been consumed: the queued one follows, and the host may set
            // the next. Without a queued set the bank streams its last data again.
            {
                std::lock_guard guard(lock_);
                if (stop_) {
                    alive = false;
                    break;
                }
                BankQueue& q = banks_[bank];
                if (q.hasQueued) {
                    q.current = std::move(q.queued);
                    q.queued = ScanSet{};
                    q.hasQueued = false;
                }
            }
            board_.notifyScanDataFree(bank);
        }
        // A turn without data would only spin through notifications.
        if (streamed == 0) break;
    }
    std::lock_guard guard(lock_);
    running_ = false;
}
