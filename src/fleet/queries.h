#pragma once
// What the database answers: the history over every station, a board's life, the figures of
// the fleet report. Filters are parameters; an empty one is no filter.
#include <optional>
#include <string>
#include <vector>

#include "fleet/connection.h"

namespace fleet {

struct HistoryFilter {
    std::string serial, station, since;  // since: a date or a time the server reads
};

struct HistoryRow {
    std::string startText;
    int boardId = 0;
    std::string serial, operatorName, station, verdict;
    std::vector<std::string> failedTests;
};
// Newest first.
std::optional<std::vector<HistoryRow>> queryHistory(Connection& db, const HistoryFilter& filter,
                                                    std::string& error);
// The local history's line with the station after the operator.
std::string historyRowLine(const HistoryRow& row);

struct BoardTest {
    int line = 0;
    std::string name;
    long long result = 0;
    std::string diagnosis;  // JSON text, empty when none
    // Its measurements outside their limits, as the command prints them.
    std::vector<std::string> outOfLimits;
};
struct BoardRun {
    std::string runId, startText, station, host, operatorName, programVersion, verdict;
    int boardId = 0;
    std::vector<BoardTest> failing;
};
// Oldest first.
std::optional<std::vector<BoardRun>> queryBoard(Connection& db, const std::string& serial,
                                                std::string& error);
// The board's life as the command prints it.
std::string boardText(const std::string& serial, const std::vector<BoardRun>& runs);
// A stored diagnosis in one line ("" for none).
std::string diagnosisLine(const std::string& diagnosisJson);

}  // namespace fleet
