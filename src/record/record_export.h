#pragma once
// Run records for other tools: JUnit XML for CI report tools, CSV for spreadsheets and a
// self-contained HTML report for people.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/record_reader.h"

namespace record {

enum class ExportFormat { JUnit, Csv, Html };
std::optional<ExportFormat> exportFormatNamed(std::string_view name);

// A testsuite per run, a testcase per executed test.
std::string junitXml(const std::vector<LoadedRecord>& records);
// A row per executed test, RFC 4180, UTF-8 with a byte order mark.
std::string csvText(const std::vector<LoadedRecord>& records);
// One page without external files: identity, parameters, verdict table, each test's log.
std::string htmlReport(const std::vector<LoadedRecord>& records);

std::string exportRecords(ExportFormat format, const std::vector<LoadedRecord>& records);

// The CSV columns, in order.
extern const std::vector<std::string> kCsvColumns;

}  // namespace record
