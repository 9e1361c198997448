#pragma once
// DSP command 4: the scan data ramp out of the D/A converters, through the connector
// loopback, into the A/D converters, delivered as one image.
//
// Converter model. Each scan data entry holds one 16-bit word per D/A converter (D/A1
// first). The D/A converters are offset binary: 0x8000 is 0 V and each count above it
// 5 V / 32768, words below 0x8000 give negative voltages. The loopback feeds D/A1 into A/D1
// and D/A2 into A/D2. The A/D converters take 0 V to 7.97 V at 32 counts per volt (8 bits),
// with a small gain and offset error of their own (A/D1 +0.4 % and +0.3 counts, A/D2 -0.3 %
// and +0.6 counts) and a little noise (about half a count, never beyond 1.5), rounded and
// clipped to 0..255. The test's ramp 0x8000 + 64 i so reads back as about 0.3125 i counts:
// 0 at pixel 0 and 160 at pixel 511, inside the default 5 % band at every check point.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "sim/sim_component.h"

class SimExternalLoop : public SimComponent {
  public:
    explicit SimExternalLoop(SimBoard& board);
    ~SimExternalLoop() override;

    void configure(platform::IniFile& scenario) override;
    void onClose() override { stopThread(); }
    void onReset() override { stopThread(); }
    void stopScan(uint32_t mode) override {
        if (mode == 2) stopThread();
    }

    // What the A/D converters return for a D/A word (converter 1 or 2), noise aside.
    static double converterCounts(int converter, uint16_t daWord);

  private:
    void runCommand();
    void stopThread();
    void stopThreadLocked();  // threadLock_ held

    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::mutex threadLock_;  // guards thread_ (start and join)
    std::thread thread_;
    uint64_t runs_ = 0;
    // [corrupt] adSample: (converter, pixel) -> the sample returned there.
    std::map<std::pair<int, int>, uint8_t> corrupt_;
    // [board] adcGain, adcOffset, adcDead: a converter's own fault, per converter 1 and 2.
    double faultGain_[2] = {1.0, 1.0};
    double faultOffset_[2] = {0.0, 0.0};
    bool dead_[2] = {false, false};
    bool configureConverterFaults(platform::IniFile& scenario);
};
