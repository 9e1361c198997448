/*
 * Converts text between UTF-8, UTF-16 and a narrow code page for calls into Windows. Each
 * conversion asks the system for the length first, then fills a string of exactly that size.
 * Narrowing is the strict direction: it gives nullopt rather than altered text, and converts its
 * result back to prove that nothing changed.
 */
#include "platform/windows_text.h"

#include "platform/windows_api.h"

namespace platform {

std::wstring wideFromUtf8(std::string_view utf8) {
    // Windows fails a call given a length of zero, so empty text is answered here.
    if (utf8.empty()) return {};
    // The explicit length keeps a terminator out of the count: "基板" is 6 bytes of UTF-8 and gives
    // n = 2.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
    return utf8;
}

std::optional<std::string> narrowFromUtf8(std::string_view utf8, unsigned codePage) {
    // CP_ACP has to become the actual page first: that may be UTF-8, for which Windows refuses the
    // no-best-fit flag and the used-default answer asked for below.
    if (codePage == CP_ACP) codePage = GetACP();
    if (codePage == CP_UTF8) return std::string(utf8);
    // Invalid UTF-8 would turn into U+FFFD on the way in and could never be expressed.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                            static_cast<int>(utf8.size()), nullptr, 0) == 0 &&
        !utf8.empty())
        return std::nullopt;
    std::wstring wide = wideFromUtf8(utf8);
    if (wide.empty()) return std::string();
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                                static_cast<int>(wide.size()), nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return std::nullopt;
    std::string narrow(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                        narrow.data(), n, nullptr, &usedDefault);
    // Some code pages map a character without reporting it; only an exact round trip counts.
    if (usedDefault || utf8FromNarrow(narrow, codePage) != utf8) return std::nullopt;
    return narrow;
}

// Goes by way of UTF-16, the form Windows converts code pages to and from. narrowFromUtf8 compares
// this result with its own input, so a change here also changes which text it accepts.
std::string utf8FromNarrow(std::string_view narrow, unsigned codePage) {
    if (narrow.empty()) return {};
    int n = MultiByteToWideChar(codePage, 0, narrow.data(), static_cast<int>(narrow.size()),
                                nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(),
                        n);
    return utf8FromWide(wide);
}

}  // namespace platform
