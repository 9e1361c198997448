/*
 * Paints numbered test pattern frames and hands them to the board at video rate while acquisition
 * is on. A register write starts or stops one worker thread; on each tick the worker checks for a
 * pending request, takes the next number, renders into a buffer it reuses and delivers it.
 * threadLock_ guards the thread object and is taken before lock_, which guards the stop flag and
 * the frame counter. The picture depends on the frame number alone.
 */
#include "sim/sim_ntsc.h"

#include <chrono>
#include <cstring>

#include "platform/crash_guard.h"
#include "sim/sim_board.h"

namespace {

constexpr uint32_t kImageModeRegister = 0x108;
constexpr uint32_t kAcquisitionOn = 3;
// 29.97 frames per second: 1001/30 ms per frame.
constexpr auto kFramePeriod = std::chrono::microseconds(33367);

constexpr int kBarsHeight = 320;
constexpr int kMarkerWidth = 12;
constexpr int kDigitCell = 10;  // pixels per cell of a 3 x 5 block digit
constexpr int kDigits = 6;

// 3 x 5 block digits, one row per entry, bit 2 the left cell.
constexpr uint8_t kDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

struct Bgr {
    uint8_t b, g, r;
};
constexpr Bgr kBars[8] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                          {191, 0, 191},   {0, 0, 191},   {191, 0, 0},   {0, 0, 0}};

// Clips at the right and bottom edges only, so x0 and y0 must not be negative.
void fillRect(std::vector<uint8_t>& frame, int x0, int y0, int w, int h, Bgr c) {
    for (int y = y0; y < y0 + h && y < kSimNtscHeight; ++y) {
        uint8_t* p = frame.data() + (static_cast<std::size_t>(y) * kSimNtscWidth + x0) * 3;
        for (int x = x0; x < x0 + w && x < kSimNtscWidth; ++x, p += 3) {
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
}

}  // namespace

SimNtsc::SimNtsc(SimBoard& board) : SimComponent(board) {}

SimNtsc::~SimNtsc() { stop(); }

void SimNtsc::renderFrame(uint32_t n, std::vector<uint8_t>& frame) {
    frame.assign(kSimNtscFrameBytes, 0);
    const int barWidth = kSimNtscWidth / 8;
    for (int i = 0; i < 8; ++i) fillRect(frame, i * barWidth, 0, barWidth, kBarsHeight, kBars[i]);
    // The modulus of 628 keeps the whole marker inside the frame: frame 78 puts it at 624, frame
    // 79 at 632 - 628 = 4.
    const int markerX = static_cast<int>((n * 8) % (kSimNtscWidth - kMarkerWidth));
    fillRect(frame, markerX, 0, kMarkerWidth, kBarsHeight, {255, 255, 255});
    // The frame number, centred in the lower third.
    const int digitWidth = 4 * kDigitCell;
    // A digit takes four cells, the fourth a gap, so the row is 240 pixels wide and starts at x
    // 200; top comes to 320 + (160 - 50) / 2 = 375.
    const int left = (kSimNtscWidth - kDigits * digitWidth) / 2;
    const int top = kBarsHeight + (kSimNtscHeight - kBarsHeight - 5 * kDigitCell) / 2;
    uint32_t value = n;
    // Filled from the right: short numbers get leading zeros, and frame 1234567 shows as 234567.
    for (int d = kDigits - 1; d >= 0; --d, value /= 10) {
        const uint8_t* rows = kDigitRows[value % 10];
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (rows[row] & (4 >> col))
                    fillRect(frame, left + d * digitWidth + col * kDigitCell,
                             top + row * kDigitCell, kDigitCell, kDigitCell, {255, 255, 255});
    }
}

bool SimNtsc::writeRegister(uint32_t offset, uint32_t value) {
    if (offset != kImageModeRegister) return false;
    if (value == kAcquisitionOn)
        start();
    else
        stop();
    return true;
}

void SimNtsc::start() {
    std::lock_guard threadGuard(threadLock_);
    if (thread_.joinable()) return;  // already acquiring
    {
        std::lock_guard guard(lock_);
        // Still true from the last stop; left set, the new thread would end at its first wait.
        stop_ = false;
    }
    thread_ = std::thread([this] {
        platform::guardThread();
        std::vector<uint8_t> frame;
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            // Counted from the previous deadline, not from now, so rendering and delivery time do
            // not add up to a slower frame rate.
            next += kFramePeriod;
            {
                std::unique_lock guard(lock_);
                if (wake_.wait_until(guard, next, [this] { return stop_; })) return;
            }
            // Requests are answered in order; frames nobody asked for are not made at all.
            if (board_.pendingImageRequests() == 0) continue;
            uint32_t n;
            {
                std::lock_guard guard(lock_);
                // Advances only for frames that are made, and start() does not reset it, so
                // numbering continues across a stop.
                n = frameNumber_++;
            }
            renderFrame(n, frame);
            board_.deliverImage(n, kSimNtscWidth, kSimNtscHeight, 24, frame.data());
        }
    });
}

void SimNtsc::stop() {
    std::lock_guard threadGuard(threadLock_);
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    // Not joinable when acquisition was never started or has already been stopped, so repeated
    // stops do nothing more.
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();  // switched off from inside its own hook
    else
        thread_.join();
}
