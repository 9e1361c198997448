#pragma once
// Synthetic run records for the results database's tests and benchmarks: many stations,
// boards and days, failure rates like a production line's, converters whose fitted gain and
// offset spread from board to board and drift from lot to lot.
#include <cstdint>
#include <string>
#include <vector>

namespace fleetgen {

struct GeneratorOptions {
    int stations = 8;
    int days = 60;
    std::string firstDay = "2026-10-01";
    uint32_t seed = 1;
    int boardsPerLot = 200;
    // Per test and run; a board that fails is tested again, often on another station.
    double failureRate = 0.008;
    // Share of records written in the old format (no runId).
    double formatOneShare = 0.1;
    // The catalogue's tests in its order (TestCatalogue's names), the whole of it by default.
    int testsPerRun = 17;
    // Or these catalogue indices, in this order, when given.
    std::vector<int> tests;
};

struct GeneratedRecord {
    std::string fileName;
    std::string text;  // the JSON Lines, each line ended
    std::string serial, station;
    int tests = 0, failures = 0;
};

// Records 0..count-1, in start time order; the same options give the same records.
std::vector<GeneratedRecord> generateRecords(int count, const GeneratorOptions& options);

// Writes them into dir (created if missing); returns the number of test lines written.
long writeRecords(const std::string& dir, const std::vector<GeneratedRecord>& records);

}  // namespace fleetgen
