// The vector hex dumps (SSE2, and SSSE3 where the processor has it) against the portable one:
// the read result window shows whichever the processor allows, so they must never differ by a
// byte.
#include "boardtests/memory/hex_dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "boardtests/memory/frame_memory.h"

namespace {

std::string rows(const std::vector<uint8_t>& bytes, std::size_t count, uint32_t start,
                 hexdump::Path path) {
    // One guard byte past the end catches a write beyond the rows.
    std::string out(hexdump::rowsSize(count) + 1, '#');
    hexdump::formatRows(out.data(), bytes.data(), count, start, path);
    EXPECT_EQ(out.back(), '#') << count << " bytes written past their rows";
    out.pop_back();
    return out;
}

TEST(HexDumpPaths, VectorAndPortableAgreeOnRandomData) {
#if defined(__x86_64__) || defined(_M_X64)
    // SSE2 is part of every x86-64 processor: the vector path must be the one in use.
    EXPECT_TRUE(hexdump::hasVectorPath());
#endif
    std::mt19937 random(20261219);
    std::vector<uint8_t> bytes(0x10000 + 37);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    struct Case {
        std::size_t count;
        uint32_t start;
    };
    const Case cases[] = {
        {0, 0},
        {1, 0},
        {15, 0x100},
        {16, 0x7},
        {17, 0xFFFFFF0},
        {31, 0x1234567},
        {32, 0x0FFFFFF0},
        {4096 + 5, 0xABCDEF0},
        {0x10000, 0},
        {0x10000 + 37, 0x1FF0000},
        // Beyond 28 bits only the low 7 digits show, and the address wraps as a 32-bit one.
        {48, 0xFFFFFFF8},
        {64, 0x9ABCDEF0},
    };
    // Path::Vector is the SSSE3 one wherever the processor has it (printed, since a machine
    // without it tests the SSE2 path twice).
    std::printf("the vector path here uses %s\n", hexdump::hasByteShuffles() ? "SSSE3" : "SSE2");
    for (const hexdump::Path path : {hexdump::Path::Sse2, hexdump::Path::Vector}) {
        const char* name = path == hexdump::Path::Sse2 ? "SSE2" : "best";
        for (const Case& c : cases) {
            EXPECT_EQ(rows(bytes, c.count, c.start, path),
                      rows(bytes, c.count, c.start, hexdump::Path::Portable))
                << name << ": " << c.count << " bytes at " << std::hex << c.start;
        }
        // Every byte value and every digit of an address, in one sweep of random placements.
        for (int round = 0; round < 200; ++round) {
            const std::size_t count = random() % 600;
            const uint32_t start = static_cast<uint32_t>(random());
            std::vector<uint8_t> data(count);
            for (auto& b : data) b = static_cast<uint8_t>(random());
            ASSERT_EQ(rows(data, count, start, path),
                      rows(data, count, start, hexdump::Path::Portable))
                << name << ": " << count << " bytes at " << std::hex << start;
        }
    }
}

// A dump written into a store that holds anything (nothing, part of a header, a shorter or a
// longer dump, other text) is exactly FormatHexDump's text.
TEST(HexDumpPaths, ADumpIntoAnyStoreIsTheWholeText) {
    std::vector<uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    const std::string before[] = {
        "",
        "    Ad",
        std::string(hexdump::kHeader),
        FormatHexDump(bytes.data(), 100, 0),
        FormatHexDump(bytes.data(), 5000, 0x40),
        std::string(400000, 'x'),
    };
    for (const std::string& start : before)
        for (std::size_t count : {0, 1, 16, 17, 100, 4096, 4999, 5000}) {
            std::string text = start;
            hexdump::formatTextInto(text, bytes.data(), count, 0x1230);
            ASSERT_EQ(text, FormatHexDump(bytes.data(), count, 0x1230))
                << count << " bytes into a store of " << start.size();
        }
}

TEST(HexDumpPaths, FormatHexDumpIsTheHeaderAndTheRows) {
    std::vector<uint8_t> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(255 - i);
    const std::string dump = FormatHexDump(bytes.data(), 250, 0xFFF00);
    EXPECT_EQ(dump,
              std::string(hexdump::kHeader) + rows(bytes, 250, 0xFFF00, hexdump::Path::Portable));
    EXPECT_EQ(dump.substr(hexdump::kHeader.size(), hexdump::kFullRow),
              " 00FFF00 FF FE FD FC FB FA F9 F8 F7 F6 F5 F4 F3 F2 F1 F0 \r\n");
}

}  // namespace
