#pragma once
// The DSP test program's signal commands and the test jig: D/A and A/D converters,
// counters, power synchronisation, the sync port with its DIP switch and SYNC OUT LED,
// and the blanking outputs.
//
// The jig model:
// - D/AC1 and D/AC2 are 16-bit offset-binary converters (0x8000 is zero volts) fed with the
//   low half of the written word; the connector loopback brings them back into A/D1 and
//   A/D2, 8-bit converters that read (code - 0x8000) * 5 / 1024, 0 below zero volts. The
//   A/D check (command 12) reads A/D1, so it sees what D/AC1 drives.
// - Counters 1 and 2 are 11-bit counters that run from the board's open: counter 1 at
//   1 kHz, counter 2 at 100 Hz; command 19 restarts both from 0.
// - The power synchronisation signal is a 50 Hz square wave (bit 0 of command 5's result).
// - Sync port 0x7FE5: reading gives bit 7 set while the DIP switch is OFF; writing sets the
//   SYNC OUT LED from bit 6 (0x40 on, 0 off).
// - The blanking outputs FO and FL0 hold the last written words.
// A reset or a close returns the outputs (D/A, blanking, LED) to 0 as the board's own reset
// does; the DIP switch, the mains and fixed scenario values belong to the jig and stay.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "sim/sim_component.h"

class SimSignals : public SimComponent {
  public:
    explicit SimSignals(SimBoard& board);

    // [board] dipSwitch = on|off, powerSync = on|off|toggle, adValue, counter1, counter2.
    void configure(platform::IniFile& scenario) override;
    void onOpen() override;
    void onClose() override;
    void onReset() override;

    struct JigState {
        bool syncOutLed = false;
        uint32_t dac1 = 0, dac2 = 0;
        uint32_t fo = 0, fl0 = 0;
        bool dipSwitchOn = true;
    };
    // Any thread.
    JigState jigState() const;
    // A one-line status of the jig for the simulator panel (any thread).
    std::string jigSummary() const;

    // The connector loopback: what an A/D converter reads for a D/A converter's word.
    static uint32_t loopbackAdValue(uint32_t dacWord);

  private:
    using Clock = std::chrono::steady_clock;

    // Command handlers; they run on the thread that wrote the command word.
    void portWrite();
    void portRead();
    void powerSync();
    void adRead();
    void counterSetup();
    void counterRead(int counter);
    void clearOutputs();

    enum class PowerSync { On, Off, Toggle };

    mutable std::mutex lock_;
    JigState jig_;
    PowerSync powerSync_ = PowerSync::Toggle;
    std::optional<uint32_t> fixedAdValue_;
    std::optional<uint32_t> fixedCounter_[2];
    Clock::time_point counterStart_ = Clock::now();
};
