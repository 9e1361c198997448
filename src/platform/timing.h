#pragma once
// Local time, the millisecond tick and sleeps.
#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// The broken-down UTC time of t, on either system.
std::tm utcTime(std::time_t t);

// Local time of day as "HH:MM:SS".
std::string formatLocalTime();

// Local date and time with milliseconds and the zone offset, "2026-12-18T15:47:20.125+09:00":
// the form records carry, which sorts by time and reads back anywhere.
std::string formatLocalIsoTime();

// Milliseconds since an arbitrary start; wraps modulo 2^32 like the board's tick,
// so differences must be taken with unsigned arithmetic.
uint32_t tickCount();

void sleepMs(uint32_t milliseconds);

}  // namespace platform
