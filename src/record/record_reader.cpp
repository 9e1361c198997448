#include "record/record_reader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/file_read.h"
#include "platform/files.h"

namespace record {

std::string LoadedRecord::verdictText() const {
    if (!closing) return "interrupted";
    return closing->text("status", "interrupted");
}

std::vector<std::string> LoadedRecord::failedTests() const {
    std::vector<std::string> names;
    for (const auto& t : tests)
        if (t.number("result", 0) != 0) names.push_back(t.text("name"));
    return names;
}

std::optional<LoadedRecord> loadRecord(const std::string& path, std::string& error) {
    auto read = platform::readWholeFile(path);
    if (!read) {
        error = path + ": " + platform::cannotBeRead(errno);
        return std::nullopt;
    }
    const std::string text = std::move(*read);
    LoadedRecord rec;
    rec.path = path;
    bool haveHeader = false;
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // Without its line end the line was being written when the run stopped.
        if (end == std::string::npos) break;
        ++lineNumber;
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        std::string parseError;
        auto value = JsonValue::parse(line, parseError);
        if (!value || !value->isObject()) {
            error = path + ":" + std::to_string(lineNumber) + ": " +
                    (value ? "not an object" : parseError);
            return std::nullopt;
        }
        std::string kind = value->text("record");
        if (kind == "header" && !haveHeader) {
            rec.header = std::move(*value);
            haveHeader = true;
        } else if (kind == "test" && haveHeader) {
            rec.tests.push_back(std::move(*value));
        } else if (kind == "end" && haveHeader) {
            rec.closing = std::move(*value);
        }
    }
    if (!haveHeader) {
        error = path + ": not a run record (no header line)";
        return std::nullopt;
    }
    return rec;
}

std::vector<std::string> recordFiles(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(platform::pathFromUtf8(dir), ec), end;
         !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".jsonl" && it->is_regular_file(ec))
            files.push_back(platform::utf8FromPath(it->path()));
    // Names begin with the start time, so the name order is the time order.
    std::sort(files.begin(), files.end(), std::greater<>());
    return files;
}

}  // namespace record
