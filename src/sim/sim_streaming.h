#pragma once
// The in-board streaming engine of the simulated board: stream buffers, the per-bank scan
// data queue and the in-board loop started by DSP command 3.
#include <cstdint>

#include "sim/sim_component.h"

class SimStreaming : public SimComponent {
public:
    explicit SimStreaming(SimBoard& board) : SimComponent(board) {}

    int32_t setStreamBuffer(uint32_t scanBank, uint32_t bankLoop, uint32_t bankRing, uint32_t ringDepth);
    // Called after the scan data was copied into frame memory: 0, or 0x72 for a set the
    // queue cannot take.
    int32_t scanDataSet(uint32_t scanBank, uint32_t byteCount);
    void releaseScanData();
};
