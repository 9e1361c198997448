#pragma once
// The program's command line: window mode, or the headless scripting interface.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CommandLine {
    bool headless = false;
    bool list = false;
    bool demo = false;  // no display: a demonstration run
    bool help = false;
    bool version = false;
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
    std::string dspFilePath;         // the demonstration run's DSP program, when not configured
    std::vector<std::string> tests;  // as given: names or indices
    // Run records.
    std::string resultsDir;  // --results; empty: the configuration's, else the default
    bool noRecord = false;
    std::string serial, operatorName, station;
    bool history = false;
    std::string historySerial;
    std::string exportFormat;  // junit, csv or html
    std::string outputFile;    // -o
    std::string planFile;
};

// Returns nullopt and sets error for a usage error.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args,
                                            std::string& error);

extern const char* const kUsage;
// --help: the usage and one line per option.
extern const char* const kHelp;
