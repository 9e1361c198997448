#pragma once
// Text at the Windows system edge: UTF-8 inside the program, UTF-16 for the wide calls, and
// the system's narrow (ANSI) code page for interfaces that take only char strings.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);

// UTF-8 text in the narrow code page (CP_ACP for the system's own); nullopt when a character
// has no exact form there (no best-fit look-alikes, no '?').
std::optional<std::string> narrowFromUtf8(std::string_view utf8, unsigned codePage);
std::string utf8FromNarrow(std::string_view narrow, unsigned codePage);

}  // namespace platform
