#pragma once
// The in-board streaming engine of the simulated board: stream buffers, the per-bank scan
// data queue and the in-board loop started by DSP command 3.
//
// Scan data queue. Each scan bank holds at most two scan data sets: the one the loop
// streams ("current") and one queued behind it. BoardSetScanData takes a snapshot of the
// bank's data as it stands at the call; it fills the current slot when the bank has none,
// else the queued slot, and is refused with 0x72 when both are taken (the data is then not
// taken). BoardSetStreamBuffer and BoardReleaseScanData end a running loop and empty
// every bank.
//
// The loop. Command 3 reads its operands from the mailbox (DSP_LOOP_BANK, _RING_DEPTH,
// _BANK_LOOP, _BANK_RING, _LINES, _WAIT), the image geometry from the DIO L-UDTCSR transfer
// register 0x114 (lines in the upper half, pixels in the lower), the L-D DMA window from
// registers 0x50 (offset) and 0x54 (size) and the sample width from BoardPrepareScan's third
// mode word. For each of BANK_RING turns, for each of the RING_DEPTH banks from DSP_LOOP_BANK
// (modulo 7), it streams the L-D DMA window of the bank's current set BANK_LOOP times; after
// a bank's part of a turn the queued set (if any) becomes current and the bank gets a free
// notification. The stream is cut into images of lines x pixels x width bytes; each line is
// placed at a pitch of 8192 bytes (lines longer than that at the next multiple of 8192) in
// one of two 32 MiB capture buffers used in turn, and each image is delivered with one
// image notification (a1 = image number in the loop from 1, a2 = lines, a3 = pixels,
// a4 = sample width).
//
// Pacing: the DSP waits DSP_LOOP_WAIT CLKOUT cycles of 40 ns after each of its DSP_LOOP_LINES
// lines, so an image is due every LINES x WAIT x 40 ns (12 ms with the image display test's
// defaults, 65.5 ms with the data compare test's).
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/sim_component.h"

inline constexpr uint32_t kSimCaptureBytes = 0x2000000;
inline constexpr uint32_t kSimLinePitch = 8192;
inline constexpr uint32_t kSimClkoutNanoseconds = 40;

class SimStreaming : public SimComponent {
  public:
    explicit SimStreaming(SimBoard& board);
    ~SimStreaming() override;

    void configure(platform::IniFile& scenario) override;
    void onOpen() override;
    void onClose() override;
    void onReset() override;
    void stopScan(uint32_t mode) override;

    int32_t setStreamBuffer(uint32_t scanBank, uint32_t bankLoop, uint32_t bankRing,
                            uint32_t ringDepth);
    // Called after the scan data was copied into frame memory: 0, or 0x72 for a set the
    // queue cannot take.
    int32_t scanDataSet(uint32_t scanBank, uint32_t byteCount);
    void releaseScanData();

    // For tests and the operator's log of the simulator.
    uint32_t queuedSets(uint32_t scanBank) const;
    bool loopRunning() const;
    uint64_t imagesProduced() const;
    // Bytes of the snapshot buffers kept for reuse, held by a set or free.
    uint64_t keptSetBytes() const;

  private:
    struct ScanSet {
        std::shared_ptr<uint8_t[]> data;
        uint32_t size = 0;
    };
    struct BankQueue {
        ScanSet current, queued;
        bool hasCurrent = false, hasQueued = false;
    };
    // A snapshot's buffer, kept for the next snapshot once no bank or loop holds it (the
    // kept list's reference is then the only one).
    struct KeptSetBuffer {
        std::shared_ptr<uint8_t[]> data;
        uint32_t capacity = 0;
    };
    struct Plan {
        uint32_t startBank = 0, ringDepth = 0, bankLoop = 0, bankRing = 0;
        uint32_t lines = 0, pixels = 0, width = 0, lineBytes = 0, pitch = 0;
        uint32_t windowOffset = 0, windowSize = 0;
        double imagePeriodNs = 0;
    };

    void startLoop();
    // Ends the loop: the stop is seen before the next notification. Joins the thread unless
    // called on it (a hook that stops the scan), in which case a later call joins it.
    void stopLoop(bool join);
    void runLoop(Plan plan);
    void clearQueues();
    // A buffer of at least size bytes for a snapshot, or null (lock held).
    std::shared_ptr<uint8_t[]> setBuffer(uint32_t size);
    // Waits until the due time; false when the loop was stopped meanwhile.
    bool waitUntil(std::chrono::steady_clock::time_point due);
    bool stopping();

    mutable std::mutex lock_;
    std::mutex threadLock_;  // guards loop_; never taken by the loop thread
    std::condition_variable wake_;
    bool stop_ = false;
    bool running_ = false;
    std::thread loop_;
    std::array<BankQueue, 7> banks_;
    // The snapshots' buffers, reused while the board is open: a test that sets 8 MB banks in
    // every pass touches their pages once instead of in every pass. There are never more
    // than the sets held at once, none larger than the largest set asked for.
    std::vector<KeptSetBuffer> keptSets_;
    std::array<uint8_t*, 2> capture_{};
    uint32_t captureDirty_ = 0;    // bytes of the capture buffers an earlier loop may have written
    uint64_t imagesProduced_ = 0;  // since the board was opened
    // [corrupt] image = N:BYTEOFFSET:WORD: words written into the N-th image before delivery.
    std::multimap<uint64_t, std::pair<uint32_t, uint32_t>> corruptions_;
    // [board] loopStuckBit = BIT:0|1: a data bit of the loop's 32-bit words at a fixed level.
    uint32_t stuckMask_ = 0, stuckLevel_ = 0;
};
