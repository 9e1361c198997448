#include "platform/ini_file.h"

#include <algorithm>

#include "platform/file_read.h"
#include "platform/text_encoding.h"

namespace platform {

// Folds A to Z only, independent of the locale; the bytes of other UTF-8 characters must match
// exactly.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::optional<uint32_t> parseStrictUint(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int base = 10;
    // "0x" alone is too short for the prefix, stays decimal and is refused at the x. "0x1F"
    // becomes 1 * 16 + 15 = 31. Signs and blanks are refused, and leading zeros stay decimal:
    // "010" is 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + d;
        // Tested after each digit, so the 64-bit value cannot wrap however long the text is:
        // 4294967295 passes, 4294967296 does not.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

namespace {
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}
}  // namespace

// Makes control bytes visible, so a name from the file cannot break up or disturb the message it
// is quoted in: byte 0x1B is shown as \x1b.
std::string shownName(std::string_view name) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<IniFile> IniFile::load(const std::string& path, std::string& error) {
    auto text = readWholeFile(path);
    if (!text) {
        error = path + ":0: " + cannotBeRead(errno);
        return std::nullopt;
    }
    return parse(*text, path, error);
}

std::optional<IniFile> IniFile::parse(std::string_view text, const std::string& name,
                                      std::string& error) {
    IniFile file;
    file.fileName_ = name;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string current;
    bool inSection = false;
    auto fail = [&](int lineNo, const std::string& problem) {
        error = name + ":" + std::to_string(lineNo) + ": " + problem;
        return std::nullopt;
    };
    // What a file holds ends up in records, reports and exports, which are UTF-8: a file in
    // another encoding, or a damaged one, is refused at its first faulty line, comments too.
    if (!isValidUtf8(text)) {
        int lineNo = 1;
        for (std::size_t pos = 0;; ++lineNo) {
            std::size_t end = std::min(text.find('\n', pos), text.size());
            if (!isValidUtf8(text.substr(pos, end - pos)) || end == text.size()) break;
            pos = end + 1;
        }
        return fail(lineNo, "not UTF-8 text");
    }
    int lineNo = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        ++lineNo;
        std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3)
                return fail(lineNo, "malformed section line");
            current = std::string(trim(line.substr(1, line.size() - 2)));
            inSection = true;
            for (const auto& s : file.sections_)
                if (equalsIgnoreCase(s.name, current))
                    return fail(lineNo, "section [" + shownName(current) +
                                            "] given twice, first at line " +
                                            std::to_string(s.line));
            file.sections_.push_back({current, lineNo});
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return fail(lineNo, "expected key = value");
        if (!inSection) return fail(lineNo, "key outside of any section");
        std::string_view key = trim(line.substr(0, eq));
        if (key.empty()) return fail(lineNo, "empty key");
        // Every key of a section follows its section line, so only the last section counts.
        for (auto e = file.entries_.rbegin(); e != file.entries_.rend() && e->section == current;
             ++e)
            if (equalsIgnoreCase(e->key, key))
                return fail(lineNo, "key \"" + shownName(key) + "\" of [" + shownName(current) +
                                        "] given twice, first at line " + std::to_string(e->line));
        file.entries_.push_back(
            {current, std::string(key), std::string(trim(line.substr(eq + 1))), lineNo, false});
    }
    return file;
}

void IniFile::asked(std::string_view section) {
    for (const auto& s : askedSections_)
        if (equalsIgnoreCase(s, section)) return;
    askedSections_.emplace_back(section);
}

IniEntry* IniFile::take(std::string_view section, std::string_view key) {
    asked(section);
    for (auto& e : entries_) {
        if (!e.claimed && equalsIgnoreCase(e.section, section) && equalsIgnoreCase(e.key, key)) {
            e.claimed = true;
            return &e;
        }
    }
    return nullptr;
}

std::vector<IniEntry*> IniFile::unclaimed(std::string_view section) {
    asked(section);
    std::vector<IniEntry*> out;
    for (auto& e : entries_)
        if (!e.claimed && equalsIgnoreCase(e.section, section)) out.push_back(&e);
    return out;
}

void IniFile::fail(int line, const std::string& problem) {
    // Later problems are dropped, so the first one reported stands.
    if (error_.empty()) error_ = fileName_ + ":" + std::to_string(line) + ": " + problem;
}

std::string IniFile::finish() {
    if (!error_.empty()) return error_;
    for (auto& e : entries_) {
        if (e.claimed) continue;
        bool known = false;
        for (const auto& s : askedSections_) known = known || equalsIgnoreCase(s, e.section);
        if (!known) {
            int line = e.line;
            for (const auto& s : sections_)
                if (s.name == e.section && s.line < e.line) line = s.line;
            return fileName_ + ":" + std::to_string(line) + ": unknown section [" +
                   shownName(e.section) + "]";
        }
        return fileName_ + ":" + std::to_string(e.line) + ": unknown key \"" + shownName(e.key) +
               "\" in [" + shownName(e.section) + "]";
    }
    return {};
}

}  // namespace platform
