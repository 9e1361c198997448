#pragma once
// Settings files read and written the way the configuration file has always been handled:
// "[section]" lines followed by "key=value" lines, section and key names compared without
// regard to ASCII letter case. A write changes one key's line (or adds the key, or its
// section at the end) and keeps every other byte of the file. CRLF and LF files both work.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of a key in file contents: blanks around it removed, one pair of enclosing
// quotes removed. nullopt when the section or the key is missing.
std::optional<std::string> profileValue(std::string_view contents, std::string_view section,
                                        std::string_view key);

// The contents with the key set to value. Lines end as the file's lines end (LF for new
// contents).
std::string withProfileValue(std::string_view contents, std::string_view section,
                             std::string_view key, std::string_view value);

// Integer read: the default when the key is missing or its value is empty; otherwise one
// optional sign (minus negates modulo 2^32) and the decimal digits up to the first other
// character, 0 when there are none.
uint32_t readProfileInt(const std::string& path, std::string_view section, std::string_view key,
                        uint32_t defaultValue);

// Text read into a buffer of bufferSize bytes: at most bufferSize - 1 bytes of the value,
// cut back to a whole UTF-8 character. A missing key gives the default.
std::string readProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view defaultValue,
                              std::size_t bufferSize = 256);

// Sets one key in the file (created if missing) by writing a new file beside it and
// renaming it over the old one. A value holding a line break would split into lines of
// its own and is refused. Returns false when nothing was written.
bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace platform
