#pragma once
// What the worker tells about a run as it goes, for whoever keeps a record of it. All calls
// come from the worker thread, in order; an observer may make window calls but must not
// wait for anything else the window thread holds.
#include <cstdint>
#include <string>

#include "diagnosis/diagnosis.h"

class MainTestDialog;

// One executed test, as the worker saw it.
struct ExecutedTest {
    uint32_t pass = 0;
    int catalogueIndex = -1;
    std::string name;
    int32_t result = 0;
    double seconds = 0;
    std::string startTime;  // local, "2026-12-18T15:47:20.125+09:00"
    std::string log;        // the lines the test itself wrote (the whole text after a replace)
    diagnosis::TestDiagnosis diagnosis;
};

struct RunEnd {
    std::string status;  // 正常終了, 異常終了, キャンセル, 中止
    bool red = false;
    int32_t verdict = 0;
    std::string endTime;  // local, ISO form
    double elapsedSeconds = 0;
};

class RunObserver {
  public:
    virtual ~RunObserver() = default;
    // Before the first test; the run list, count and policy are those of this run.
    virtual void runStarted(MainTestDialog& session) = 0;
    // After the test's verdict line, before the next test starts.
    virtual void testEnded(MainTestDialog& session, const ExecutedTest& test) = 0;
    // After the final status is written (also on the internal error path).
    virtual void runEnded(MainTestDialog& session, const RunEnd& end) = 0;
};
