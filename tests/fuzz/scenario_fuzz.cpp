// The simulator's scenario file, read as --sim reads it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/sim_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto board = SimBoard::createFromText(text, "fuzz.ini", error);
    if (!board && error.rfind("fuzz.ini:", 0) != 0) __builtin_trap();
    return 0;
}
