#include "sim/sim_streaming.h"

#include "sim/sim_board.h"

int32_t SimStreaming::setStreamBuffer(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t SimStreaming::scanDataSet(uint32_t, uint32_t) { return 0; }
void SimStreaming::releaseScanData() {}
