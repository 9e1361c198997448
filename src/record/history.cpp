#include "record/history.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/file_read.h"
#include "platform/text_encoding.h"
#include "record/record_reader.h"
#include "record/run_record.h"

namespace record {

namespace {

// The history shows a few members of each line, and a record is mostly test logs: building
// every line as a JSON document would cost several times the reading of the files. A skim
// finds the wanted members of a line, skipping every other value by its quotes and brackets
// without decoding it. Whatever it does not expect (a line it cannot skim, a value that is
// not a plain string or integer) sends the line to the full reader, whose checks and
// messages then hold.
class LineSkim {
  public:
    static constexpr int kMax = 12;
    LineSkim(std::string_view line, std::initializer_list<std::string_view> keys) : t_(line) {
        for (std::string_view k : keys) keys_[count_++] = k;
        ok_ = object();
    }
    bool ok() const { return ok_; }
    bool has(int i) const { return !raw_[i].empty(); }
    // The member's text, or false when it is absent or not a string this skim can take.
    bool text(int i, std::string& out) const {
        std::string_view v = raw_[i];
        if (v.empty()) return out.clear(), true;  // absent: the fallback
        if (v.size() < 2 || v.front() != '"' || v.find('\\') != std::string_view::npos)
            return false;
        v = v.substr(1, v.size() - 2);
        if (!platform::isValidUtf8(v)) return false;
        out.assign(v);
        return true;
    }
    bool integer(int i, int64_t low, int64_t high, int64_t& out) const {
        std::string_view v = raw_[i];
        if (v.empty()) return out = 0, true;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
        return ec == std::errc() && end == v.data() + v.size() && out >= low && out <= high;
    }

  private:
    void blanks() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\r')) ++p_;
    }
    bool string() {
        if (p_ >= t_.size() || t_[p_] != '"') return false;
        // To the next quote that no backslash escapes (memchr: logs are long).
        for (std::size_t from = p_ + 1;;) {
            const void* hit = std::memchr(t_.data() + from, '"', t_.size() - from);
            if (!hit) return false;
            std::size_t q = static_cast<const char*>(hit) - t_.data();
            std::size_t slashes = 0;
            while (q - slashes > p_ + 1 && t_[q - slashes - 1] == '\\') ++slashes;
            if (slashes % 2 == 0) {
                p_ = q + 1;
                return true;
            }
            from = q + 1;
        }
    }
    // Any value, to its end; nested objects and arrays by their brackets.
    bool value() {
        if (p_ >= t_.size()) return false;
        char c = t_[p_];
        if (c == '"') return string();
        if (c != '{' && c != '[') {
            std::size_t start = p_;
            while (p_ < t_.size() && t_[p_] != ',' && t_[p_] != '}' && t_[p_] != ']' &&
                   t_[p_] != ' ')
                ++p_;
            return p_ > start;
        }
        int depth = 0;
        while (p_ < t_.size()) {
            c = t_[p_];
            if (c == '"') {
                if (!string()) return false;
                continue;
            }
            if (c == '{' || c == '[') {
                if (++depth > 64) return false;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return ++p_, true;
            }
            ++p_;
        }
        return false;
    }
    bool object() {
        blanks();
        if (p_ >= t_.size() || t_[p_] != '{') return false;
        ++p_;
        for (;;) {
            blanks();
            std::size_t keyStart = p_;
            if (!string()) return false;
            std::string_view key = t_.substr(keyStart + 1, p_ - keyStart - 2);
            if (key.find('\\') != std::string_view::npos) return false;  // an escaped name
            blanks();
            if (p_ >= t_.size() || t_[p_] != ':') return false;
            ++p_;
            blanks();
            std::size_t valueStart = p_;
            if (!value()) return false;
            for (int i = 0; i < count_; ++i)
                if (key == keys_[i]) raw_[i] = t_.substr(valueStart, p_ - valueStart);
            blanks();
            if (p_ < t_.size() && t_[p_] == ',') {
                ++p_;
                continue;
            }
            if (p_ >= t_.size() || t_[p_] != '}') return false;
            ++p_;
            blanks();
            return p_ == t_.size();
        }
    }

    std::string_view t_;
    std::size_t p_ = 0;
    std::string_view keys_[kMax];
    std::string_view raw_[kMax];
    int count_ = 0;
    bool ok_ = false;
};

constexpr int64_t kInt32Low = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32High = std::numeric_limits<int32_t>::max();

// The members the history takes from a line, whatever its kind, in any order.
enum Member { Record, Name, Result, Format, Serial, Operator, Station, StartTime, BoardId, Status };

// What one line adds to the entry; false with error for a line that does not read.
bool addLine(std::string_view line, HistoryEntry& e, bool& haveHeader, bool& closed,
             std::string& error) {
    // One skim finds the kind and the members of every kind: a record may hold its members
    // in any order (another writer's, a tool's), and each order reads at the same speed.
    const LineSkim s(line, {"record", "name", "result", "format", "serial", "operator", "station",
                            "startTime", "boardId", "status"});
    std::string kind;
    if (s.ok() && s.text(Record, kind)) {
        if (kind == "test") {
            if (!haveHeader) return true;
            std::string name;
            int64_t result = 0;
            if (s.text(Name, name) && s.integer(Result, kInt32Low, kInt32High, result)) {
                if (result != 0) e.failedTests.push_back(std::move(name));
                return true;
            }
        } else if (kind == "header") {
            if (haveHeader) return true;
            int64_t format = 0, board = 0;
            if (s.integer(Format, 0, kRecordFormat, format) && format != 0 &&
                s.text(Serial, e.serial) && s.text(Operator, e.operatorName) &&
                s.text(Station, e.station) && s.text(StartTime, e.startTime) &&
                s.integer(BoardId, 0, kInt32High, board)) {
                e.boardId = static_cast<int>(board);
                haveHeader = true;
                return true;
            }
        } else if (kind == "end") {
            if (!haveHeader) return true;
            if (s.text(Status, e.verdict)) {
                if (!s.has(Status)) e.verdict = "interrupted";
                closed = true;
                return true;
            }
        } else {
            return true;  // a kind the history does not show
        }
    }
    // Anything else: the full reader, with its checks.
    auto value = parseRecordLine(line, error);
    if (!value) return false;
    kind = text(*value, "record");
    if (kind == "header" && !haveHeader) {
        e.serial = text(*value, "serial");
        e.operatorName = text(*value, "operator");
        e.station = text(*value, "station");
        e.startTime = text(*value, "startTime");
        e.boardId = static_cast<int>(integer(*value, "boardId"));
        haveHeader = true;
    } else if (kind == "test" && haveHeader) {
        if (integer(*value, "result") != 0) e.failedTests.push_back(text(*value, "name"));
    } else if (kind == "end" && haveHeader) {
        e.verdict = text(*value, "status", "interrupted");
        closed = true;
    }
    return true;
}

}  // namespace

std::optional<HistoryEntry> readHistoryEntry(const std::string& path, std::string& error) {
    auto content = platform::readWholeFile(path);
    if (!content) {
        error = path + ": " + platform::cannotBeRead(errno);
        return std::nullopt;
    }
    return historyEntryOf(*content, path, error);
}

std::optional<HistoryEntry> historyEntryOf(std::string_view text, const std::string& path,
                                           std::string& error) {
    HistoryEntry e;
    e.path = path;
    bool haveHeader = false, closed = false;
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) break;  // cut off by a crash
        ++lineNumber;
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        std::string why;
        if (!addLine(line, e, haveHeader, closed, why)) {
            error = path + ":" + std::to_string(lineNumber) + ": " + why;
            return std::nullopt;
        }
    }
    if (!haveHeader) {
        error = path + ": not a run record (no header line)";
        return std::nullopt;
    }
    if (!closed) e.verdict = "interrupted";
    return e;
}

std::vector<HistoryEntry> loadHistory(const std::string& dir, const std::string& serialFilter,
                                      std::vector<std::string>& problems) {
    std::vector<HistoryEntry> entries;
    for (const auto& path : recordFiles(dir)) {
        std::string error;
        auto e = readHistoryEntry(path, error);
        if (!e) {
            problems.push_back(error);
            continue;
        }
        if (!serialFilter.empty() && e->serial != serialFilter) continue;
        entries.push_back(std::move(*e));
    }
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const HistoryEntry& a, const HistoryEntry& b) { return a.startTime > b.startTime; });
    return entries;
}

std::string historyField(std::string_view s) {
    // Any field may hold anything; a tab, a line break or another control character would
    // split or forge a line.
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F)
            out += ' ';
        else
            out += static_cast<char>(c);
    }
    return out.empty() ? std::string("-") : out;
}

std::string historyLine(const HistoryEntry& e) {
    // "2026-12-18T15:47:20.125+09:00" reads as "2026-12-18 15:47:20".
    std::string when = e.startTime.substr(0, 19);
    if (when.size() > 10) when[10] = ' ';
    std::string failed;
    for (const auto& name : e.failedTests) failed += (failed.empty() ? "" : ", ") + name;
    return historyField(when) + "\t" + std::to_string(e.boardId) + "\t" + historyField(e.serial) +
           "\t" + historyField(e.operatorName) + "\t" + historyField(e.verdict) + "\t" +
           historyField(failed);
}

}  // namespace record
