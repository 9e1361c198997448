#pragma once
// Local time, the millisecond tick and sleeps.
#include <cstdint>
#include <string>

namespace platform {

// Local time of day as "HH:MM:SS".
std::string formatLocalTime();

// Milliseconds since an arbitrary start; wraps modulo 2^32 like the board's tick,
// so differences must be taken with unsigned arithmetic.
uint32_t tickCount();

void sleepMs(uint32_t milliseconds);

}  // namespace platform
