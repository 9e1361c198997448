// The numeric edit conversion takes whatever an operator types or a file holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/numeric_edit.h"

using platform::parseNumericEdit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const uint32_t decimal = parseNumericEdit(text, 10);
    const uint32_t hex = parseNumericEdit(text, 16);
    // Only the first characters an edit holds count.
    if (size > platform::kNumericEditMaxChars) {
        std::string_view head = text.substr(0, platform::kNumericEditMaxChars);
        if (parseNumericEdit(head, 10) != decimal || parseNumericEdit(head, 16) != hex)
            __builtin_trap();
    }
    // A value shown the way an edit shows it reads back as itself.
    if (parseNumericEdit(platform::formatHex(hex), 16) != hex) __builtin_trap();
    if (parseNumericEdit(platform::formatDecimal(decimal), 10) != decimal) __builtin_trap();
    if (parseNumericEdit(platform::formatSigned(static_cast<int32_t>(decimal)), 10) != decimal)
        __builtin_trap();
    return 0;
}
