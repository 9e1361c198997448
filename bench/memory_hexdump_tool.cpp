// zorvane_hexdump FILE: writes FILE's hex dump (the FormatHexDump text) to stdout. A whole
// program like xxd, so bench/hexdump_vs_xxd.sh compares the two on equal terms: it reads the
// file, formats it and writes the text as it goes, as xxd does.
//
// At 1 MiB the formatting is a small part of the run; the rest is the process's start and
// the text's way through the pipe. So the tool reads and writes with plain system calls (no
// stdio buffer to copy through, nothing zero-filled before it is written) and writes the
// text in pieces that stay in the cache between formatting and the kernel's copy.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "boardtests/memory/hex_dump.h"

namespace {

// Reads up to size bytes, fewer only at the end of the input; -1 on a read error.
long readFull(int fd, uint8_t* data, std::size_t size) {
    std::size_t n = 0;
    while (n < size) {
        const auto got = read(fd, data + n, size - n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        n += static_cast<std::size_t>(got);
    }
    return static_cast<long>(n);
}

bool writeFull(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const auto put = write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorvane_hexdump FILE\n");
        return 64;
    }
    const int in = open(argv[1], O_RDONLY);
    if (in < 0) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // Blocks of whole rows, so every row's address follows from the bytes before it. 16 KiB
    // give about 58 KiB of text: it stays in the cache until the kernel copies it into the
    // pipe, and it fits a pipe of the default size in one write.
    constexpr std::size_t kBlock = 16 * 1024;
    constexpr std::size_t kText = hexdump::kHeader.size() + hexdump::rowsSize(kBlock);
    const std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
    const std::unique_ptr<char[]> text(new char[kText]);
#ifdef F_SETPIPE_SZ
    // A larger pipe (the most Linux gives without privileges) lets the tool run ahead of the
    // reader instead of waiting for it every 64 KiB. Elsewhere, or if refused, nothing changes.
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
    // The header goes out with the first rows, in one write.
    std::memcpy(text.get(), hexdump::kHeader.data(), hexdump::kHeader.size());
    std::size_t textStart = hexdump::kHeader.size();
    uint32_t address = 0;
    bool ok = true;
    for (;;) {
        const long n = readFull(in, block.get(), kBlock);
        if (n < 0) {
            ok = false;
            break;
        }
        const auto count = static_cast<std::size_t>(n);
        hexdump::formatRows(text.get() + textStart, block.get(), count, address);
        const std::size_t size = textStart + hexdump::rowsSize(count);
        if (size > 0 && !writeFull(1, text.get(), size)) {
            ok = false;
            break;
        }
        textStart = 0;
        address += static_cast<uint32_t>(count);
        if (count < kBlock) break;
    }
    close(in);
    return ok ? 0 : 1;
}
