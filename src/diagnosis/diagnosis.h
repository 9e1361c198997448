#pragma once
// The diagnosis of one executed test: what its compares, converters or image stream say is
// broken, beside the verdict. The tests fill it from what they already saw; the report,
// --diagnose and the 診断 window show it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnosis/converter_fit.h"
#include "diagnosis/data_compare.h"
#include "platform/json_fwd.h"

namespace diagnosis {

// The board's counts of images it made but did not notify, as スキャンエラー情報表示 reads
// them. A library may clear them when they are read, so only that test reads them; a streaming
// test's diagnosis shares the reading of the next one in its run, and has none without it.
struct ScanErrorCounters {
    bool read = false;
    uint32_t notRequested = 0, hookBlocked = 0;
};

// The image notifications of a streaming test.
struct ImageFlow {
    uint64_t expected = 0;  // images the test waited for (0: until the operator ends it)
    uint64_t received = 0;
    double longestGapMs = 0;  // between two notifications, or from the start to the first
    // Filled in (under the session's diagnosis lock) when スキャンエラー情報表示 runs later in
    // the same run; never null once the test has kept its flow.
    std::shared_ptr<ScanErrorCounters> counters;
};

struct TestDiagnosis {
    std::vector<DataCompareTally> compares;
    uint32_t compareAreaBytes = 0;  // size of each compared area (for the address lines)
    std::vector<ConverterFit> converters;
    std::optional<ImageFlow> images;

    bool empty() const { return compares.empty() && converters.empty() && !images; }
    void clear() { *this = TestDiagnosis(); }
};

// The diagnosis as a JSON object.
platform::Json diagnosisJson(const TestDiagnosis& d);
// The diagnosis in a few lines for a person ("\n"-free lines, in the program's language).
std::vector<std::string> describeDiagnosis(const TestDiagnosis& d);
// "bits 3, 7" style list of the set bits of a mask, or "なし".
std::string bitList(uint32_t mask);

}  // namespace diagnosis
