#include "platform/text_encoding.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kCodePageDefault = 0x30FB;

// The lead byte tells the length and each later byte carries six bits: U+30FB becomes E3 83 BB.
// Surrogates are not checked for, so callers must replace them first.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at the start of s (its code point in c), 0 if none.
std::size_t utf8Sequence(std::string_view s, char32_t& c) {
    // On a result of 0, c may be unset or half built and must not be used.
    if (s.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = b(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t n;
    char32_t min;
    // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so neither
    // is a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, c = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is invalid, and the bytes past the end are not
    // read.
    if (s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(i) & 0x3F);
    }
    // The minimum catches overlong forms: E0 80 AF works out to 0x2F, which is below 0x800 and so
    // refused.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

// One character appended to the decoded text, with the file offset it came from.
void put(DecodedText& t, char32_t c, std::size_t fileOffset) {
    // A character may take up to four bytes, and each gets the same offset, so origin stays as
    // long as utf8.
    std::size_t before = t.utf8.size();
    appendUtf8(t.utf8, c);
    t.origin.insert(t.origin.end(), t.utf8.size() - before, fileOffset);
}

void decodeUtf8(DecodedText& t, std::string_view bytes, std::size_t from) {
    std::size_t pos = from;
    while (pos < bytes.size()) {
        char32_t c;
        std::size_t n = utf8Sequence(bytes.substr(pos), c);
        if (n == 0) {
            // Only one byte is skipped, so that a good character right after the damage is still
            // found: E3 83 41 gives two U+FFFD and then 'A'.
            put(t, kReplacement, pos);
            ++pos;
            continue;
        }
        // A valid sequence is copied as it is.
        t.utf8.append(bytes.substr(pos, n));
        t.origin.insert(t.origin.end(), n, pos);
        pos += n;
    }
}

// An odd last byte is left out of the text: it is no character, and what a writer adds at
// the end must go before it to stay in step with the units.
std::size_t decodeUtf16(DecodedText& t, std::string_view bytes, std::size_t from, bool bigEndian) {
    auto unit = [&](std::size_t at) -> char32_t {
        auto lo = static_cast<unsigned char>(bytes[at + (bigEndian ? 1 : 0)]);
        auto hi = static_cast<unsigned char>(bytes[at + (bigEndian ? 0 : 1)]);
        return static_cast<char32_t>(hi << 8 | lo);
    };
    std::size_t pos = from;
    while (pos + 1 < bytes.size()) {
        char32_t u = unit(pos);
        // A high surrogate counts only with a low one after it: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = U+1F600. Both units then share the offset of the first.
        if (u >= 0xD800 && u <= 0xDBFF && pos + 3 < bytes.size()) {
            char32_t low = unit(pos + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                put(t, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), pos);
                pos += 4;
                continue;
            }
        }
        // A lone surrogate has no UTF-8 form. Only its own two bytes are used up, so the unit
        // after it is decoded by itself.
        put(t, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u, pos);
        pos += 2;
    }
    // Where the last whole unit ends: for FF FE 41 00 0A, read from 2, this is 4 and not the size,
    // 5.
    return pos;
}

#ifdef _WIN32

UINT ansiCodePage() { return GetACP(); }

std::optional<std::wstring> wideFrom(std::string_view bytes, UINT codePage) {
    // MultiByteToWideChar reports a length of zero as an error, so empty text is answered here.
    if (bytes.empty()) return std::wstring();
    // The first call only measures. The flag makes invalid bytes fail here instead of being
    // quietly replaced.
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                        static_cast<int>(bytes.size()), w.data(), n);
    return w;
}

// Converts one character (of one or two bytes) of a double-byte code page.
class CodePageConverter {
  public:
    explicit CodePageConverter(UINT codePage) : codePage_(codePage) {}
    bool lead(unsigned char b) const { return IsDBCSLeadByteEx(codePage_, b) != 0; }
    std::optional<std::string> toUtf8(std::string_view bytes) {
        auto w = wideFrom(bytes, codePage_);
        if (!w) return std::nullopt;
        DecodedText t;
        // wchar_t is a little-endian UTF-16 unit of two bytes on Windows, so its memory can go
        // straight to decodeUtf16.
        std::string utf16(reinterpret_cast<const char*>(w->data()), w->size() * 2);
        decodeUtf16(t, utf16, 0, false);
        return t.utf8;
    }
    std::optional<std::string> fromUtf8(std::string_view utf8) {
        auto w = wideFrom(utf8, CP_UTF8);
        if (!w) return std::nullopt;
        if (w->empty()) return std::string();
        BOOL lossy = FALSE;
        // Without best fit, a character the code page lacks is not swapped for a lookalike; it
        // sets lossy, and the whole text is refused.
        int n = WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, w->data(),
                                    static_cast<int>(w->size()), nullptr, 0, nullptr, &lossy);
        if (n <= 0 || lossy) return std::nullopt;
        std::string out(static_cast<std::size_t>(n), '\0');
        WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, w->data(), static_cast<int>(w->size()),
                            out.data(), n, nullptr, nullptr);
        return out;
    }

  private:
    UINT codePage_;
};

#else

// The gap from A0 to DF matters: half-width katakana lie there as single bytes, and taking one for
// a lead would swallow the next character.
bool cp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Code page 932 through glibc's iconv. The descriptors are opened once per thread: opening
// one loads the conversion module, which costs more than converting a whole file.
class CodePageConverter {
  public:
    bool lead(unsigned char b) const { return cp932Lead(b); }
    std::optional<std::string> toUtf8(std::string_view bytes) {
        // Files are decoded one character at a time; a table of every character keeps that
        // from costing a conversion call each.
        static const std::vector<char32_t> table = [] {
            // Row 0 holds the single bytes and row b + 1 the pairs that start with b, hence 257
            // rows: the pair 83 41 lies at 256 * 0x84 + 0x41 = 33857. An entry of 0 means no
            // character.
            std::vector<char32_t> t(256 * 257, 0);
            auto decodeOne = [](std::string_view in) -> char32_t {
                auto utf8 = convert(descriptors().toUtf8, in);
                char32_t c = 0;
                // Only a result of exactly one code point is kept; a failed conversion leaves 0.
                return utf8 && utf8Sequence(*utf8, c) == utf8->size() ? c : 0;
            };
            for (unsigned b = 0x80; b < 0x100; ++b) {
                char one = static_cast<char>(b);
                t[b] = decodeOne(std::string_view(&one, 1));
                if (!cp932Lead(static_cast<unsigned char>(b))) continue;
                for (unsigned trail = 0x40; trail < 0x100; ++trail) {
                    char two[2] = {static_cast<char>(b), static_cast<char>(trail)};
                    t[256 * (b + 1) + trail] = decodeOne(std::string_view(two, 2));
                }
            }
            return t;
        }();
        // Takes one or two bytes, never none. ASCII has no entries in the table and would come
        // back as nullopt, so decodeCodePage deals with it before calling.
        auto b0 = static_cast<unsigned char>(bytes[0]);
        char32_t c = bytes.size() == 1
                         ? table[b0]
                         : table[256 * (b0 + 1u) + static_cast<unsigned char>(bytes[1])];
        if (c == 0) return std::nullopt;
        std::string out;
        appendUtf8(out, c);
        return out;
    }
    std::optional<std::string> fromUtf8(std::string_view utf8) {
        return convert(descriptors().fromUtf8, utf8);
    }

  private:
    struct Descriptors {
        // A failed open gives (iconv_t)-1. convert answers that with nullopt and the destructor
        // does not close it.
        iconv_t toUtf8 = iconv_open("UTF-8", "CP932");
        iconv_t fromUtf8 = iconv_open("CP932", "UTF-8");
        Descriptors() = default;
        Descriptors(const Descriptors&) = delete;
        Descriptors& operator=(const Descriptors&) = delete;
        ~Descriptors() {
            if (toUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf8);
            if (fromUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUtf8);
        }
    };
    static Descriptors& descriptors() {
        // An iconv descriptor holds conversion state and must not be used by two threads at once,
        // so each thread has its own.
        thread_local Descriptors d;
        return d;
    }
    static std::optional<std::string> convert(iconv_t cd, std::string_view in) {
        if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
        // Back to the initial state, so that an earlier conversion that failed halfway cannot
        // affect this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Room for the growth: a half-width katakana of one byte becomes three in UTF-8. What is
        // not used is cut off below.
        std::string out(in.size() * 4 + 8, '\0');
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char* dst = out.data();
        std::size_t dstLeft = out.size();
        // Input left over counts as failure too, so a caller never gets half a text.
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) || srcLeft)
            return std::nullopt;
        out.resize(out.size() - dstLeft);
        return out;
    }
};

#endif

CodePageConverter converterFor([[maybe_unused]] TextEncoding encoding) {
#ifdef _WIN32
    // Cp932 stays 932 whatever the system's own code page is; only Ansi follows the system.
    return CodePageConverter(encoding == TextEncoding::Ansi ? ansiCodePage() : 932);
#else
    return CodePageConverter();
#endif
}

// A double-byte code page, one character at a time, so each keeps its place in the file.
void decodeCodePage(DecodedText& t, std::string_view bytes, std::size_t from) {
    CodePageConverter cp = converterFor(t.encoding);
    std::size_t pos = from;
    while (pos < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[pos]);
        if (b < 0x80) {
            put(t, b, pos);
            ++pos;
            continue;
        }
        // A trail byte is never below 0x40, so a lead byte before a line end, a blank or an
        // '=' stands alone and the structure of the line survives.
        std::size_t n = cp.lead(b) && pos + 1 < bytes.size() &&
                                static_cast<unsigned char>(bytes[pos + 1]) >= 0x40
                            ? 2
                            : 1;
        auto text = cp.toUtf8(bytes.substr(pos, n));
        if (!text || text->empty()) {
            // As the platform reads it: bytes that are no character are the code page's
            // default character, '・'.
            put(t, kCodePageDefault, pos);
            // An invalid pair is passed over whole, so it leaves one default character and not
            // two.
            pos += n;
            continue;
        }
        t.utf8 += *text;
        t.origin.insert(t.origin.end(), text->size(), pos);
        pos += n;
    }
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        char32_t c;
        std::size_t n = utf8Sequence(bytes.substr(pos), c);
        // Also keeps the loop from standing still, since a length of 0 would not move pos. Empty
        // input is valid.
        if (n == 0) return false;
        pos += n;
    }
    return true;
}

bool hasControlCharacter(std::string_view text) {
    // The cast matters where char is signed: bytes of 0x80 and above would be negative there and
    // pass for control characters.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

TextEncoding nativeTextEncoding() {
#ifdef _WIN32
    // Windows can have UTF-8 as its ANSI code page. Such text then takes the UTF-8 path instead of
    // the code page converter.
    return ansiCodePage() == CP_UTF8 ? TextEncoding::Utf8 : TextEncoding::Ansi;
#else
    return TextEncoding::Utf8;
#endif
}

std::string_view byteOrderMark(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8Bom:
            return "\xEF\xBB\xBF";
        case TextEncoding::Utf16Le:
            return "\xFF\xFE";
        case TextEncoding::Utf16Be:
            return "\xFE\xFF";
        default:
            return {};
    }
}

DecodedText decodeText(std::string_view bytes) {
    DecodedText t;
    // substr gives fewer bytes for a short input, which then match no mark, so an empty file is
    // fine here.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        t.encoding = TextEncoding::Utf8Bom;
    else if (bytes.substr(0, 2) == "\xFF\xFE")
        t.encoding = TextEncoding::Utf16Le;
    else if (bytes.substr(0, 2) == "\xFE\xFF")
        t.encoding = TextEncoding::Utf16Be;
#ifdef _WIN32
    else
        t.encoding = nativeTextEncoding();
#else
    else
        t.encoding = isValidUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Cp932;
#endif
    // Zero for an encoding without a mark. The decoders start here but count from the first byte
    // of the file, so the offsets in origin include the mark.
    t.bomSize = byteOrderMark(t.encoding).size();
    t.utf8.reserve(bytes.size());
    t.origin.reserve(bytes.size() + 1);
    std::size_t end = bytes.size();
    switch (t.encoding) {
        case TextEncoding::Utf8:
        case TextEncoding::Utf8Bom:
            decodeUtf8(t, bytes, t.bomSize);
            break;
        case TextEncoding::Utf16Le:
            end = decodeUtf16(t, bytes, t.bomSize, false);
            break;
        case TextEncoding::Utf16Be:
            end = decodeUtf16(t, bytes, t.bomSize, true);
            break;
        case TextEncoding::Cp932:
        case TextEncoding::Ansi:
            decodeCodePage(t, bytes, t.bomSize);
            break;
    }
    // Makes origin one longer than utf8, so the end of the last character can be looked up like
    // the others. In code page 932 the bytes 83 41 3D become four UTF-8 bytes with origin 0, 0, 0,
    // 2, 3.
    t.origin.push_back(end);
    return t;
}

std::optional<std::string> encodeText(std::string_view utf8, TextEncoding encoding) {
    // The UTF-16 loop below relies on this: an invalid sequence has length 0 and would keep it
    // from ever moving on.
    if (!isValidUtf8(utf8)) return std::nullopt;
    switch (encoding) {
        case TextEncoding::Utf8:
        case TextEncoding::Utf8Bom:
            return std::string(utf8);
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be: {
            std::string out;
            auto unit = [&](char32_t u) {
                char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
                if (encoding == TextEncoding::Utf16Le)
                    out += lo, out += hi;
                else
                    out += hi, out += lo;
            };
            std::size_t pos = 0;
            while (pos < utf8.size()) {
                char32_t c;
                pos += utf8Sequence(utf8.substr(pos), c);
                if (c >= 0x10000) {
                    // The reverse of the pairing in decodeUtf16: U+1F600 less 0x10000 is 0xF600,
                    // which gives D83D and DE00.
                    unit(0xD800 + ((c - 0x10000) >> 10));
                    unit(0xDC00 + ((c - 0x10000) & 0x3FF));
                } else {
                    unit(c);
                }
            }
            return out;
        }
        case TextEncoding::Cp932:
        case TextEncoding::Ansi: {
            bool ascii = true;
            for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            // ASCII has the same bytes in the code page, so plain text, empty text included, is
            // written even where no converter could be opened.
            if (ascii) return std::string(utf8);
            return converterFor(encoding).fromUtf8(utf8);
        }
    }
    return std::nullopt;
}

}  // namespace platform
