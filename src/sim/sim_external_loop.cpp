/*
 * Answers the external loop command with one synthetic line of A/D samples computed from a scan
 * bank in frame memory. The command handler reads its operands from the mailbox, copies the ramp
 * and computes the samples on the thread that wrote the command, then hands the finished line to a
 * thread that waits out the loop time and delivers it. Scenario settings only alter that
 * computation, so they have to be in place before the command arrives. threadLock_ covers
 * replacing and joining the thread, lock_ covers the stop flag; where both are needed, threadLock_
 * is taken first.
 */
#include "sim/sim_external_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "boardlib/dsp_mailbox.h"
#include "platform/crash_guard.h"
#include "platform/ini_file.h"
#include "sim/scenario_values.h"
#include "sim/sim_board.h"
#include "sim/sim_dsp.h"
#include "sim/sim_frame_memory.h"

namespace {
constexpr uint32_t kMaxPixels = 512;
// The DSP program takes a few milliseconds to clock the line out and back in.
constexpr auto kLoopTime = std::chrono::milliseconds(5);
}  // namespace

SimExternalLoop::SimExternalLoop(SimBoard& board) : SimComponent(board) {
    board_.dsp().onCommand(DSP_CMD_EXTERNAL_LOOP, [this](uint32_t) { runCommand(); });
}

// Destroying a joinable std::thread terminates the process, and the thread uses this object's
// members, so it is ended before they go.
SimExternalLoop::~SimExternalLoop() { stopThread(); }

// Returns false once a bad item has been reported, and configure() then skips the remaining keys.
// A missing key counts as success and leaves the neutral defaults.
bool SimExternalLoop::configureConverterFaults(platform::IniFile& scenario) {
    // CONVERTER:NUMBER items, the number a real (gain factor, offset in counts).
    auto pairs = [&](const char* key, const char* what, double* into) {
        auto* e = scenario.take("board", key);
        if (!e) return true;
        std::istringstream items(e->value);
        std::string item;
        bool any = false;
        while (items >> item) {
            auto colon = item.find(':');
            auto converter = platform::parseStrictUint(item.substr(0, colon));
            // Without a colon the text is empty, strtod consumes nothing and end == text rejects
            // the item. "1:1.1x" fails because end stops at the x.
            const char* text = colon == std::string::npos ? "" : item.c_str() + colon + 1;
            char* end = nullptr;
            double value = std::strtod(text, &end);
            if (!converter || (*converter != 1 && *converter != 2) || end == text || *end != 0 ||
                !std::isfinite(value)) {
                scenario.fail(e->line, std::string(key) + " item \"" + item +
                                           "\" needs CONVERTER:" + what +
                                           " with a converter 1 or 2");
                return false;
            }
            // A converter listed twice keeps its last value.
            into[*converter - 1] = value;
            any = true;
        }
        if (!any) scenario.fail(e->line, std::string(key) + " needs CONVERTER:" + what);
        return any;
    };
    if (!pairs("adcGain", "FACTOR", faultGain_) || !pairs("adcOffset", "COUNTS", faultOffset_))
        return false;
    if (auto* e = scenario.take("board", "adcDead")) {
        auto converters = parseScenarioNumbers(e->value, 1, 2);
        if (!converters) {
            scenario.fail(e->line, "adcDead takes converters 1 and 2 separated by commas");
            return false;
        }
        for (uint32_t converter : *converters) dead_[converter - 1] = true;
    }
    return true;
}

void SimExternalLoop::configure(platform::IniFile& scenario) {
    if (!configureConverterFaults(scenario)) return;
    auto* e = scenario.take("corrupt", "adSample");
    if (!e) return;
    for (const auto& item : parseScenarioTriples(e->value)) {
        const auto& [text, converter, pixel, value] = item;
        if (!converter || (*converter != 1 && *converter != 2) || !pixel || *pixel >= kMaxPixels ||
            !value || *value > 0xFF) {
            scenario.fail(
                e->line,
                "adSample item \"" + text +
                    "\" needs CONVERTER:PIXEL:VALUE with a converter 1 or 2, a pixel 0-511 "
                    "and a value 0-0xFF");
            return;
        }
        corrupt_[{static_cast<int>(*converter), static_cast<int>(*pixel)}] =
            static_cast<uint8_t>(*value);
    }
}

double SimExternalLoop::converterCounts(int converter, uint16_t daWord) {
    const double volts = (static_cast<double>(daWord) - 0x8000) * 5.0 / 32768.0;
    const double gain = converter == 1 ? 1.004 : 0.997;
    const double offset = converter == 1 ? 0.3 : 0.6;
    return volts * 32.0 * gain + offset;
}

void SimExternalLoop::runCommand() {
    // Runs on the thread that wrote the command; the line comes back from a thread of ours.
    SimDsp& dsp = board_.dsp();
    uint32_t pixels = std::min(dsp.word(DSP_LOOP_PIXELS), kMaxPixels);
    uint32_t bank = dsp.word(DSP_LOOP_BANK);
    // Without an external loop scan prepared, or with operands the program rejects, the
    // DSP sends nothing and the host times out as it would with the real board.
    if (pixels == 0 || bank > 6 || board_.preparedScanModes()[0] != 2) return;

    std::vector<uint8_t> ramp(pixels * 4);
    if (board_.frameMemory().read(SimBoard::scanBankFrameBank(bank),
                                  SimBoard::scanBankFrameOffset(bank), pixels * 4,
                                  ramp.data()) != 0)
        return;

    std::lock_guard threadGuard(threadLock_);
    // The previous thread must be gone first: assigning to a joinable std::thread terminates the
    // process. This also has to precede the clearing of stop_ below, or the old thread could miss
    // its stop.
    stopThreadLocked();
    std::vector<uint8_t> line(pixels * 2);
    {
        std::lock_guard guard(lock_);
        // The seed advances with each run, so successive lines carry different noise.
        std::mt19937 noise(static_cast<uint32_t>(0x5A17 + runs_++));
        std::normal_distribution<double> jitter(0.0, 0.5);
        for (uint32_t i = 0; i < pixels; ++i) {
            for (int c = 1; c <= 2; ++c) {
                // Four bytes per entry, low byte first: pixel 1 of converter 2 is read from bytes
                // 6 and 7.
                const uint8_t* w = ramp.data() + 4 * i + 2 * (c - 1);
                uint16_t word = static_cast<uint16_t>(w[0] | (w[1] << 8));
                // Noise is drawn for dead and corrupt samples too, so those settings do not shift
                // the noise of the other samples.
                double counts = converterCounts(c, word) * faultGain_[c - 1] + faultOffset_[c - 1] +
                                std::clamp(jitter(noise), -1.5, 1.5);
                auto sample = static_cast<uint8_t>(std::clamp(std::lround(counts), 0L, 255L));
                if (dead_[c - 1]) sample = 0;
                auto bad = corrupt_.find({c, static_cast<int>(i)});
                // Looked up last, so a corrupt entry shows even on a dead converter.
                if (bad != corrupt_.end()) sample = bad->second;
                line[2 * i + (c - 1)] = sample;
            }
        }
        stop_ = false;
    }
    thread_ = std::thread([this, line = std::move(line), pixels] {
        platform::guardThread();
        {
            std::unique_lock guard(lock_);
            // True means stop_ was set, and the line is dropped. The lock is released before
            // delivery because a stop called from the hook takes lock_ as well.
            if (wake_.wait_for(guard, kLoopTime, [this] { return stop_; })) return;
        }
        board_.deliverImage(0, pixels, 1, 2, line.data());
    });
}

void SimExternalLoop::stopThread() {
    std::lock_guard threadGuard(threadLock_);
    stopThreadLocked();
}

void SimExternalLoop::stopThreadLocked() {
    {
        // Setting the flag under lock_ keeps the wake-up from falling between the thread's check
        // of stop_ and its sleep. The lock is dropped before the join because the thread needs it
        // to leave wait_for.
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();  // stopped from inside its own hook: it ends when the hook returns
    else
        thread_.join();
}
