#pragma once
// The history of runs: one entry per record of the results folder, newest first.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace record {

struct HistoryEntry {
    std::string path;
    std::string startTime;  // ISO form of the header
    int boardId = 0;
    std::string serial, operatorName, station;
    std::string verdict;  // 正常終了 / 異常終了 / キャンセル / 中止 / interrupted
    std::vector<std::string> failedTests;
};

// The entry of one record; nullopt (error naming the file and line) for one that does not read.
std::optional<HistoryEntry> readHistoryEntry(const std::string& path, std::string& error);
std::optional<HistoryEntry> historyEntryOf(std::string_view text, const std::string& path,
                                           std::string& error);

// Records that cannot be read are left out; each is named in problems.
std::vector<HistoryEntry> loadHistory(const std::string& dir, const std::string& serialFilter,
                                      std::vector<std::string>& problems);

// One line: start time, board ID, serial, operator, verdict, failed tests (tab-separated,
// "-" for an empty field).
std::string historyLine(const HistoryEntry& entry);
// A field for that line: control characters as blanks, "-" for an empty one.
std::string historyField(std::string_view text);

}  // namespace record
