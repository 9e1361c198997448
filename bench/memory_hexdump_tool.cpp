// zorvane_hexdump FILE: writes FILE's hex dump (the FormatHexDump text) to stdout. A whole
// program like xxd, so bench/hexdump_vs_xxd.sh compares the two on equal terms: it reads the
// file, formats it and writes the text as it goes, as xxd does.
#include <cstdio>
#include <string>
#include <vector>

#include "boardtests/memory/hex_dump.h"

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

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
    // Blocks of whole rows, so every row's address follows from the bytes before it and the
    // text stays in the cache between formatting and writing.
    constexpr std::size_t kBlock = 16 * 4096;
    std::vector<uint8_t> block(kBlock);
    std::vector<char> text(hexdump::rowsSize(kBlock));
#ifdef F_SETPIPE_SZ
    // Into a pipe, the text (nearly 4 MB a MiB) costs a wait for the reader every pipe
    // buffer's worth: a larger buffer (the most Linux gives without privileges) takes a
    // whole block's text at once. Elsewhere, or if refused, nothing changes.
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
    std::fwrite(hexdump::kHeader.data(), 1, hexdump::kHeader.size(), stdout);
    uint32_t address = 0;
    bool ok = true;
    for (;;) {
        std::size_t n = 0;
        while (n < kBlock) {
            const std::size_t got = std::fread(block.data() + n, 1, kBlock - n, in);
            if (got == 0) break;
            n += got;
        }
        if (n == 0) break;
        hexdump::formatRows(text.data(), block.data(), n, address);
        ok = std::fwrite(text.data(), 1, hexdump::rowsSize(n), stdout) == hexdump::rowsSize(n);
        address += static_cast<uint32_t>(n);
        if (!ok || n < kBlock) break;
    }
    ok = !std::ferror(in) && ok;
    std::fclose(in);
    return std::fflush(stdout) == 0 && ok ? 0 : 1;
}
