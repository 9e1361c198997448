#pragma once
// What a test line's result says happened: the board was measured and passed or found wrong,
// the test could not finish its measurement, the operator cancelled it, or the run never got
// to it. The log keeps its 正常 and 異常; the record, the report and the exports carry this.
#include <cstdint>
#include <optional>
#include <string_view>

enum class TestOutcome { Passed, Failed, Error, Cancelled, Skipped };

// The outcome of a result code: the codes that mean a measured mismatch or a value out of its
// limits are failures, RESULT_ABORTED a cancel, 0 a pass, and every other code (a board
// library or system error, a time-out, a missing event, a refused argument) an error.
TestOutcome outcomeOfResult(int32_t result);

struct ResultOutcome {
    int32_t result;
    TestOutcome outcome;
};
// Every code with an outcome of its own, for the README and the tests; other codes are errors.
extern const ResultOutcome kResultOutcomes[5];

const char* outcomeName(TestOutcome outcome);  // "passed", "failed", ...
std::optional<TestOutcome> outcomeNamed(std::string_view name);
