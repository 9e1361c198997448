// The vector hex dumps (SSE2, and SSSE3 where the processor has it) against the portable one:
// the read result window shows whichever the processor allows, so they must never differ by a
// byte.
#include "boardtests/memory/hex_dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// The stand-alone tool that the comparison with xxd times (bench/) writes FormatHexDump's
// text, through a pipe and into a file alike, across its blocks and with a short last row.
TEST(HexDumpTool, WritesFormatHexDumpsText) {
    const std::filesystem::path tool = ZORVANE_BINARY_DIR "/bench/zorvane_hexdump";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "built only with the benchmarks";
    const std::filesystem::path dir = ZORVANE_BINARY_DIR "/scratch/hexdump_tool";
    std::filesystem::create_directories(dir);
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(70001);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const auto quoted = [](const std::filesystem::path& path) {
        std::string q(1, '\'');
        q += path.string();
        q += '\'';
        return q;
    };
    const auto readAll = [](std::FILE* f) {
        std::string text;
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        return text;
    };
    for (std::size_t count : {std::size_t{0}, std::size_t{17}, std::size_t{16384}, bytes.size()}) {
        const std::filesystem::path in = dir / "in.bin", out = dir / "out.txt";
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(count));
        const std::string expected = FormatHexDump(bytes.data(), count, 0);
        std::FILE* pipe = popen((quoted(tool) + ' ' + quoted(in)).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        EXPECT_EQ(readAll(pipe), expected) << count << " bytes through a pipe";
        EXPECT_EQ(pclose(pipe), 0);
        const std::string toFile = quoted(tool) + ' ' + quoted(in) + " >" + quoted(out);
        ASSERT_EQ(std::system(toFile.c_str()), 0);
        std::FILE* file = std::fopen(out.string().c_str(), "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(readAll(file), expected) << count << " bytes into a file";
        std::fclose(file);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
