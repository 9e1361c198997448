#include "app/record_commands.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/headless_run.h"
#include "platform/files.h"
#include "platform/ini_profile.h"
#include "platform/json.h"
#include "record/history.h"
#include "record/record_export.h"
#include "record/run_record.h"

namespace {

// A run of --history --json: the fields of the tab-separated line, named, with the record's
// path and station besides.
std::string historyJsonLine(const record::HistoryEntry& e) {
    platform::Json json;
    json["startTime"] = e.startTime;
    json["boardId"] = e.boardId;
    json["serial"] = e.serial;
    json["operator"] = e.operatorName;
    json["station"] = e.station;
    json["verdict"] = e.verdict;
    json["failedTests"] = e.failedTests;
    json["record"] = e.path;
    return platform::jsonText(json, true);
}

}  // namespace

// An empty value at one level falls through to the next: command line, then DIR in the
// configuration file, then the default.
std::string resultsDirectoryFor(const CommandLine& cl, const std::string& configPath) {
    if (!cl.resultsDir.empty()) return cl.resultsDir;
    if (!configPath.empty()) {
        std::string dir = platform::readProfileString(configPath, "RECORD", "DIR", "", 4096);
        if (!dir.empty()) return dir;
    }
    return record::defaultResultsDirectory();
}

int runHistoryCommand(const CommandLine& cl, const std::string& configPath) {
    const std::string dir = resultsDirectoryFor(cl, configPath);
    // A folder given that is not there is a mistyped name, not a station without runs; the
    // default folder is made by the first run and may well be missing before it.
    std::error_code ec;
    if (!cl.resultsDir.empty() && !std::filesystem::is_directory(platform::pathFromUtf8(dir), ec)) {
        std::cerr << "zorvanetp: --results " << dir << ": no such folder\n";
        return kExitUsage;
    }
    std::vector<std::string> problems;
    auto entries = record::loadHistory(dir, cl.historySerial, problems);
    std::string out;
    for (const auto& e : entries)
        out += (cl.json ? historyJsonLine(e) : record::historyLine(e)) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    // A damaged record is named, and the others are still listed.
    for (const auto& p : problems) std::cerr << "zorvanetp: " << p << "\n";
    return 0;
}

int runExportCommand(const CommandLine& cl) {
    auto format = record::exportFormatNamed(cl.exportFormat);
    // A damaged record is named, and the others are still exported.
    std::vector<std::string> problems;
    std::vector<record::LoadedRecord> records = record::loadRecords(cl.tests, problems);
    for (const auto& p : problems) std::cerr << "zorvanetp: " << p << "\n";
    if (records.empty()) return kExitUsage;
    std::string text = record::exportRecords(*format, records);
    if (cl.outputFile.empty() || isStandardStream(cl.outputFile)) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    // Whole or absent, as the run's report: a cut export would pass for fewer runs.
    std::string reason;
    if (!platform::writeFileReplacing(cl.outputFile, text, &reason)) {
        std::cerr << "zorvanetp: cannot write " << cl.outputFile << " (" << reason << ")\n";
        return kExitOutputError;
    }
    return 0;
}
