#pragma once
// The hooks given to BoardOpen. They run on the board library's threads and find the
// session through the global session pointer.
#include <cstdint>

void ImageNotifyHook(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const uint8_t* image);
int32_t DspInterruptHook(uint32_t status);
