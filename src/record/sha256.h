#pragma once
// SHA-256, for the record's fingerprint of the DSP program file a run used.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace record {

// Lower-case hexadecimal digest of the bytes.
std::string sha256Hex(const void* data, std::size_t size);

struct FileDigest {
    uint64_t size = 0;
    std::string sha256;
};
// nullopt when the file cannot be read (missing, a folder, no permission).
std::optional<FileDigest> digestFile(const std::string& path);

}  // namespace record
