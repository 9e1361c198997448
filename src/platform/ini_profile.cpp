#include "platform/ini_profile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/file_read.h"
#include "platform/text_encoding.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace platform {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// 0x1A is the end-of-file mark old editors leave.
bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
    return s;
}

// Positions are byte offsets into the decoded UTF-8 text.
struct Line {
    std::size_t begin = 0;       // first byte of the line
    std::size_t contentEnd = 0;  // its line end (or the end of the text)
    std::size_t next = 0;        // first byte of the following line
    enum Kind { Blank, Section, Key } kind = Blank;
    std::size_t nameBegin = 0, nameEnd = 0;    // section or key name, trimmed
    std::size_t valueBegin = 0, valueEnd = 0;  // key value, trimmed (empty without '=')
};

// Length of the line end at pos: CR CR LF (a CRLF file converted twice), CR LF, LF or CR.
std::size_t lineEndAt(std::string_view text, std::size_t pos) {
    if (text.substr(pos, 3) == "\r\r\n") return 3;
    if (text.substr(pos, 2) == "\r\n") return 2;
    return pos < text.size() && (text[pos] == '\n' || text[pos] == '\r') ? 1 : 0;
}

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        std::size_t end = text.find_first_of("\r\n", pos);
        line.contentEnd = end == std::string_view::npos ? text.size() : end;
        line.next = line.contentEnd + lineEndAt(text, line.contentEnd);
        std::size_t b = line.begin, e = line.contentEnd;
        while (b < e && isTrimmed(text[b])) ++b;
        while (e > b && isTrimmed(text[e - 1])) --e;
        if (b < e) {
            std::size_t close = text.substr(b, e - b).rfind(']');
            if (text[b] == '[' && close != std::string_view::npos && close > 0) {
                line.kind = Line::Section;
                line.nameBegin = b + 1;
                line.nameEnd = b + close;
                while (line.nameBegin < line.nameEnd && isTrimmed(text[line.nameBegin]))
                    ++line.nameBegin;
                while (line.nameEnd > line.nameBegin && isTrimmed(text[line.nameEnd - 1]))
                    --line.nameEnd;
            } else {
                line.kind = Line::Key;
                std::size_t eq = text.substr(b, e - b).find('=');
                line.nameBegin = b;
                line.nameEnd = eq == std::string_view::npos ? e : b + eq;
                while (line.nameEnd > b && isTrimmed(text[line.nameEnd - 1])) --line.nameEnd;
                line.valueBegin = line.valueEnd = e;
                if (eq != std::string_view::npos) {
                    line.valueBegin = b + eq + 1;
                    while (line.valueBegin < e && isTrimmed(text[line.valueBegin]))
                        ++line.valueBegin;
                }
            }
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

std::string_view nameOf(std::string_view text, const Line& line) {
    return text.substr(line.nameBegin, line.nameEnd - line.nameBegin);
}

// Index range [first, last) of the lines of the first section with that name.
struct SectionRange {
    std::size_t header = 0, first = 0, last = 0;
};
std::optional<SectionRange> findSection(std::string_view text, const std::vector<Line>& lines,
                                        std::string_view section) {
    section = trim(section);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Line::Section || !sameName(nameOf(text, lines[i]), section)) continue;
        SectionRange r{i, i + 1, i + 1};
        while (r.last < lines.size() && lines[r.last].kind != Line::Section) ++r.last;
        return r;
    }
    return std::nullopt;
}

const Line* findKey(std::string_view text, const std::vector<Line>& lines,
                    const SectionRange& range, std::string_view key) {
    key = trim(key);
    for (std::size_t i = range.first; i < range.last; ++i)
        if (lines[i].kind == Line::Key && sameName(nameOf(text, lines[i]), key)) return &lines[i];
    return nullptr;
}

// The value's place in the decoded text: up to a NUL, without one pair of enclosing quotes.
struct ValueSpan {
    std::size_t begin = 0, end = 0;
};
std::optional<ValueSpan> findValue(std::string_view text, std::string_view section,
                                   std::string_view key) {
    auto lines = splitLines(text);
    auto range = findSection(text, lines, section);
    if (!range) return std::nullopt;
    const Line* line = findKey(text, lines, *range, key);
    if (!line) return std::nullopt;
    ValueSpan v{line->valueBegin, line->valueEnd};
    std::size_t nul = text.substr(v.begin, v.end - v.begin).find('\0');
    if (nul != std::string_view::npos) v.end = v.begin + nul;
    if (v.end - v.begin >= 2 && (text[v.begin] == '"' || text[v.begin] == '\'') &&
        text[v.end - 1] == text[v.begin]) {
        ++v.begin;
        --v.end;
    }
    return v;
}

std::size_t utf8Length(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

uint32_t parseProfileNumber(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    uint32_t base = 10;
    if (s.size() >= 2 && s[0] == '0') {
        if (s[1] == 'x') base = 16;
        if (s[1] == 'o') base = 8;
        if (s[1] == 'b') base = 2;
        if (base != 10) s.remove_prefix(2);
    }
    uint32_t result = 0;
    for (char c : s) {
        uint32_t digit = c >= '0' && c <= '9'   ? static_cast<uint32_t>(c - '0')
                         : c >= 'a' && c <= 'z' ? static_cast<uint32_t>(c - 'a' + 10)
                         : c >= 'A' && c <= 'Z' ? static_cast<uint32_t>(c - 'A' + 10)
                                                : 99u;
        if (digit >= base) break;
        result = result * base + digit;
    }
    return negative ? 0u - result : result;
}

// The line end new lines get: the file's first one, else the platform's.
std::string lineEndOf(std::string_view text) {
    std::size_t pos = text.find_first_of("\r\n");
    if (pos != std::string_view::npos) return std::string(text.substr(pos, lineEndAt(text, pos)));
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

#ifdef _WIN32
std::wstring widePath(const std::string& path) {
    int n = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), w.data(), n);
    return w;
}
#endif

std::optional<std::string> readFileBytes(const std::string& path) { return readWholeFile(path); }

}  // namespace

std::optional<std::string> profileValue(std::string_view contents, std::string_view section,
                                        std::string_view key) {
    DecodedText text = decodeText(contents);
    auto v = findValue(text.utf8, section, key);
    if (!v) return std::nullopt;
    return text.utf8.substr(v->begin, v->end - v->begin);
}

std::optional<int> profileValueLine(std::string_view contents, std::string_view section,
                                    std::string_view key) {
    DecodedText text = decodeText(contents);
    auto lines = splitLines(text.utf8);
    auto range = findSection(text.utf8, lines, section);
    if (!range) return std::nullopt;
    const Line* line = findKey(text.utf8, lines, *range, key);
    if (!line) return std::nullopt;
    return static_cast<int>(line - lines.data()) + 1;
}

std::string profileString(std::string_view contents, std::string_view section, std::string_view key,
                          std::string_view defaultValue, std::size_t bufferSize) {
    std::size_t limit = bufferSize == 0 ? 0 : bufferSize - 1;
    DecodedText text = decodeText(contents);
    auto v = findValue(text.utf8, section, key);
    std::string_view value =
        v ? std::string_view(text.utf8).substr(v->begin, v->end - v->begin) : defaultValue;
    // The limit counts the bytes the value has in the file (a UTF-16 unit counts one), and
    // the cut never splits a character: a cut path would name a file that does not exist.
    std::size_t unitSize =
        text.encoding == TextEncoding::Utf16Le || text.encoding == TextEncoding::Utf16Be ? 2 : 1;
    std::size_t cut = 0;
    while (cut < value.size()) {
        std::size_t next = cut + utf8Length(static_cast<unsigned char>(value[cut]));
        if (next > value.size()) break;
        std::size_t size =
            v ? (text.origin[v->begin + next] - text.origin[v->begin]) / unitSize : next;
        if (size > limit) break;
        cut = next;
    }
    return std::string(value.substr(0, cut));
}

uint32_t profileInt(std::string_view contents, std::string_view section, std::string_view key,
                    uint32_t defaultValue) {
    // The platform reads the number through a string of 30 characters.
    std::string value = profileString(contents, section, key, "", 30);
    return value.empty() ? defaultValue : parseProfileNumber(value);
}

std::optional<std::string> withProfileValue(std::string_view contents, std::string_view section,
                                            std::string_view key, std::string_view value) {
    for (std::string_view part : {section, key, value})
        if (part.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
            return std::nullopt;
    DecodedText text = decodeText(contents);
    const std::string& t = text.utf8;
    std::string nl = lineEndOf(t);
    auto lines = splitLines(t);
    // A file offset for a position in the decoded text.
    auto at = [&](std::size_t pos) { return text.origin[pos]; };
    auto encode = [&](const std::string& s) { return encodeText(s, text.encoding); };
    std::string out;

    auto range = findSection(t, lines, section);
    if (!range) {
        auto added = encode("[" + std::string(section) + "]" + nl + std::string(key) + "=" +
                            std::string(value) + nl);
        auto lineEnd = encode(nl);
        if (!added || !lineEnd) return std::nullopt;
        // (Before an odd last byte of a UTF-16 file, which is no character.)
        out.assign(contents.substr(0, at(t.size())));
        if (!t.empty() && t.back() != '\n' && t.back() != '\r') out += *lineEnd;
        out += *added;
        out += contents.substr(at(t.size()));
        return out;
    }
    if (const Line* line = findKey(t, lines, *range, key)) {
        // The key keeps its spelling and the line its end; only the value changes.
        auto replaced = encode("=" + std::string(value));
        if (!replaced) return std::nullopt;
        out.assign(contents.substr(0, at(line->nameEnd)));
        out += *replaced;
        out += contents.substr(at(line->contentEnd));
        return out;
    }
    // A new key goes after the section's last line that is not blank.
    std::size_t after = range->header;
    for (std::size_t i = range->first; i < range->last; ++i)
        if (lines[i].kind != Line::Blank) after = i;
    const Line& anchor = lines[after];
    bool unterminated = anchor.next == anchor.contentEnd;  // the last line, without an end
    auto added =
        encode((unterminated ? nl : "") + std::string(key) + "=" + std::string(value) + nl);
    if (!added) return std::nullopt;
    out.assign(contents.substr(0, at(anchor.next)));
    out += *added;
    out += contents.substr(at(anchor.next));
    return out;
}

uint32_t readProfileInt(const std::string& path, std::string_view section, std::string_view key,
                        uint32_t defaultValue) {
    return profileInt(readFileBytes(path).value_or(""), section, key, defaultValue);
}

std::string readProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view defaultValue,
                              std::size_t bufferSize) {
    return profileString(readFileBytes(path).value_or(""), section, key, defaultValue, bufferSize);
}

namespace {

bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

constexpr const char* kReadOnly = "読み取り専用のファイルです。";
constexpr const char* kNotAFile = "ファイルではありません。";
constexpr const char* kUnreadable = "ファイルを読み込めません。";
constexpr const char* kUnwritable = "ファイルに書き込めません。";
constexpr const char* kBadValue = "ファイルの文字コードで表せない文字か改行を含む値です。";

#ifdef _WIN32

bool writeWhole(HANDLE h, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) return false;
        done += n;
    }
    return FlushFileBuffers(h) != 0;
}

bool replaceFile(const std::string& path, const std::string& contents, bool exists,
                 std::string* error) {
    std::wstring target = widePath(path);
    std::wstring temp = target + L".new";
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // No room for a file beside it: write over the file itself.
        h = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr,
                        exists ? TRUNCATE_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail(error, kUnwritable);
        bool ok = writeWhole(h, contents);
        CloseHandle(h);
        return ok || fail(error, kUnwritable);
    }
    bool ok = writeWhole(h, contents);
    CloseHandle(h);
    // ReplaceFile keeps the old file's attributes, owner and access rights.
    ok = ok && (exists ? ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                       : MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0);
    if (!ok) {
        DeleteFileW(temp.c_str());
        return fail(error, kUnwritable);
    }
    return true;
}

#else

bool writeWhole(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeInPlace(const std::string& path, const std::string& contents, std::string* error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(error, kUnwritable);
    bool ok = writeWhole(fd, contents) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok || fail(error, kUnwritable);
}

// The new contents go to a file beside the old one, which they then replace, so a failure
// half way never leaves a cut file. The new file gets the old one's mode and owner.
bool replaceFile(const std::string& path, const std::string& contents, const struct stat* old,
                 std::string* error) {
    std::string temp = path + ".new" + std::to_string(::getpid());
    ::unlink(temp.c_str());  // left by a process of that id that was killed
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A directory that takes no new file may still hold a file we may write.
        if (old && (errno == EACCES || errno == EPERM || errno == EROFS))
            return writeInPlace(path, contents, error);
        return fail(error, kUnwritable);
    }
    bool ownerKept = true;
    if (old) {
        ::fchmod(fd, old->st_mode & 07777);
        ownerKept = ::fchown(fd, old->st_uid, old->st_gid) == 0;
    }
    bool ok = ownerKept && writeWhole(fd, contents) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    // A file of another owner that we may write keeps its owner when written in place.
    if (!ownerKept) return writeInPlace(path, contents, error);
    return fail(error, kUnwritable);
}

#endif

}  // namespace

bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, std::string* error) {
#ifdef _WIN32
    DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return fail(error, kNotAFile);
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) return fail(error, kReadOnly);
    const std::string& target = path;
#else
    // A link to the file stays a link: the file it names is written.
    std::string target = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        auto resolved = std::filesystem::canonical(path, ec);
        if (!ec) target = resolved.string();
    }
    struct stat st;
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return fail(error, kNotAFile);
    // The mode bits count even for root, who could write the file anyway.
    if (exists && ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
        return fail(error, kReadOnly);
#endif
    std::string before;
    if (exists) {
        auto bytes = readFileBytes(target);
        if (!bytes) return fail(error, kUnreadable);
        before = std::move(*bytes);
    }
    auto updated = withProfileValue(before, section, key, value);
    if (!updated) return fail(error, kBadValue);
    if (exists && *updated == before) return true;
#ifdef _WIN32
    return replaceFile(target, *updated, exists, error);
#else
    return replaceFile(target, *updated, exists ? &st : nullptr, error);
#endif
}

}  // namespace platform
