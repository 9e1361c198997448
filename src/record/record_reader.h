#pragma once
// Reading run records back: for the history, the exports and the history window. A record is
// outside input (it may be damaged, or made by hand): every line must be JSON, and every
// field the program knows must have its type and lie in its range, or the record is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boardlib/test_outcome.h"
#include "diagnosis/measurement.h"
#include "platform/json.h"

namespace record {

using platform::Json;

struct LoadedRecord {
    std::string path;
    Json header = Json::object();
    std::vector<Json> tests;
    std::optional<Json> closing;  // absent: the run was interrupted

    bool interrupted() const { return !closing.has_value(); }
    // 正常終了 / 異常終了 / キャンセル / 中止, or "interrupted".
    std::string verdictText() const;
    std::vector<std::string> failedTests() const;
};

// Typed reads of an object's member, with a fallback for a missing or other-typed one.
std::string text(const Json& object, const char* key, std::string fallback = {});
int64_t integer(const Json& object, const char* key, int64_t fallback = 0);
double number(const Json& object, const char* key, double fallback = 0);

// A test line's outcome: as written, or for a record of format 1 or 2 from its result.
TestOutcome outcomeOf(const Json& test);
// A test line's measurements: as written, or for a record of format 1 or 2 those its diagnosis
// holds (the converters' fits and check points, the compares' counts) and its duration.
std::vector<Measurement> measurementsOf(const Json& test);

// Reads a record; a last line cut off by a crash is left out. nullopt (error set, naming the
// file and line) for a file that cannot be read, has no header, or holds a line that is not
// JSON or a known field out of its type or range.
std::optional<LoadedRecord> loadRecord(const std::string& path, std::string& error);
std::optional<LoadedRecord> parseRecord(std::string_view text, const std::string& path,
                                        std::string& error);
// What a record's fields may hold, for the command line and the dialogs as well: a name
// (serial, operator, station) in characters, a metadata value in bytes. A line nested deeper
// than kMaxNesting is refused before it is parsed.
inline constexpr std::size_t kNameChars = 128;
inline constexpr std::size_t kTextChars = 256;
inline constexpr std::size_t kMetaValueBytes = 4096;
inline constexpr int kMaxNesting = 64;
// Characters of UTF-8 text.
std::size_t utf8Length(std::string_view text);

// One line of a record, read and checked (error without file and line).
std::optional<Json> parseRecordLine(std::string_view line, std::string& error);

// Every record of the list that reads; each that does not is named in problems.
std::vector<LoadedRecord> loadRecords(const std::vector<std::string>& paths,
                                      std::vector<std::string>& problems);

// The record files of a folder (*.jsonl), newest first by name.
std::vector<std::string> recordFiles(const std::string& dir);

}  // namespace record
