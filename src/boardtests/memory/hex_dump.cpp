// The hex dump text, kept apart from the board code: it is pure and also serves tools.
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "boardtests/memory/frame_memory.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kHexDumpHeader =
    "    Addr  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F\r\n";
constexpr std::size_t kAddressField = 9;  // " %07X "
constexpr std::size_t kFullRow = kAddressField + 16 * 3 + 2;

// "XX " for every byte value, so each byte is one 3-character copy.
constexpr std::array<std::array<char, 3>, 256> makeByteTable() {
    std::array<std::array<char, 3>, 256> table{};
    for (int v = 0; v < 256; ++v) table[v] = {kHexDigits[v >> 4], kHexDigits[v & 15], ' '};
    return table;
}
constexpr auto kByteTable = makeByteTable();

inline char* putAddress(char* out, uint32_t address) {
    out[0] = ' ';
    for (int d = 7; d >= 1; --d) {
        out[d] = kHexDigits[address & 15];
        address >>= 4;
    }
    out[8] = ' ';
    return out + kAddressField;
}

inline char* putBytes(char* out, const uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(out, kByteTable[bytes[i]].data(), 3);
        out += 3;
    }
    return out;
}

}  // namespace

std::string FormatHexDump(const uint8_t* bytes, std::size_t count, uint32_t startAddress) {
    const std::size_t fullRows = count / 16;
    const std::size_t rest = count % 16;
    std::string text(
        kHexDumpHeader.size() + fullRows * kFullRow + (rest ? kAddressField + rest * 3 : 0), '\0');
    char* out = text.data();
    std::memcpy(out, kHexDumpHeader.data(), kHexDumpHeader.size());
    out += kHexDumpHeader.size();
    uint32_t address = startAddress;
    for (std::size_t row = 0; row < fullRows; ++row, address += 16, bytes += 16) {
        out = putAddress(out, address);
        out = putBytes(out, bytes, 16);
        out[0] = '\r';
        out[1] = '\n';
        out += 2;
    }
    if (rest) {
        out = putAddress(out, address);
        putBytes(out, bytes, rest);
    }
    return text;
}
