#pragma once
// What a run hands whoever keeps a record of it, as plain values: no window, no session. The
// record and the crash snapshot take these alone.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "boardlib/test_outcome.h"
#include "diagnosis/diagnosis.h"
#include "diagnosis/measurement.h"

// One executed test, as the worker saw it.
struct ExecutedTest {
    uint32_t pass = 0;
    int catalogueIndex = -1;
    std::string name;
    int32_t result = 0;
    double seconds = 0;
    std::string startTime;  // local, "2026-12-18T15:47:20.125+09:00"
    std::string log;        // the lines the test itself wrote (the whole text after a replace)
    // A test that failed: the last line it wrote, which says why where its diagnosis cannot.
    std::string lastLogLine;
    diagnosis::TestDiagnosis diagnosis;
    // The test's own, its diagnosis's and its duration, with the plan's limits applied.
    std::vector<Measurement> measurements;
    TestOutcome outcome = TestOutcome::Passed;
};

// A test that has ended: what the record's test line is made of.
struct TestEnd {
    ExecutedTest test;
    // A log longer than kTestLogCopyBytes (a compare that logs every differing byte) is not
    // copied: test.log holds its first kTestLogCopyBytes, logBytes its length, and readLog
    // hands all of it to a sink a piece at a time while testEnded runs (false when the log
    // pane was emptied meanwhile or the sink gave up).
    std::size_t logBytes = 0;
    std::function<bool(const std::function<bool(std::string_view)>& sink)> readLog;
};

// The most of a test's log that is copied for the record.
inline constexpr std::size_t kTestLogCopyBytes = 1u << 20;

// How a run ended, as its final status names it.
enum class RunResult {
    Passed,        // 正常終了
    Failed,        // 異常終了
    Cancelled,     // キャンセル
    InternalError  // 中止: a run list entry named no test; the worker ends after it
};

struct RunEnd {
    std::string status;  // 正常終了, 異常終了, キャンセル, 中止
    bool red = false;
    int32_t verdict = 0;
    std::string endTime;  // local, ISO form
    double elapsedSeconds = 0;
};
