#pragma once
// Settings files read and written as the board workstation's private-profile calls read
// them, so files written there (and edited by its operators) read the same here:
// - the encoding is recognised from the file's start (see text_encoding.h); values are UTF-8
//   in the program and converted at the file's edge;
// - lines end at CR, LF, CR LF or CR CR LF; "[section]" lines start sections, the name up to
//   the line's last ']'; other lines are "key=value" (a line without '=' is a key with an
//   empty value); names and values are trimmed of blank, tab, CR, vertical tab, form feed
//   and 0x1A; names compare without regard to ASCII letter case; the first section of a
//   name and its first key of a name count; one pair of enclosing quotes is removed from a
//   value, and a value ends at a NUL;
// - a write changes one key's line (or adds the key, or its section at the end) and keeps
//   every other byte of the file, its encoding, byte-order mark and line ends.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of a key in file contents, as UTF-8; nullopt when the section or the key is
// missing.
std::optional<std::string> profileValue(std::string_view contents, std::string_view section,
                                        std::string_view key);

// String read into a buffer of bufferSize bytes: the value (or the default when the key is
// missing), at most bufferSize - 1 bytes of it counted in the file's encoding (UTF-16 files:
// code units), never ending on part of a character.
std::string profileString(std::string_view contents, std::string_view section, std::string_view key,
                          std::string_view defaultValue, std::size_t bufferSize = 256);

// Integer read: the default when the key is missing or its value is empty; otherwise the
// value's first 29 characters read as the platform reads a number: blanks skipped, one
// optional sign (minus negates modulo 2^32), a prefix "0x" for hexadecimal, "0o" octal or
// "0b" binary (lower case only: "0X10" is 0), then the digits of that base up to the first
// other character, wrapping modulo 2^32; 0 when there are none.
uint32_t profileInt(std::string_view contents, std::string_view section, std::string_view key,
                    uint32_t defaultValue);

// The contents with the key set to value. nullopt when the value cannot be written: it holds
// a line break or a NUL (it would split into lines of its own), or a character the file's
// encoding has no form for.
std::optional<std::string> withProfileValue(std::string_view contents, std::string_view section,
                                            std::string_view key, std::string_view value);

// The line (from 1) that sets the key, as the reads above find it; nullopt when they find none.
std::optional<int> profileValueLine(std::string_view contents, std::string_view section,
                                    std::string_view key);

// The same reads on a file; a missing or unreadable file reads as an empty one.
uint32_t readProfileInt(const std::string& path, std::string_view section, std::string_view key,
                        uint32_t defaultValue);
std::string readProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view defaultValue,
                              std::size_t bufferSize = 256);

// Sets one key in the file (created if missing). The new contents go to a file beside it
// that then replaces it with the old file's mode and owner (or, where that cannot be done,
// are written over the file in place). A read-only file is not written. Returns false when
// nothing was written, with the reason in *error (Japanese, for the operator) if given.
bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, std::string* error = nullptr);

}  // namespace platform
