#pragma once
// The alarms a scheduler runs (--fleet-check) and the rules they read: SPC run rules on the
// measurements, a yield below a threshold per station or lot, a station silent too long.
#include <optional>
#include <string>
#include <vector>

#include "fleet/report_queries.h"

namespace fleet {

struct CheckRules {
    std::vector<std::string> measurements;  // empty: every measurement with values
    RuleSet spcRules = RuleSet::WesternElectric;
    bool spc = true;
    std::optional<double> minimumYield;  // first-pass yield, 0..1
    bool yieldByStation = true, yieldByLot = false;
    long minimumBoards = 1;  // fewer first runs than this are not judged
    std::optional<double> silentHours;
};
// The rules file (INI): [SPC] MEASUREMENTS, RULES; [YIELD] MINIMUM (percent), BY, BOARDS;
// [SILENCE] HOURS. nullopt with "FILE:LINE: problem".
std::optional<CheckRules> loadCheckRules(const std::string& path, std::string& error);

struct Finding {
    std::string kind;  // "spc", "yield", "silent"
    std::string text;  // the line printed
    std::string json;  // the same as one JSON object
};

std::optional<std::vector<Finding>> runChecks(Connection& db, const ReportOptions& period,
                                              const CheckRules& rules, std::string& error);

// A date YYYY-MM-DD that the calendar has.
bool calendarDate(const std::string& text);

}  // namespace fleet
