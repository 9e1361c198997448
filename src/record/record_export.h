#pragma once
// Run records for other tools: JUnit XML for CI report tools, CSV for spreadsheets and a
// self-contained HTML report for people.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/record_reader.h"

namespace record {

enum class ExportFormat { JUnit, Csv, Html, MeasurementsCsv };
std::optional<ExportFormat> exportFormatNamed(std::string_view name);

// A testsuite per run, a testcase per executed test; a cancelled test and the tests a stop or
// a cancel left unrun are skipped, each diagnosis is its test's system-out.
std::string junitXml(const std::vector<LoadedRecord>& records);
// A row per executed test, RFC 4180, UTF-8 with a byte order mark.
std::string csvText(const std::vector<LoadedRecord>& records);
// A row per measurement of every executed test (long form, for analysis tools), with the
// run's and the test's keys; same CSV rules.
std::string measurementsCsvText(const std::vector<LoadedRecord>& records);
extern const std::vector<std::string> kMeasurementCsvColumns;
// One page without external files: identity, parameters, verdict table, each test's log.
std::string htmlReport(const std::vector<LoadedRecord>& records);

// A record's ISO 8601 start time as JUnit's timestamp ("2026-12-18T15:47:20+09:00"), or
// nullopt for anything that is not such a time.
std::optional<std::string> junitTimestamp(std::string_view iso);

std::string exportRecords(ExportFormat format, const std::vector<LoadedRecord>& records);

// Text for XML and HTML: markup characters escaped, and what XML 1.0 cannot carry (control
// characters other than tab and line ends, U+FFFE and U+FFFF) left out. The text is UTF-8:
// the reader refused anything else.
std::string escapeMarkup(std::string_view text);

// The CSV columns, in order; a column "meta.KEY" follows for each meta key of the records.
extern const std::vector<std::string> kCsvColumns;

}  // namespace record
