// The simulated board's check of a DSP program file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/sim_frame_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!validDspProgram(text)) return 0;
    // A program word after the END line is refused.
    if (validDspProgram(text + "\n0\n")) __builtin_trap();
    // Comments and blank lines anywhere change nothing.
    if (!validDspProgram(text + "\n; comment\n \t\n")) __builtin_trap();
    return 0;
}
