#pragma once
// Files, folders and the program's own location. Paths are UTF-8 everywhere inside the
// program; only these functions meet the system, which on Windows takes wide (UTF-16) names,
// so names with Japanese characters or blanks work wherever a path is taken.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The system's path type for a UTF-8 name, and back.
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string utf8FromPath(const std::filesystem::path& path);

// std::fopen for a UTF-8 name; errno tells why it failed.
std::FILE* openFile(const std::string& path, const char* mode);

bool isRegularFile(const std::string& path);
// Renames from over to, replacing an existing file (std::rename cannot on Windows).
bool replaceFile(const std::string& from, const std::string& to);
bool removeFile(const std::string& path);
// Writes bytes to a new file beside path, synced, then renames it over path: path holds
// either its old content or all of the new one, never a cut file (a full disk, a file size
// limit). On failure the new file is removed, path is as it was, and *reason (if given) says
// why; *created (if given) whether the new file could be made at all. A link is followed; a
// device or a pipe (/dev/full) is written in place.
bool writeFileReplacing(const std::string& path, std::string_view bytes,
                        std::string* reason = nullptr, bool* created = nullptr);
// The same for content too long to hold at once: produce hands it to its sink a piece at a
// time (a sink returns false once a write failed) and returns false if it could not give all.
using ContentProducer = std::function<bool(const std::function<bool(std::string_view)>& sink)>;
bool writeFileReplacingWith(const std::string& path, const ContentProducer& produce,
                            std::string* reason = nullptr, bool* created = nullptr);
// Whether two paths name one existing file (the same device and inode), whatever the names.
bool sameFile(const std::string& a, const std::string& b);

// dir joined with name by the system's separator ("" keeps name as it is).
std::string joinPath(const std::string& dir, const std::string& name);
// The folder part of a path, with its trailing separator; "" when there is none.
std::string directoryOf(const std::string& path);

// The full path of the running program's executable; fallback when the system cannot tell.
std::string executablePath(const std::string& fallback = {});

// The process's current directory; "" when it cannot be read.
std::string currentDirectory();
bool setCurrentDirectory(const std::string& path);

// The program's arguments after its name, as UTF-8 (Windows hands main() the ANSI code page).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// An environment variable as UTF-8; nullopt when unset.
std::optional<std::string> environmentVariable(const char* name);

}  // namespace platform
