#pragma once
// Reading run records back: for the history, the exports and the history window.
#include <optional>
#include <string>
#include <vector>

#include "record/json_value.h"

namespace record {

struct LoadedRecord {
    std::string path;
    JsonValue header;
    std::vector<JsonValue> tests;
    std::optional<JsonValue> closing;  // absent: the run was interrupted

    bool interrupted() const { return !closing.has_value(); }
    // 正常終了 / 異常終了 / キャンセル / 中止, or "interrupted".
    std::string verdictText() const;
    std::vector<std::string> failedTests() const;
};

// Reads a record; a last line cut off by a crash is left out. nullopt (error set) for a file
// that cannot be read or has no header.
std::optional<LoadedRecord> loadRecord(const std::string& path, std::string& error);

// The record files of a folder (*.jsonl), newest first by name.
std::vector<std::string> recordFiles(const std::string& dir);

}  // namespace record
