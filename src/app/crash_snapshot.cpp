#include "app/crash_snapshot.h"

#include "platform/crash_guard.h"
#include "platform/json.h"
#include "platform/timing.h"

CrashSnapshot::CrashSnapshot(RunObserver* next, std::string reportPath, RenderReport renderReport,
                             std::function<std::string()> recordPath)
    : next_(next),
      reportPath_(std::move(reportPath)),
      renderReport_(std::move(renderReport)),
      recordPath_(std::move(recordPath)) {}

CrashSnapshot::~CrashSnapshot() { platform::setCrashFiles({}); }

void CrashSnapshot::refresh() {
    std::vector<platform::CrashFile> files;
    if (!reportPath_.empty() && renderReport_)
        files.push_back({reportPath_, renderReport_(finished_), false});
    if (recordOpen_ && recordPath_) {
        double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        files.push_back({recordPath_(), crashedRecordEnd(elapsed), true});
    }
    platform::setCrashFiles(std::move(files));
}

void CrashSnapshot::openRecord(const RunStart& start) {
    if (next_) next_->runStarted(start);
    openedEarly_ = true;
    finished_.clear();
    started_ = std::chrono::steady_clock::now();
    recordOpen_ = true;
    refresh();
}

void CrashSnapshot::closeRecord(bool refreshAfter) {
    {
        std::lock_guard guard(endLock_);
        if (!endToWrite_) return;
        if (next_) next_->runEnded(*endToWrite_);
        endToWrite_.reset();
        recordOpen_ = false;
    }
    if (refreshAfter) refresh();
}

void CrashSnapshot::closeRecord(const RunEnd& end) {
    {
        std::lock_guard guard(endLock_);
        endToWrite_ = end;
    }
    closeRecord();
}

void CrashSnapshot::runStarted(const RunStart& start) {
    if (openedEarly_) {
        // The run command began this run's record before it opened the board.
        openedEarly_ = false;
        return;
    }
    if (next_) next_->runStarted(start);
    finished_.clear();
    started_ = std::chrono::steady_clock::now();
    recordOpen_ = true;
    refresh();
}

void CrashSnapshot::testEnded(const TestEnd& end) {
    if (next_) next_->testEnded(end);
    ExecutedTest kept = end.test;
    kept.log.clear();  // the report carries the whole log once
    finished_.push_back(std::move(kept));
    // A long run of quick tests must not spend its time rendering reports: at most a tenth
    // of it goes here (a small report renders in microseconds, so every test is kept).
    auto now = std::chrono::steady_clock::now();
    if (now - lastRefresh_ < 10 * lastCost_) return;
    refresh();
    lastRefresh_ = now;
    lastCost_ = std::chrono::steady_clock::now() - now;
}

void CrashSnapshot::runEnded(const RunEnd& end) {
    // Held, the closing line waits for the board's close: until then a fault closes the
    // record as crashed, as it replaces the report.
    {
        std::lock_guard guard(endLock_);
        endToWrite_ = end;
    }
    if (holdEnd_)
        refresh();
    else
        closeRecord();
}

std::string crashedRecordEnd(double elapsedSeconds) {
    // Written ahead of the crash it reports: the time is that of the last finished test.
    platform::Json json;
    json["record"] = "end";
    json["status"] = "crashed";
    json["statusColour"] = "red";
    json["crashed"] = true;
    json["verdict"] = platform::kExitCrashed;
    json["verdictHex"] = "0x00000046";
    json["endTime"] = platform::formatLocalIsoTime();
    json["elapsedSeconds"] = elapsedSeconds;
    return platform::jsonText(json, true) + "\n";
}
