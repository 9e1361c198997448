#pragma once
// A run record read for the database: its identity, the header's fields, the complete test
// lines after a given point and the closing line, with how far the file was read, so a record
// that grows (a run under way) is taken up where the last upload stopped.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "diagnosis/measurement.h"

namespace fleet {

struct ConverterFitRow {
    int converter = 0;
    std::string state;
    std::optional<double> gain, offsetLsb, noiseRms;
};

struct ScannedTest {
    int line = 0;  // in the file; the header is line 1
    long long pass = 0;
    int index = 0;
    std::string name;
    long long result = 0;
    std::string verdict;
    std::string startTime;  // ISO; empty when missing or unreadable
    std::optional<double> seconds;
    std::string log;        // exactly as logged
    std::string diagnosis;  // JSON object text, empty when the test has none
    std::vector<ConverterFitRow> fits;
    std::string outcome;  // passed, failed, error, cancelled (from the result for formats 1, 2)
    // As the line holds them, or for formats 1 and 2 those of its diagnosis and its duration.
    std::vector<Measurement> measurements;
};

struct ScannedClosing {
    std::string status, statusColour, endTime;
    long long verdict = 0;
    std::optional<double> elapsedSeconds;
};

struct ScannedRecord {
    std::string path;
    std::string runId;  // UUID text
    int format = 0;
    std::string headerLine;  // the first line, exactly
    std::string startTime, serial, operatorName, station, host, programVersion, boardLibrary;
    int boardId = 0;
    std::string dspPath, dspSha256;
    std::optional<long long> dspSize;
    std::vector<std::string> runList;
    std::string countText, policy;
    int repeatCount = 0;
    std::string parameters;  // JSON object text
    std::vector<ScannedTest> tests;
    std::optional<ScannedClosing> closing;
    // How much of the file holds complete lines: the next scan starts there.
    uint64_t bytesRead = 0;
    int linesRead = 0;
    // Set when scanning failed on a line the record reader refuses (the error names it as
    // FILE:LINE): the record is not one to send, as it is.
    bool refused = false;
};

// Reads path from byte offset `fromByte` (the start of line `fromLine` + 1; 0 and 0 for the
// whole file); the header is always read. A last line without its line end is left for the
// next scan. False with error set for a file without a usable header, and for a line the
// record reader refuses (refused set).
bool scanRecord(const std::string& path, uint64_t fromByte, int fromLine, ScannedRecord& out,
                std::string& error);

// The same from an open stream, and from a record's text in memory (the benchmarks).
bool scanRecordStream(std::istream& in, const std::string& path, uint64_t fromByte, int fromLine,
                      ScannedRecord& out, std::string& error);
bool scanRecordText(const std::string& text, const std::string& path, ScannedRecord& out,
                    std::string& error);

// The identity of a record that has no runId: the SHA-256 of its header line, as a UUID.
std::string identityOfHeader(const std::string& headerLine);

// "2026-12-18T15:47:20.125+09:00" and the like, as the records write times.
bool looksLikeIsoTime(const std::string& text);

}  // namespace fleet
