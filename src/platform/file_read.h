#pragma once
// Opening a path for reading. Only a regular file is read: a directory opens on Linux and
// then reads as empty or fails on the first read (errno EISDIR), and a FIFO or a device
// would block in open() or read without end (errno ENODEV, "not a regular file"). Opening
// never blocks, so a FIFO is refused at once.
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// errno of a path that is neither a regular file nor a directory.
inline constexpr int kNotRegularFile = ENODEV;
// The most any text input file of the program may hold: none that is real comes near it.
inline constexpr std::size_t kTextFileLimit = 16u << 20;

// "-" opens standard input.
// A descriptor open for reading, or -1 with errno set.
int openForReading(const std::string& path);
// The same as a stream ("rb"), or null with errno set.
std::FILE* openFileForReading(const std::string& path);
// The whole content, or nullopt (errno set) when the file cannot be opened or read, or holds
// more than limit bytes (errno EFBIG; a regular file that large is refused before reading).
std::optional<std::string> readWholeFile(const std::string& path,
                                         std::size_t limit = kTextFileLimit);

// What ends a read of standard input that never ends (a pipe nobody closes): the deadline,
// or SIGINT or SIGTERM where the reading thread has them blocked (a headless run); on Windows
// Ctrl+C (SIGINT) or Ctrl+Break (SIGTERM) during the read. stopped gets the signal, 0 for the
// deadline, and must not return. Set once, before any read.
void setStandardInputStop(std::optional<std::chrono::steady_clock::time_point> deadline,
                          std::function<void(int signal)> stopped);

// How a reader names a failed open or read of readWholeFile for errno error:
// "cannot be read", then ": not a regular file" or ": larger than 16 MiB" where that is why.
std::string cannotBeRead(int error);

}  // namespace platform
