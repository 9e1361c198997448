#include "record/history.h"

#include <algorithm>

#include "record/record_reader.h"

namespace record {

std::vector<HistoryEntry> loadHistory(const std::string& dir, const std::string& serialFilter,
                                      std::vector<std::string>& problems) {
    std::vector<HistoryEntry> entries;
    for (const auto& path : recordFiles(dir)) {
        std::string error;
        auto rec = loadRecord(path, error);
        if (!rec) {
            problems.push_back(error);
            continue;
        }
        HistoryEntry e;
        e.serial = rec->header.text("serial");
        if (!serialFilter.empty() && e.serial != serialFilter) continue;
        e.path = path;
        e.startTime = rec->header.text("startTime");
        e.boardId = static_cast<int>(rec->header.number("boardId"));
        e.operatorName = rec->header.text("operator");
        e.station = rec->header.text("station");
        e.verdict = rec->verdictText();
        e.failedTests = rec->failedTests();
        entries.push_back(std::move(e));
    }
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const HistoryEntry& a, const HistoryEntry& b) { return a.startTime > b.startTime; });
    return entries;
}

std::string historyLine(const HistoryEntry& e) {
    // Typed fields may hold anything; a tab or line break would split the line.
    auto field = [](std::string s) {
        for (char& c : s)
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        return s.empty() ? std::string("-") : s;
    };
    // "2026-12-18T15:47:20.125+09:00" reads as "2026-12-18 15:47:20".
    std::string when = e.startTime.substr(0, 19);
    if (when.size() > 10) when[10] = ' ';
    std::string failed;
    for (const auto& name : e.failedTests) failed += (failed.empty() ? "" : ", ") + name;
    return field(when) + "\t" + std::to_string(e.boardId) + "\t" + field(e.serial) + "\t" +
           field(e.operatorName) + "\t" + e.verdict + "\t" + field(failed);
}

}  // namespace record
