// The configuration writer: whatever the file holds, a write of one key reads back as
// written and every other key reads as before.
//
// Input: byte 0 picks the key, byte 1 the length of the value, then the value (each byte
// picks a character), then the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ini_profile.h"
#include "platform/text_encoding.h"

namespace {

const char* const kSections[] = {"TEST_CONFIG", "DSP_CONFIG", "S", "s"};
const char* const kKeys[] = {"RANGE", "CLKOUT", "DOWNLOADFILE", "K"};

// Characters every encoding of the file can hold, with the ones the reading rules treat
// specially (blanks and the other trimmed bytes, quotes, brackets, '=', Japanese).
std::string valueChar(uint8_t b) {
    static const char* const special[] = {" ", "\t", "\v", "\f", "\x1A", "\"", "'", "[",
                                          "]", "=",  ";",  "\\", "テ",   "表", "ｱ", "日本"};
    if (b < 16) return special[b];
    return std::string(1, static_cast<char>(0x20 + b % 0x5F));
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;  // the names are letters and '_'
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::string section = kSections[data[0] & 3];
    std::string key = kKeys[(data[0] >> 2) & 3];
    std::size_t valueSize = std::min<std::size_t>(data[1] % 64, size - 2);
    std::string value;
    for (std::size_t i = 0; i < valueSize; ++i) value += valueChar(data[2 + i]);
    std::string_view file(reinterpret_cast<const char*>(data) + 2 + valueSize,
                          size - 2 - valueSize);

    auto out = platform::withProfileValue(file, section, key, value);
    if (!out) __builtin_trap();  // every encoding holds these characters
    // Without a byte-order mark the encoding is a guess from the bytes: a Shift-JIS file
    // whose only bytes that are not UTF-8 were in the old value may read as UTF-8 after.
    auto before = platform::decodeText(file).encoding;
    if (!file.empty() && platform::decodeText(*out).encoding != before) return 0;

    std::string written = "[" + section + "]\n" + key + "=" + value + "\n";
    if (platform::profileValue(*out, section, key) != platform::profileValue(written, section, key))
        __builtin_trap();
    for (const char* s : kSections)
        for (const char* k : kKeys) {
            if (sameName(s, section) && sameName(k, key)) continue;
            if (platform::profileValue(*out, s, k) != platform::profileValue(file, s, k))
                __builtin_trap();
        }
    return 0;
}
