#pragma once
// The one conversion of numeric edit texts, used by every dialog and by the run command.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kNumericEditMaxChars = 15;

// Reads at most the first 15 characters of text as an unsigned 32-bit number in base 10
// or 16: leading blanks skipped, one optional sign (minus negates modulo 2^32), an optional
// 0x prefix in base 16, digits up to the first other character. No digits give 0; a value
// beyond 32 bits gives 0xFFFFFFFF. Malformed text is never an error.
uint32_t parseNumericEdit(std::string_view text, int base);

// How an edit shows a stored value: lower-case, no prefix, no leading zeros.
std::string formatHex(uint32_t value);
std::string formatDecimal(uint32_t value);
std::string formatSigned(int32_t value);

}  // namespace platform
