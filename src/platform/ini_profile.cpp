#include "platform/ini_profile.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

struct Line {
    std::size_t begin = 0;  // first byte of the line
    std::size_t end = 0;    // one past its last byte before the line end
    std::size_t next = 0;   // first byte of the following line
    enum Kind { Other, Section, Key } kind = Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
};

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        std::size_t nl = text.find('\n', pos);
        line.next = nl == std::string_view::npos ? text.size() : nl + 1;
        line.end = nl == std::string_view::npos ? text.size() : nl;
        if (line.end > line.begin && text[line.end - 1] == '\r') --line.end;
        std::string_view body = text.substr(line.begin, line.end - line.begin);
        if (line.begin == 0 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
        std::string_view t = trim(body);
        if (!t.empty() && t.front() == '[') {
            line.kind = Line::Section;
            std::size_t close = t.find(']');
            line.name = trim(
                t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        } else if (!t.empty() && t.front() != ';') {
            line.kind = Line::Key;
            std::size_t eq = t.find('=');
            line.name = trim(t.substr(0, eq));
            line.value = eq == std::string_view::npos ? std::string_view{} : trim(t.substr(eq + 1));
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

// Index range [first, last) of the key lines of the first section with that name.
struct SectionRange {
    std::size_t header = 0, first = 0, last = 0;
};
std::optional<SectionRange> findSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Line::Section || !sameName(lines[i].name, section)) continue;
        SectionRange r{i, i + 1, i + 1};
        while (r.last < lines.size() && lines[r.last].kind != Line::Section) ++r.last;
        return r;
    }
    return std::nullopt;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string unquoted(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

}  // namespace

std::optional<std::string> profileValue(std::string_view contents, std::string_view section,
                                        std::string_view key) {
    auto lines = splitLines(contents);
    auto range = findSection(lines, section);
    if (!range) return std::nullopt;
    for (std::size_t i = range->first; i < range->last; ++i)
        if (lines[i].kind == Line::Key && sameName(lines[i].name, key))
            return unquoted(lines[i].value);
    return std::nullopt;
}

std::string withProfileValue(std::string_view contents, std::string_view section,
                             std::string_view key, std::string_view value) {
    std::string nl = contents.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    auto lines = splitLines(contents);
    std::string out;
    auto range = findSection(lines, section);
    if (!range) {
        out.assign(contents);
        if (!out.empty() && out.back() != '\n') out += nl;
        out += "[" + std::string(section) + "]" + nl + std::string(key) + "=" + std::string(value) +
               nl;
        return out;
    }
    for (std::size_t i = range->first; i < range->last; ++i) {
        const Line& line = lines[i];
        if (line.kind != Line::Key || !sameName(line.name, key)) continue;
        // The key keeps its spelling and the line its end; only the value changes.
        std::size_t nameStart = static_cast<std::size_t>(line.name.data() - contents.data());
        out.assign(contents.substr(0, nameStart));
        out += line.name;
        out += "=";
        out += value;
        out += contents.substr(line.end);
        return out;
    }
    // A new key goes after the section's last non-blank line.
    std::size_t after = range->header;
    for (std::size_t i = range->first; i < range->last; ++i)
        if (!trim(contents.substr(lines[i].begin, lines[i].end - lines[i].begin)).empty())
            after = i;
    const Line& anchor = lines[after];
    out.assign(contents.substr(0, anchor.next));
    if (anchor.next == anchor.end) out += nl;  // the anchor was the last line, without an end
    out += std::string(key) + "=" + std::string(value) + nl;
    out += contents.substr(anchor.next);
    return out;
}

uint32_t readProfileInt(const std::string& path, std::string_view section, std::string_view key,
                        uint32_t defaultValue) {
    auto value = profileValue(readWholeFile(path), section, key);
    if (!value || value->empty()) return defaultValue;
    std::string_view v = *value;
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    uint32_t result = 0;
    for (char c : v) {
        if (c < '0' || c > '9') break;
        result = result * 10u + static_cast<uint32_t>(c - '0');
    }
    return negative ? 0u - result : result;
}

std::string readProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view defaultValue,
                              std::size_t bufferSize) {
    auto value = profileValue(readWholeFile(path), section, key);
    std::string text = value ? *value : std::string(defaultValue);
    std::size_t limit = bufferSize == 0 ? 0 : bufferSize - 1;
    if (text.size() > limit) {
        // Never end on half a character: a cut path would name a file that does not exist.
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    for (std::string_view part : {section, key, value})
        if (part.find_first_of("\r\n") != std::string_view::npos) return false;
    std::string updated = withProfileValue(readWholeFile(path), section, key, value);
    std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(updated.data(), static_cast<std::streamsize>(updated.size()));
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
