#pragma once
// Result codes shared by several tests. Any other non-zero value is a board library code
// or an operating system code passed on unchanged.
#include <cstdint>

inline constexpr int32_t RESULT_OK = 0;
inline constexpr int32_t RESULT_ABORTED = 0x10000000;        // the operator cancelled
inline constexpr int32_t RESULT_DATA_MISMATCH = 0x20000000;  // a compared byte or word differed
inline constexpr int32_t RESULT_INVALID_ARGUMENT = 87;       // out of range, or nothing selected
inline constexpr int32_t RESULT_TIMEOUT = 121;               // a wait for the board timed out
inline constexpr int32_t RESULT_EVENT_MISSING = 1359;        // a run event does not exist
// The external loop's verdict when a check point lies outside its limits.
inline constexpr int32_t RESULT_OUT_OF_TOLERANCE = 0x30000000;
// A test that passed its own checks has a measurement outside the plan's limits, under a plan
// with limitsDecide = yes.
inline constexpr int32_t RESULT_OUTSIDE_LIMITS = 0x40000000;
