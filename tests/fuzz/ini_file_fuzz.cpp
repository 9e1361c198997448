// The strict INI reader of scenario and parameter files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto file = platform::IniFile::parse(text, "fuzz.ini", error);
    // Every refusal names the file and the line.
    if (!file) {
        if (error.rfind("fuzz.ini:", 0) != 0) __builtin_trap();
        return 0;
    }
    int previous = 0;
    for (const auto& e : file->entries()) {
        if (e.line <= previous || e.key.empty()) __builtin_trap();
        previous = e.line;
    }
    // Nothing claimed: the first entry is reported, its section being unknown, by the line of
    // that section's header above it (the entry's own line before any header).
    if (!file->entries().empty()) {
        const auto& first = file->entries().front();
        int line = first.line;
        for (const auto& s : file->sections())
            if (s.name == first.section && s.line < first.line) line = s.line;
        std::string unclaimed = file->finish();
        std::string where = "fuzz.ini:" + std::to_string(line) + ": ";
        if (unclaimed.rfind(where, 0) != 0) __builtin_trap();
        // Claimed, every entry is accounted for.
        for (auto& e : file->entries()) {
            auto* taken = file->take(e.section, e.key);
            if (taken != &e) __builtin_trap();
        }
        if (!file->finish().empty()) __builtin_trap();
    }
    return 0;
}
