#pragma once
// The results database in the program: its commands and the uploader of a station's runs.
// Linux builds have it (src/fleet); elsewhere the commands say it is not part of the build.
#include <memory>
#include <string>

#include "app/command_line.h"

// True when the command line asks for a database command; exitStatus is its result.
bool runDatabaseCommand(const CommandLine& cl, const std::string& configPath, int& exitStatus);

// Starts the background uploader when a database is configured (--db, [DATABASE] CONNINFO=,
// or the PG* variables), before any run; the uploader ends with the returned object.
std::shared_ptr<void> startRecordUpload(const CommandLine& cl, const std::string& configPath);
