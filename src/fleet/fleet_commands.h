#pragma once
// The commands of the results database, each taking its options: the command line fills
// them. Each returns the program's exit status and writes its output and errors itself.
#include <string>
#include <vector>

namespace fleet {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 64;
// The database cannot be reached or refused the work.
inline constexpr int kExitUnavailable = 69;
// An output file cannot be written.
inline constexpr int kExitOutputError = 74;

// Where the database is: --db CONNINFO, else the configuration file's [DATABASE] CONNINFO=,
// else libpq's PG* variables and ~/.pgpass.
struct DatabaseOptions {
    std::string conninfo;
    bool conninfoGiven = false;
    std::string configPath;
};

// --sync --results DIR... [--db CONNINFO] [--watch SECONDS]
struct SyncOptions {
    DatabaseOptions db;
    std::vector<std::string> resultsDirs;
    int watchSeconds = 0;  // 0: once
    // For tests of --watch: how many passes before returning (0: until a signal).
    int passes = 0;
};
int runSync(const SyncOptions& options);

// --db-upgrade [--db CONNINFO]
int runDbUpgrade(const DatabaseOptions& options);

// --history --db CONNINFO [--serial S] [--station S] [--since DATE]
struct HistoryOptions {
    DatabaseOptions db;
    std::string serial, station, since;
};
int runDbHistory(const HistoryOptions& options);

// --board SERIAL [--db CONNINFO]
struct BoardOptions {
    DatabaseOptions db;
    std::string serial;
};
int runBoard(const BoardOptions& options);

// --fleet-report -o FILE.html [--since DATE] [--until DATE] [--baseline DATE..DATE]
//     [--time-zone ZONE] [--line-order A,B,...] [--spc-rules nelson] [--db CONNINFO]
struct FleetReportOptions {
    DatabaseOptions db;
    std::string outputFile, since, until, baseline, timeZone, lineOrder, spcRules;
};
int runFleetReport(const FleetReportOptions& options);

// --fleet-check [--since DATE] [--until DATE] [--rules FILE] [--json] [--baseline ...]
//     [--time-zone ZONE] [--db CONNINFO]: 0 nothing fired, 1 a rule fired.
struct FleetCheckOptions {
    DatabaseOptions db;
    std::string since, until, baseline, timeZone, rulesFile;
    bool json = false;
};
int runFleetCheck(const FleetCheckOptions& options);

}  // namespace fleet
