#pragma once
// Starting the DSP's in-board loop: the sequence both loopback tests use. Worker thread.
#include <cstdint>
#include <functional>

class TestContext;
class LoopbackArea;

struct InternalLoopSetup {
    uint32_t linesMac = 0, pixelsMac = 0;  // board side, registers 0x44, 0x88 and 0x114
    uint32_t linesDsp = 0, pixelsDsp = 0;  // DSP side
    uint32_t sampleBytes = 2;
    uint32_t bank = 0;  // first bank of the ring
    uint32_t ringDepth = 0, bankLoop = 0, bankRing = 0;
    uint32_t waitCount = 0;  // CLKOUT
    uint32_t ldDmaOffset = 0, ldDmaSize = 0;
};

// The geometry and ring counts both parameter blocks hold under the same names.
template <class Params>
InternalLoopSetup loopSetupFrom(const Params& p, uint32_t sampleBytes, uint32_t bank) {
    InternalLoopSetup g;
    g.linesMac = p.linesMac;
    g.pixelsMac = p.pixelsMac;
    g.linesDsp = p.linesDsp;
    g.pixelsDsp = p.pixelsDsp;
    g.sampleBytes = sampleBytes;
    g.bank = bank;
    g.ringDepth = p.ringDepth;
    g.bankLoop = p.bankLoop;
    g.bankRing = p.bankRing;
    return g;
}

// Writes the eight loop operands (their results are not examined: a failure leaves only the
// mailbox's own line), the transfer registers, clears the image requests, makes sure both
// capture buffers exist, asks for two images, prepares the scan and sends the loop command.
// beforePrepare runs just before the scan is prepared. beforeStart runs just before the loop
// command: a board may answer inside that command, so whatever routes its images to the test
// must be in place by then. Returns 0, or the failing code after its log line.
int32_t StartInternalLoop(TestContext& context, LoopbackArea& area, const InternalLoopSetup& setup,
                          const std::function<void()>& beforePrepare = {},
                          const std::function<void()>& beforeStart = {});
