// zorvane_hexdump FILE: writes FILE's hex dump (FormatHexDump) to stdout. A whole program
// like xxd, so bench/hexdump_vs_xxd.sh compares the two on equal terms.
#include <cstdio>
#include <string>
#include <vector>

#include "boardtests/memory/frame_memory.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorvane_hexdump FILE\n");
        return 64;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[1 << 16];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    std::fclose(in);
    const std::string dump = FormatHexDump(bytes.data(), bytes.size(), 0);
    std::fwrite(dump.data(), 1, dump.size(), stdout);
    return 0;
}
