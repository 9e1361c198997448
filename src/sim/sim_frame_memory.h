#pragma once
// Frame memory (four 32 MiB banks) and the DSP program loader of the simulated board.
#include <cstdint>
#include <string>

#include "sim/sim_component.h"

inline constexpr uint32_t kSimFrameBankBytes = 0x2000000;

class SimFrameMemory : public SimComponent {
public:
    explicit SimFrameMemory(SimBoard& board) : SimComponent(board) {}

    int32_t read(uint32_t bank, uint32_t offset, uint32_t count, uint8_t* buffer);
    int32_t write(uint32_t bank, uint32_t offset, uint32_t count, const uint8_t* buffer);
    // Loads a DSP program file: 0, BOARD_ERROR_DSP_DOWNLOAD for a bad format, another
    // code for a file that cannot be read.
    int32_t downloadDsp(const std::string& path);
};
