/*
 * Maps result codes to outcomes through one table, and outcomes to names through one switch that
 * the reverse lookup also uses, so both directions agree.
 */
#include "boardlib/test_outcome.h"

#include "boardlib/result_codes.h"

const ResultOutcome kResultOutcomes[5] = {
    {RESULT_OK, TestOutcome::Passed},
    {RESULT_ABORTED, TestOutcome::Cancelled},
    {RESULT_DATA_MISMATCH, TestOutcome::Failed},
    {RESULT_OUT_OF_TOLERANCE, TestOutcome::Failed},
    {RESULT_OUTSIDE_LIMITS, TestOutcome::Failed},
};

TestOutcome outcomeOfResult(int32_t result) {
    // Matches exact values: 0x20000000 gives Failed, while 121, a time-out, has no row and ends as
    // Error.
    for (const ResultOutcome& r : kResultOutcomes)
        if (r.result == result) return r.outcome;
    return TestOutcome::Error;
}

const char* outcomeName(TestOutcome outcome) {
    switch (outcome) {
        case TestOutcome::Passed:
            return "passed";
        case TestOutcome::Failed:
            return "failed";
        case TestOutcome::Error:
            return "error";
        case TestOutcome::Cancelled:
            return "cancelled";
        case TestOutcome::Skipped:
            return "skipped";
    }
    // Reached only by a value that is none of the enumerators.
    return "error";
}

// Case counts: "Passed" gives nullopt. A new enumerator must join this list too, or its name is
// not recognised.
std::optional<TestOutcome> outcomeNamed(std::string_view name) {
    for (TestOutcome o : {TestOutcome::Passed, TestOutcome::Failed, TestOutcome::Error,
                          TestOutcome::Cancelled, TestOutcome::Skipped})
        if (name == outcomeName(o)) return o;
    return std::nullopt;
}
