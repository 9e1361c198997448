#pragma once
// The front ends of the run records that need no board: --history and --export.
#include <string>

#include "app/command_line.h"

// The results folder: --results, else [RECORD] DIR= of the configuration, else the default.
std::string resultsDirectoryFor(const CommandLine& commandLine, const std::string& configPath);

// Exit status 0, or 64 for a record that cannot be read or an output that cannot be written.
int runHistoryCommand(const CommandLine& commandLine, const std::string& configPath);
int runExportCommand(const CommandLine& commandLine);
