#pragma once
// What the worker tells about a run as it goes, for whoever keeps a record of it. All calls
// come from the worker thread, in order; an observer may make window calls but must not
// wait for anything else the window thread holds. Everything it is told is a value: it needs
// nothing of the window or the session.
#include "session/run_data.h"

struct RunStart;

class RunObserver {
  public:
    virtual ~RunObserver() = default;
    // Before the first test.
    virtual void runStarted(const RunStart& start) = 0;
    // After the test's verdict line, before the next test starts.
    virtual void testEnded(const TestEnd& end) = 0;
    // After the final status is written (also on the internal error path).
    virtual void runEnded(const RunEnd& end) = 0;
};
