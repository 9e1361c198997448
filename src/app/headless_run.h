#pragma once
// The headless front end: one run through the same run command, board session and runner
// as the window, with the log on standard output.
#include "app/command_line.h"

class BoardLibrary;

// Exit status: 0 正常終了, 1 異常終了, 2 キャンセル, 3 中止, 64 usage or parameter error.
// boardLibrary names the board in the output's first line and the report: "simulator" or the
// loaded board library's full path.
int runHeadless(const CommandLine& commandLine, BoardLibrary& board, const std::string& configPath,
                const std::string& boardLibrary = "simulator");

// Resolves a TEST argument (a catalogue name or an index 0-16) to its catalogue name.
std::optional<std::string> catalogueNameOf(const std::string& test);

inline constexpr int kExitCancelled = 2;  // キャンセル, and a time limit before the run
inline constexpr int kExitUsage = 64;
inline constexpr int kExitUnavailable = 69;  // the board library cannot be loaded
