#pragma once
// NTSC acquisition (register 0x108): frames of a moving test pattern answer image requests.
//
// Writing 3 to register 0x108 switches acquisition on; any other value switches it off, as
// do close, reset and every stop of the scan. While on, a thread of ours makes a frame every
// 1/29.97 s and answers one pending BoardRequestImage with it (a frame with no request
// pending is dropped). A frame is 640 x 480 pixels of 3 bytes (blue, green, red), rows top
// down: eight 75 % colour bars (white, yellow, cyan, green, magenta, red, blue, black) over
// the upper two thirds, a white marker bar that moves 8 pixels to the right per frame and
// wraps, and in the black lower third the frame number in six block digits.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/sim_component.h"

inline constexpr int kSimNtscWidth = 640;
inline constexpr int kSimNtscHeight = 480;
inline constexpr uint32_t kSimNtscFrameBytes = kSimNtscWidth * kSimNtscHeight * 3;

class SimNtsc : public SimComponent {
  public:
    explicit SimNtsc(SimBoard& board);
    ~SimNtsc() override;

    bool writeRegister(uint32_t offset, uint32_t value) override;
    void onClose() override { stop(); }
    void onReset() override { stop(); }
    void stopScan(uint32_t) override { stop(); }

    // Frame number n of the test pattern (public for tests of the pattern).
    static void renderFrame(uint32_t n, std::vector<uint8_t>& frame);

  private:
    void start();
    void stop();

    std::mutex threadLock_;  // guards thread_ (start and join)
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    uint32_t frameNumber_ = 0;
};
