#pragma once
// The pieces of the hex dump text (FormatHexDump, frame_memory.h) for callers that write it
// somewhere other than one string: a tool that streams a large file, and the tests that
// hold the vector path to the portable one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hexdump {

inline constexpr std::string_view kHeader =
    "    Addr  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F\r\n";
inline constexpr std::size_t kAddressField = 9;                      // " %07X "
inline constexpr std::size_t kFullRow = kAddressField + 16 * 3 + 2;  // ... "XX " x16, "\r\n"

// Bytes of the rows (header left out) that count bytes give.
constexpr std::size_t rowsSize(std::size_t count) {
    return count / 16 * kFullRow + (count % 16 ? kAddressField + count % 16 * 3 : 0);
}

// Bytes of the whole text (header and rows) that count bytes give.
constexpr std::size_t textSize(std::size_t count) { return kHeader.size() + rowsSize(count); }

enum class Path {
    Portable,  // byte by byte through a table: any compiler, any processor
    Sse2,      // 16 bytes at a time in SSE2 registers (every x86-64 processor)
    Vector,    // the fastest this processor has: SSSE3 byte shuffles, else SSE2
};
// Whether Path::Sse2 and Path::Vector really have a vector implementation in this build.
bool hasVectorPath();
// Whether Path::Vector uses the SSSE3 byte shuffles on this processor.
bool hasByteShuffles();

// Writes the rows of count bytes (rowsSize(count) bytes, no header) at out; the first byte's
// address is startAddress. A short last row has no line end. Both paths write the same bytes.
void formatRows(char* out, const uint8_t* bytes, std::size_t count, uint32_t startAddress,
                Path path = Path::Vector);

// Makes text the whole dump (FormatHexDump's text) of count bytes, in text's own store: the
// bytes it holds are overwritten where they lie, what lies beyond them is appended, so a
// store kept from the last dump takes the next one without an allocation or a page fault,
// and nothing is zero-filled before it is written.
void formatTextInto(std::string& text, const uint8_t* bytes, std::size_t count,
                    uint32_t startAddress);

}  // namespace hexdump
