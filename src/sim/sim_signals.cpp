/*
 * Answers the signal commands of the simulated DSP. The constructor binds a handler to each
 * command code; a handler takes its operands from mailbox words and either changes the jig state
 * or writes a result word back. Written values stay in `jig_`, where later reads such as the A/D
 * loopback and the status line pick them up. `lock_` guards that state and the counter start time,
 * because other threads may ask for the jig state while commands run. Scenario settings replace
 * computed readings with fixed ones.
 */
#include "sim/sim_signals.h"

#include <cstdio>

#include "boardlib/dsp_mailbox.h"
#include "platform/ini_file.h"
#include "sim/sim_board.h"
#include "sim/sim_dsp.h"

namespace {

// Serves both as the wrap of the running counters and as the upper limit for fixed counter values
// in the scenario.
constexpr uint32_t kCounterMask = 0x7FF;
constexpr uint32_t kDipSwitchOffBit = 0x80;
constexpr uint32_t kSyncOutLedBit = 0x40;
// Counter rates in counts per second.
constexpr int64_t kCounterRate[2] = {1000, 100};
// Half a period of 50 Hz mains.
constexpr auto kMainsHalfPeriod = std::chrono::milliseconds(10);

// Lower-case hex digits with an H suffix and no padding: 0x8000 gives "8000H" and 0 gives "0H".
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%xH", value);
    return text;
}

}  // namespace

SimSignals::SimSignals(SimBoard& board) : SimComponent(board) {
    SimDsp& dsp = board.dsp();
    dsp.onCommand(DSP_CMD_PORT_WRITE, [this](uint32_t) { portWrite(); });
    dsp.onCommand(DSP_CMD_PORT_READ, [this](uint32_t) { portRead(); });
    dsp.onCommand(DSP_CMD_POWER_SYNC, [this](uint32_t) { powerSync(); });
    // The blanking and D/A handlers fetch the mailbox word before taking `lock_`, so the lock
    // covers just the store into `jig_`.
    dsp.onCommand(DSP_CMD_BLANK_FO, [this](uint32_t) {
        uint32_t v = board_.dsp().word(DSP_OUTPUT_DATA);
        std::lock_guard guard(lock_);
        jig_.fo = v;
    });
    dsp.onCommand(DSP_CMD_BLANK_FL0, [this](uint32_t) {
        uint32_t v = board_.dsp().word(DSP_OUTPUT_DATA);
        std::lock_guard guard(lock_);
        jig_.fl0 = v;
    });
    dsp.onCommand(DSP_CMD_AD_READ, [this](uint32_t) { adRead(); });
    dsp.onCommand(DSP_CMD_DAC1_WRITE, [this](uint32_t) {
        uint32_t v = board_.dsp().word(DSP_OUTPUT_DATA);
        std::lock_guard guard(lock_);
        jig_.dac1 = v;
    });
    dsp.onCommand(DSP_CMD_DAC2_WRITE, [this](uint32_t) {
        uint32_t v = board_.dsp().word(DSP_OUTPUT_DATA);
        std::lock_guard guard(lock_);
        jig_.dac2 = v;
    });
    dsp.onCommand(DSP_CMD_COUNTER1_READ, [this](uint32_t) { counterRead(0); });
    dsp.onCommand(DSP_CMD_COUNTER2_READ, [this](uint32_t) { counterRead(1); });
    dsp.onCommand(DSP_CMD_COUNTER_SETUP, [this](uint32_t) { counterSetup(); });
}

// An absent key leaves its default in force. A malformed value is reported with its line, changes
// nothing, and does not keep the later keys from being read.
void SimSignals::configure(platform::IniFile& scenario) {
    if (auto* e = scenario.take("board", "dipSwitch")) {
        if (platform::equalsIgnoreCase(e->value, "on"))
            jig_.dipSwitchOn = true;
        else if (platform::equalsIgnoreCase(e->value, "off"))
            jig_.dipSwitchOn = false;
        else
            scenario.fail(e->line, "dipSwitch takes on or off");
    }
    if (auto* e = scenario.take("board", "powerSync")) {
        if (platform::equalsIgnoreCase(e->value, "on"))
            powerSync_ = PowerSync::On;
        else if (platform::equalsIgnoreCase(e->value, "off"))
            powerSync_ = PowerSync::Off;
        else if (platform::equalsIgnoreCase(e->value, "toggle"))
            powerSync_ = PowerSync::Toggle;
        else
            scenario.fail(e->line, "powerSync takes on, off or toggle");
    }
    if (auto* e = scenario.take("board", "adValue")) {
        auto n = platform::parseStrictUint(e->value);
        if (!n)
            scenario.fail(e->line, "adValue takes a number");
        else
            fixedAdValue_ = *n;
    }
    // Keys counter1 and counter2 fill indexes 0 and 1, the same indexes the read commands pass to
    // `counterRead`.
    for (int c = 0; c < 2; ++c) {
        std::string key = "counter" + std::to_string(c + 1);
        if (auto* e = scenario.take("board", key)) {
            auto n = platform::parseStrictUint(e->value);
            if (!n || *n > kCounterMask)
                scenario.fail(e->line, key + " takes a number from 0 to 0x7FF");
            else
                fixedCounter_[c] = *n;
        }
    }
}

void SimSignals::onOpen() {
    std::lock_guard guard(lock_);
    counterStart_ = Clock::now();
}

void SimSignals::onClose() { clearOutputs(); }

void SimSignals::onReset() {
    // Must come before the guard below: `clearOutputs` takes `lock_` itself, and a `std::mutex`
    // cannot be locked twice by one thread.
    clearOutputs();
    std::lock_guard guard(lock_);
    counterStart_ = Clock::now();
}

void SimSignals::clearOutputs() {
    std::lock_guard guard(lock_);
    jig_.syncOutLed = false;
    jig_.dac1 = jig_.dac2 = 0;
    jig_.fo = jig_.fl0 = 0;
}

SimSignals::JigState SimSignals::jigState() const {
    std::lock_guard guard(lock_);
    return jig_;
}

std::string SimSignals::jigSummary() const {
    // Formats from one copy, so all the values in the line belong to the same moment and the lock
    // is not held while the text is built.
    JigState j = jigState();
    return std::string("治具: SYNC OUT LED ") + (j.syncOutLed ? "ON" : "OFF") +
           "  D/AC1=" + hex(j.dac1) + "  D/AC2=" + hex(j.dac2) + "  FO=" + hex(j.fo) +
           "  FL0=" + hex(j.fl0) + "  DIPSW " + (j.dipSwitchOn ? "ON" : "OFF");
}

// Integer division rounds down: 0xC000 gives 16384 * 5 / 1024 = 80, and 0xFFFF gives 159. The
// cleared D/A word 0 lies below 0x8000 and so reads 0.
uint32_t SimSignals::loopbackAdValue(uint32_t dacWord) {
    uint32_t code = dacWord & 0xFFFF;
    if (code < 0x8000) return 0;
    return (code - 0x8000) * 5 / 1024;
}

void SimSignals::portWrite() {
    // The DSP only decodes the sync control location; other port addresses go nowhere.
    if (board_.dsp().word(DSP_PORT_ADDRESS) != SYNC_PORT) return;
    uint32_t v = board_.dsp().word(DSP_PORT_WRITE_DATA);
    std::lock_guard guard(lock_);
    jig_.syncOutLed = (v & kSyncOutLedBit) != 0;
}

// The read word is written for any address; one other than the sync port yields 0, the same as a
// DIP switch that is on.
void SimSignals::portRead() {
    uint32_t v = 0;
    if (board_.dsp().word(DSP_PORT_ADDRESS) == SYNC_PORT) {
        std::lock_guard guard(lock_);
        v = jig_.dipSwitchOn ? 0 : kDipSwitchOffBit;
    }
    board_.dsp().setWord(DSP_PORT_READ_DATA, v);
}

void SimSignals::powerSync() {
    uint32_t v;
    switch (powerSync_) {
        case PowerSync::On:
            v = 1;
            break;
        case PowerSync::Off:
            v = 0;
            break;
        default:
            // Counts whole 10 ms half periods and keeps the lowest bit, so the level flips every
            // 10 ms. At 25 ms on the clock the count is 2, giving 0; at 35 ms it is 3, giving 1.
            // The phase follows the steady clock, not the board's open.
            v = static_cast<uint32_t>((Clock::now().time_since_epoch() / kMainsHalfPeriod) & 1);
            break;
    }
    board_.dsp().setWord(DSP_RESULT_DATA, v);
}

void SimSignals::adRead() {
    uint32_t v;
    {
        std::lock_guard guard(lock_);
        // Tests whether a value is present, not whether it is nonzero, so a fixed adValue of 0
        // still overrides the loopback.
        v = fixedAdValue_ ? *fixedAdValue_ : loopbackAdValue(jig_.dac1);
    }
    board_.dsp().setWord(DSP_RESULT_DATA, v);
}

// Moves the start shared by both counters; a counter with a fixed value keeps reading that value.
void SimSignals::counterSetup() {
    std::lock_guard guard(lock_);
    counterStart_ = Clock::now();
}

void SimSignals::counterRead(int counter) {
    uint32_t v;
    {
        std::lock_guard guard(lock_);
        if (fixedCounter_[counter]) {
            v = *fixedCounter_[counter];
        } else {
            auto us =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - counterStart_)
                    .count();
            // Multiplying before dividing keeps fractions of a second. After 2.5 s counter 1 has
            // 2500 counts and reads 452 after wrapping at 2048, while counter 2 reads 250.
            v = static_cast<uint32_t>(us * kCounterRate[counter] / 1000000) & kCounterMask;
        }
    }
    board_.dsp().setWord(DSP_RESULT_DATA, v);
}
