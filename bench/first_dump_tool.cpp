// zorvane_first_dump store|string: the first hex dump of 1 MiB in a fresh process, timed and
// its page faults counted. "store": as the read result window makes it, written into the
// dump store the window prepares once its main window is up; "string": FormatHexDump's own
// fresh string, for comparison. bench/first_dump.sh runs it once per figure.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "boardtests/memory/frame_memory.h"
#include "boardtests/memory/hex_dump.h"
#include "boardtests/memory/target_memory.h"
#include "ui/dialog.h"

namespace {

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

}  // namespace

int main(int argc, char** argv) {
    const bool store = argc == 2 && std::strcmp(argv[1], "store") == 0;
    if (argc != 2 || (!store && std::strcmp(argv[1], "string") != 0)) {
        std::fprintf(stderr, "usage: zorvane_first_dump store|string\n");
        return 64;
    }
    std::vector<uint8_t> bytes(0x100000);
    std::mt19937 random(12345);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    // The read result window's dialog, its store prepared as prepareDumpStore does.
    ui::Dialog window(readResultDialogTemplate());
    if (store) window.keepItemTextStore(readresult::Dump, hexdump::textSize(bytes.size()));
    std::string text;

    const long faults = minorFaults();
    const auto start = std::chrono::steady_clock::now();
    if (store)
        window.rewriteItemText(readresult::Dump, [&](std::string& t) {
            hexdump::formatTextInto(t, bytes.data(), bytes.size(), 0);
        });
    else
        text = FormatHexDump(bytes.data(), bytes.size(), 0);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long faulted = minorFaults() - faults;

    const std::string& dump = store ? window.state(readresult::Dump).text : text;
    if (dump.size() != hexdump::textSize(bytes.size())) return 1;
    std::printf("%.4f ms %ld faults\n", ms, faulted);
    return 0;
}
