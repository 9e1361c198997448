#pragma once
// Opening a path for reading. A directory is no file to read: on Linux it opens, then reads
// as empty or fails on the first read, so every reader refuses it here, like a file that
// cannot be opened (errno EISDIR).
#include <cstdio>
#include <optional>
#include <string>

namespace platform {

// "-" opens standard input.
// A descriptor open for reading, or -1 with errno set.
int openForReading(const std::string& path);
// The same as a stream ("rb"), or null with errno set.
std::FILE* openFileForReading(const std::string& path);
// The whole content, or nullopt (errno set) when the file cannot be opened or read.
std::optional<std::string> readWholeFile(const std::string& path);

}  // namespace platform
