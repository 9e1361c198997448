#pragma once
// What the fleet report and the alarms read from the database: yields from the hourly
// summaries the database keeps, the failing tests, runs per hour, and each measurement's
// values with their control limits. Periods are days of one named time zone.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fleet/connection.h"
#include "fleet/spc.h"

namespace fleet {

struct ReportOptions {
    std::string since, until;                  // YYYY-MM-DD, until not included; "" open
    std::string baselineSince, baselineUntil;  // "" for the default baseline
    std::string timeZone = "UTC";
    std::vector<std::string> lineOrder;  // empty: the boards' usual path
    RuleSet rules = RuleSet::WesternElectric;
    // Measurements to chart by name (in every test that has them); empty for every
    // measurement with values.
    std::vector<std::string> measurements;
    std::size_t pointsPerChart = 1500;
    bool withCharts = true;
};

struct Yield {
    long boards = 0, passed = 0;
    std::optional<double> rate() const {
        return boards ? std::optional<double>(double(passed) / boards) : std::nullopt;
    }
};

struct StationYield {
    std::string station;
    long runs = 0, retests = 0;
    Yield firstPass, final;
};
struct DayYield {
    std::string day, station;  // station "" for the whole line
    long runs = 0, retests = 0;
    Yield firstPass, final;
};
struct GroupYield {
    std::string key;  // the lot or the work order
    long runs = 0, retests = 0;
    Yield firstPass, final;  // of the line: a board's first and last run
};
struct FailingCount {
    std::string name;
    long count = 0;
};
struct HourCount {
    std::string station;
    int hour = 0;  // 0..23 in the report's zone
    long runs = 0;
};

struct SpcPoint {
    std::string serial, station, time;  // time in the report's zone, as shown
    double epochSeconds = 0;
    bool usable = true;  // false: the converter was dead or unfit; no value counts
    std::string state;
    double value = 0;
    std::optional<double> movingRange;
    std::vector<int> rules;  // the run rules this point completes
};
// One measurement of one test: a name such as `duration` is a series per test.
struct SpcChart {
    int testIndex = -1;    // the test's catalogue index
    std::string testName;  // as the catalogue names it, or "" for an index it lacks
    std::string name, unit;
    std::optional<ControlLimits> limits;
    std::string baseline;                       // what the limits come from, as shown
    std::optional<double> lowLimit, highLimit;  // the measurement's own limits
    long n = 0;                                 // usable values in the period
    double mean = 0, overallSigma = 0;
    Capability capability;
    long unusable = 0;             // dead or unfit values in the period
    long pointsInPeriod = 0;       // all values of the period, usable or not
    std::vector<SpcPoint> points;  // the latest pointsPerChart, oldest first
};

struct ReportData {
    ReportOptions options;
    std::string firstDay, lastDay;  // the days that have runs, in the report's zone
    long runs = 0, boards = 0, stations = 0, retests = 0;
    Yield lineFirstPass, lineFinal;
    std::optional<double> rolledYield;
    std::vector<StationYield> stationYields;  // in line order
    std::vector<DayYield> days;               // every day from the first to the last
    std::vector<GroupYield> lots, workOrders;
    std::vector<FailingCount> failing;
    std::vector<HourCount> hours;
    std::vector<SpcChart> charts;
};

std::optional<ReportData> queryReport(Connection& db, const ReportOptions& options,
                                      std::string& error);

// The measurements' charts alone (the alarms need no yields).
std::optional<std::vector<SpcChart>> querySpc(Connection& db, const ReportOptions& options,
                                              std::string& error);

// One measurement's chart: the measurement `name` of the test `testIndex`.
std::optional<SpcChart> querySpcChart(Connection& db, const ReportOptions& options, int testIndex,
                                      const std::string& name, std::string& error);

// Whether a time zone is one the server knows.
bool knownTimeZone(Connection& db, const std::string& zone, std::string& error);

}  // namespace fleet
