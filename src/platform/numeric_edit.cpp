/*
 * Reads numbers typed into edit fields and formats stored values for display. parseNumericEdit
 * passes through blanks, sign, prefix and digits with one index that only moves forward, and
 * digitValue decides where the number ends.
 */
#include "platform/numeric_edit.h"

#include <cstdio>

namespace platform {

namespace {
// Letters count up to z = 35 and other characters give 99, so a single comparison with the base
// ends the number: 'a' is 10, which stops base 10 but not base 16.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

uint32_t parseNumericEdit(std::string_view text, int base) {
    text = text.substr(0, std::min(text.size(), kNumericEditMaxChars));
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (base == 16 && i + 1 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
        digitValue(text[i + 2]) < 16) {
        i += 2;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        int d = digitValue(text[i]);
        if (d >= base) break;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (value > 0xFFFFFFFFull) overflow = true;
        // Pinned at 2^32, the next step gives at most 2^32 * 16 + 15, which fits in 64 bits.
        if (overflow) value = 0x100000000ull;  // keeps the accumulator bounded
    }
    if (overflow) return 0xFFFFFFFFu;
    uint32_t result = static_cast<uint32_t>(value);
    // Unsigned subtraction wraps, so "-1" gives 0xFFFFFFFF.
    return negative ? static_cast<uint32_t>(0u - result) : result;
}

std::string formatHex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string formatDecimal(uint32_t value) { return std::to_string(value); }

std::string formatSigned(int32_t value) { return std::to_string(value); }

}  // namespace platform
