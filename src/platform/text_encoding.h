#pragma once
// The encodings a settings file may come in, recognised from its bytes, and the conversion
// between them and the UTF-8 the program works in. A decoded text remembers where each of
// its characters lies in the file, so a writer can change one value and copy every other
// byte of the file as it was.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class TextEncoding {
    Utf8,     // no byte-order mark (Linux: the usual form)
    Utf8Bom,  // EF BB BF
    Utf16Le,  // FF FE
    Utf16Be,  // FE FF
    Cp932,    // Shift-JIS as the Japanese workstation writes it (Linux: a file not UTF-8)
    Ansi,     // the system's ANSI code page (Windows: a file without byte-order mark)
};

// What a file without a byte-order mark is taken to be when it is new: UTF-8 on Linux, the
// ANSI code page on Windows.
TextEncoding nativeTextEncoding();

struct DecodedText {
    TextEncoding encoding = TextEncoding::Utf8;
    std::size_t bomSize = 0;
    std::string utf8;
    // origin[i]: offset in the file of the character that byte i of utf8 belongs to;
    // origin[utf8.size()] is where the text ends: the size of the file, but for the odd
    // last byte of a UTF-16 file.
    std::vector<std::size_t> origin;
};

// Recognises the encoding from the start of the bytes (byte-order marks as marked; else the
// ANSI code page on Windows; on Linux UTF-8 unless the bytes are not valid UTF-8, then code
// page 932) and decodes. Bytes that are no character of the encoding become U+FFFD (in a
// code page: its default character '・', as the platform reads them).
DecodedText decodeText(std::string_view bytes);

// The UTF-8 text in the encoding, without byte-order mark; nullopt when a character has no
// form in it.
std::optional<std::string> encodeText(std::string_view utf8, TextEncoding encoding);

std::string_view byteOrderMark(TextEncoding encoding);

// Whether the bytes are UTF-8 without a fault (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes);
// Whether the text holds a control character (below U+0020, or DEL): a value that must stay
// one line of plain text.
bool hasControlCharacter(std::string_view text);

}  // namespace platform
