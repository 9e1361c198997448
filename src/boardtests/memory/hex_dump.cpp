// The hex dump text, kept apart from the board code: it is pure and also serves tools.
// A 1 MiB read gives 65 536 rows, and the read result window waits for all of them, so a
// row is formatted 16 bytes at a time where the processor allows it: with SSSE3's byte
// shuffles where it has them (nearly every x86-64 processor), else with SSE2 alone.
#include "boardtests/memory/hex_dump.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "boardtests/memory/frame_memory.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#include <tmmintrin.h>
#define ZORVANE_HEXDUMP_SSE2 1
// What the C library already knows of the processor, so that no second round of CPUID (slow
// in a virtual machine) starts every process. Its header is C that GCC alone takes in C++.
#if defined(__GLIBC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define ZORVANE_GLIBC_CPU_FEATURES 1
#endif
#endif

namespace hexdump {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Addresses show 7 digits; frame memory offsets stay below 0x10000000.
constexpr uint32_t kAddressMask = 0x0FFFFFFF;

// "XX " for every byte value, so each byte is one 3-character copy.
constexpr std::array<std::array<char, 3>, 256> makeByteTable() {
    std::array<std::array<char, 3>, 256> table{};
    for (int v = 0; v < 256; ++v) table[v] = {kHexDigits[v >> 4], kHexDigits[v & 15], ' '};
    return table;
}
constexpr auto kByteTable = makeByteTable();

char* putAddress(char* out, uint32_t address) {
    address &= kAddressMask;
    out[0] = ' ';
    for (int d = 7; d >= 1; --d) {
        out[d] = kHexDigits[address & 15];
        address >>= 4;
    }
    out[8] = ' ';
    return out + kAddressField;
}

char* putBytes(char* out, const uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(out, kByteTable[bytes[i]].data(), 3);
        out += 3;
    }
    return out;
}

void formatRowsPortable(char* out, const uint8_t* bytes, std::size_t count, uint32_t address) {
    for (std::size_t row = 0; row < count / 16; ++row, address += 16, bytes += 16) {
        out = putAddress(out, address);
        out = putBytes(out, bytes, 16);
        out[0] = '\r';
        out[1] = '\n';
        out += 2;
    }
    if (count % 16) {
        out = putAddress(out, address);
        putBytes(out, bytes, count % 16);
    }
}

#ifdef ZORVANE_HEXDUMP_SSE2
// " %07X" as 8 bytes in memory order: the address's nibbles spread to one per byte, turned
// into digits all at once, most significant first.
inline uint64_t addressField(uint32_t address) {
    uint64_t a = address & kAddressMask;
    a = ((a & 0xFFFF0000ull) << 16) | (a & 0xFFFFull);
    a = ((a & 0x0000FF000000FF00ull) << 8) | (a & 0x000000FF000000FFull);
    a = ((a & 0x00F000F000F000F0ull) << 4) | (a & 0x000F000F000F000Full);
    const uint64_t letters = ((a + 0x7676767676767676ull) >> 7) & 0x0101010101010101ull;
    a += 0x3030303030303030ull + letters * 7;
    return (__builtin_bswap64(a) & ~0xFFull) | ' ';
}

// The row's address field: the second digit moves every row, the others only every 16 rows,
// so they are kept in upperDigits between rows.
inline uint64_t rowAddressField(uint64_t& upperDigits, uint32_t address, bool firstRow) {
    const unsigned second = (address >> 4) & 15;
    if (second == 0 || firstRow) upperDigits = addressField(address) & ~(0xFFull << 48);
    return upperDigits | static_cast<uint64_t>(static_cast<uint8_t>(kHexDigits[second])) << 48;
}

// A whole row: its address field, the three 16-character pieces of its bytes, its line end.
inline char* storeRow(char* out, uint64_t field, __m128i r0, __m128i r1, __m128i r2) {
    std::memcpy(out, &field, 8);
    out[8] = ' ';
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 9), r0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 25), r1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 41), r2);
    out[57] = '\r';
    out[58] = '\n';
    return out + kFullRow;
}

// The digit characters of 16 nibbles, one per byte.
inline __m128i digits(__m128i nibbles) {
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
}

// Dword order for _mm_shuffle_epi32, first dword first (a macro: the order must be an
// immediate even in an unoptimised build).
#define ZORVANE_DWORDS(d0, d1, d2, d3) ((d0) | (d1) << 2 | (d2) << 4 | (d3) << 6)

// A row's 48 characters "XX XX ... XX " seen as 24 16-bit words: byte 2t gives word 3t
// (its two digits), byte 2t+1 gives word 3t+1 (a blank and its high digit) and word 3t+2
// (its low digit and a blank). So three vectors of eight words, A, B and C, are built at
// once from the digits, and then interleaved by dword shuffles and word masks (SSE2 has no
// byte shuffle).
void formatRowsSse2(char* out, const uint8_t* bytes, std::size_t count, uint32_t address) {
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i lowByte = _mm_set1_epi16(0x00FF);
    const __m128i highByte = _mm_set1_epi16(static_cast<short>(0xFF00));
    const __m128i blankLow = _mm_set1_epi16(0x0020);
    const __m128i blankHigh = _mm_set1_epi16(0x2000);
    const __m128i words036 = _mm_setr_epi16(-1, 0, 0, -1, 0, 0, -1, 0);
    const __m128i words147 = _mm_setr_epi16(0, -1, 0, 0, -1, 0, 0, -1);
    const __m128i words25 = _mm_setr_epi16(0, 0, -1, 0, 0, -1, 0, 0);
    auto pick = [](__m128i v, __m128i mask) { return _mm_and_si128(v, mask); };
    uint64_t upperDigits = 0;
    for (std::size_t row = 0; row < count / 16; ++row, address += 16, bytes += 16) {
        const uint64_t field = rowAddressField(upperDigits, address, row == 0);

        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(v, 4), low4));
        const __m128i low = digits(_mm_and_si128(v, low4));
        const __m128i a = _mm_or_si128(_mm_and_si128(high, lowByte), _mm_slli_epi16(low, 8));
        const __m128i b = _mm_or_si128(_mm_and_si128(high, highByte), blankLow);
        const __m128i c = _mm_or_si128(_mm_srli_epi16(low, 8), blankHigh);
        const __m128i bLeft = _mm_slli_si128(b, 2);
        const __m128i bRight = _mm_srli_si128(b, 2);
        // A0 B0 C0 A1 B1 C1 A2 B2
        const __m128i r0 = _mm_or_si128(
            _mm_or_si128(pick(_mm_shuffle_epi32(a, ZORVANE_DWORDS(0, 0, 0, 1)), words036),
                         pick(_mm_shuffle_epi32(bLeft, ZORVANE_DWORDS(0, 0, 1, 1)), words147)),
            pick(_mm_shuffle_epi32(c, ZORVANE_DWORDS(0, 0, 0, 0)), words25));
        // C2 A3 B3 C3 A4 B4 C4 A5
        const __m128i r1 = _mm_or_si128(
            _mm_or_si128(pick(_mm_shuffle_epi32(c, ZORVANE_DWORDS(1, 1, 0, 2)), words036),
                         pick(_mm_shuffle_epi32(a, ZORVANE_DWORDS(1, 0, 2, 2)), words147)),
            pick(_mm_shuffle_epi32(bRight, ZORVANE_DWORDS(0, 1, 1, 0)), words25));
        // B5 C5 A6 B6 C6 A7 B7 C7
        const __m128i r2 = _mm_or_si128(
            _mm_or_si128(pick(_mm_shuffle_epi32(bRight, ZORVANE_DWORDS(2, 2, 0, 3)), words036),
                         pick(_mm_shuffle_epi32(c, ZORVANE_DWORDS(2, 0, 3, 3)), words147)),
            pick(_mm_shuffle_epi32(a, ZORVANE_DWORDS(0, 3, 3, 0)), words25));
        out = storeRow(out, field, r0, r1, r2);
    }
    if (count % 16) formatRowsPortable(out, bytes, count % 16, address);
}
#undef ZORVANE_DWORDS

// With a byte shuffle the row is simpler: the 32 digits of the 16 bytes in order (two
// vectors, P0 for bytes 0-7 and P1 for 8-15, high digit first), and each of the row's three
// 16-character pieces picked from them, with the blanks put in where the picks leave zeros.
struct ShuffleMasks {
    alignas(16) int8_t fromP0[3][16];
    alignas(16) int8_t fromP1[3][16];
    alignas(16) int8_t blanks[3][16];
};
constexpr ShuffleMasks makeShuffleMasks() {
    ShuffleMasks m{};
    for (int c = 0; c < 48; ++c) {
        const int byte = c / 3, digit = c % 3, piece = c / 16, at = c % 16;
        m.fromP0[piece][at] = m.fromP1[piece][at] = -128;  // a zero
        m.blanks[piece][at] = digit == 2 ? ' ' : 0;
        if (digit == 2) continue;
        if (byte < 8)
            m.fromP0[piece][at] = static_cast<int8_t>(2 * byte + digit);
        else
            m.fromP1[piece][at] = static_cast<int8_t>(2 * (byte - 8) + digit);
    }
    return m;
}
alignas(16) constexpr ShuffleMasks kShuffle = makeShuffleMasks();
alignas(16) constexpr char kDigitTable[17] = "0123456789ABCDEF";

__attribute__((target("ssse3"))) void formatRowsSsse3(char* out, const uint8_t* bytes,
                                                      std::size_t count, uint32_t address) {
    auto load = [](const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); };
    const __m128i table = load(kDigitTable);
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i piece0 = load(kShuffle.fromP0[0]);
    const __m128i piece1a = load(kShuffle.fromP0[1]);
    const __m128i piece1b = load(kShuffle.fromP1[1]);
    const __m128i piece2 = load(kShuffle.fromP1[2]);
    const __m128i blanks0 = load(kShuffle.blanks[0]);
    const __m128i blanks1 = load(kShuffle.blanks[1]);
    const __m128i blanks2 = load(kShuffle.blanks[2]);
    uint64_t upperDigits = 0;
    for (std::size_t row = 0; row < count / 16; ++row, address += 16, bytes += 16) {
        const uint64_t field = rowAddressField(upperDigits, address, row == 0);

        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i high = _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(v, 4), low4));
        const __m128i low = _mm_shuffle_epi8(table, _mm_and_si128(v, low4));
        const __m128i p0 = _mm_unpacklo_epi8(high, low);
        const __m128i p1 = _mm_unpackhi_epi8(high, low);
        const __m128i r0 = _mm_or_si128(_mm_shuffle_epi8(p0, piece0), blanks0);
        const __m128i r1 = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(p0, piece1a), _mm_shuffle_epi8(p1, piece1b)), blanks1);
        const __m128i r2 = _mm_or_si128(_mm_shuffle_epi8(p1, piece2), blanks2);
        out = storeRow(out, field, r0, r1, r2);
    }
    if (count % 16) formatRowsPortable(out, bytes, count % 16, address);
}

bool processorHasSsse3() {
#ifdef ZORVANE_GLIBC_CPU_FEATURES
    return CPU_FEATURE_ACTIVE(SSSE3);
#else
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
#endif
}
#endif

}  // namespace

bool hasVectorPath() {
#ifdef ZORVANE_HEXDUMP_SSE2
    return true;
#else
    return false;
#endif
}

bool hasByteShuffles() {
#ifdef ZORVANE_HEXDUMP_SSE2
    return processorHasSsse3();
#else
    return false;
#endif
}

void formatRows(char* out, const uint8_t* bytes, std::size_t count, uint32_t startAddress,
                Path path) {
#ifdef ZORVANE_HEXDUMP_SSE2
    if (path == Path::Vector && processorHasSsse3())
        return formatRowsSsse3(out, bytes, count, startAddress);
    if (path != Path::Portable) return formatRowsSse2(out, bytes, count, startAddress);
#else
    (void)path;
#endif
    formatRowsPortable(out, bytes, count, startAddress);
}

void formatTextInto(std::string& text, const uint8_t* bytes, std::size_t count,
                    uint32_t startAddress) {
    const std::size_t total = textSize(count);
    if (text.size() > total) text.resize(total);
    if (text.capacity() < total) text.reserve(total);
    if (text.size() < kHeader.size()) text.resize(0);
    // The rows the text's present bytes hold, written in place...
    const std::size_t inPlaceRows =
        text.empty() ? 0 : std::min((text.size() - kHeader.size()) / kFullRow, count / 16);
    if (text.empty()) {
        text.append(kHeader);
    } else {
        std::memcpy(text.data(), kHeader.data(), kHeader.size());
        formatRows(text.data() + kHeader.size(), bytes, inPlaceRows * 16, startAddress);
        text.resize(kHeader.size() + inPlaceRows * kFullRow);
    }
    // ...and the others formatted a block at a time and appended, into the reserved store.
    constexpr std::size_t kBlockRows = 64;  // 3.7 KB: the block stays in the first-level cache
    char block[kBlockRows * kFullRow];
    for (std::size_t at = inPlaceRows * 16; at < count;) {
        const std::size_t n = std::min(count - at, kBlockRows * 16);
        formatRows(block, bytes + at, n, startAddress + static_cast<uint32_t>(at));
        text.append(block, rowsSize(n));
        at += n;
    }
}

}  // namespace hexdump

std::string FormatHexDump(const uint8_t* bytes, std::size_t count, uint32_t startAddress) {
    std::string text;
    hexdump::formatTextInto(text, bytes, count, startAddress);
    return text;
}
