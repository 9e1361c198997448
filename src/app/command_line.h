#pragma once
// The program's command line: window mode, a headless run, or one of the commands that
// need no board (--list, --history, --export). GNU conventions: --name=value as well as
// --name value, "--" ends the options, and an option that does not belong to the chosen
// mode is refused rather than ignored.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// --set Section.key=value: one parameter of a block, applied after --plan and --params.
// position is the argument's place on the command line (1 for the first after the program
// name), which a refusal names in place of a file's line.
struct ParameterSetting {
    std::string section;
    std::string key;
    std::string value;
    int position = 0;
};

// --meta KEY=VALUE: free-form metadata of the run (a lot number, a fixture, a work order).
struct MetaField {
    std::string key;
    std::string value;
};

struct CommandLine {
    bool headless = false;
    bool list = false;
    bool demo = false;  // no display: a demonstration run
    bool help = false;
    bool version = false;
    bool json = false;  // --list and --history as JSON Lines
    int boardId = 0;
    std::string countText = "1";
    bool countGiven = false;
    bool continuePolicy = false;
    bool diagnose = false;  // print the diagnoses after the closing lines
    std::string paramsFile, simFile, logFile, reportFile;
    bool simDefault = false;  // --sim-default: the simulated board without a scenario file
    std::string libraryPath;  // --library: the board library file to load (Windows)
    std::string saveReadFile, saveAdDir;
    uint32_t ntscFrames = 30;
    std::optional<std::chrono::milliseconds> timeLimit;  // --timeout: cancel the run after it
    // When the command line was read: --timeout counts from here.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::string dspFilePath;         // the demonstration run's DSP program, when not configured
    std::vector<std::string> tests;  // as given: names or indices
    std::vector<ParameterSetting> settings;  // --set, in command-line order
    std::vector<MetaField> metadata;         // --meta, in command-line order
    // Run records.
    std::string resultsDir;  // --results; empty: the configuration's, else the default
    bool noRecord = false;
    std::string serial, operatorName, station;
    bool history = false;
    std::string historySerial;
    std::string exportFormat;  // junit, csv, html or measurements-csv
    std::string outputFile;    // -o; "-" is standard output
    std::string planFile;
    // --board as given: a board ID with --headless, else the serial of --board SERIAL.
    std::string boardText;
    bool boardGiven = false;
    // The results database.
    std::string db;  // --db CONNINFO
    bool dbGiven = false;
    bool sync = false, dbUpgrade = false, fleetReport = false;
    int watchSeconds = 0;                  // --watch; 0: --sync once
    std::vector<std::string> resultsDirs;  // every --results, and --sync's further folders
    std::string since, until;
    // --fleet-report and --fleet-check.
    bool fleetCheck = false;
    std::string baseline, timeZone, lineOrder, spcRules, rulesFile;
};

// Returns nullopt and sets error for a usage error. An unknown option's error is
// "unknown option '--bogus'"; main() adds the hint to --help.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args,
                                            std::string& error);

// --help: starts with "Usage:", one line per option, every exit status.
extern const char* const kHelp;
// The line after a usage error.
extern const char* const kHelpHint;

// "-" names standard output (or standard input where a file is read).
inline bool isStandardStream(const std::string& path) { return path == "-"; }

// Exit status when standard output (or an output named "-") cannot be written.
inline constexpr int kExitOutputError = 74;
