#include "sim/sim_frame_memory.h"

#include "sim/sim_board.h"

int32_t SimFrameMemory::read(uint32_t, uint32_t, uint32_t, uint8_t*) { return SIM_ERROR_NOT_READY; }
int32_t SimFrameMemory::write(uint32_t, uint32_t, uint32_t, const uint8_t*) { return SIM_ERROR_NOT_READY; }
int32_t SimFrameMemory::downloadDsp(const std::string&) { return SIM_ERROR_NOT_READY; }
