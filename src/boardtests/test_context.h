#pragma once
// TestContext: what every test, its dialogs and its notification handlers use of the session
// that runs them: the board and its handle, the log pane, the events a test waits on, the
// notification's verdict, the host addresses of the scan banks, the running test's diagnosis
// and the information notice. The session implements it; a test sees nothing else of it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boardlib/board_library.h"
#include "diagnosis/diagnosis.h"
#include "diagnosis/image_flow.h"
#include "diagnosis/measurement.h"
#include "platform/events.h"
#include "ui/text_log.h"

inline constexpr int kScanBankCount = 7;

class TestContext {
  public:
    TestContext() = default;
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    virtual BoardLibrary& board() = 0;
    // The open board (0 while none is). Written by the window thread between runs only.
    virtual BoardHandle boardHandle() const = 0;

    // The log pane. Any thread; the text is updated before the call returns.
    virtual ui::TextLog& logPane() = 0;
    void appendLog(std::string_view text) { logPane().append(text); }
    void replaceLog(std::string_view text) { logPane().replace(text); }
    std::string logText() { return logPane().text(); }

    // Any thread: an information notice that blocks the caller until the operator closes it.
    virtual void showNotice(const std::string& text, const std::string& caption) = 0;
    // Any thread: one line for the operator beside the log, for what the log's own texts do
    // not say (which folder an input came from, a setting passed over): below the window, or
    // on standard error in a headless run.
    virtual void noteForOperator(const std::string& text) = 0;
    // Worker thread: the running test waits, as `what` says ("画像データを待っています"),
    // for at most limitMs (none: until it ends), shown below the window with the time left;
    // an empty `what` ends the wait.
    virtual void showWaiting(const std::string& /*what*/, std::optional<uint32_t> /*limitMs*/) {}

    // A board thread's handler sets testDoneEvent once notifyResult holds its verdict; the
    // キャンセル command sets cancelEvent. The worker waits on both. The window thread resets
    // them when a run starts. They exist from the window's opening to the session's teardown,
    // which ends the board threads (BoardClose joins them) before it lets the events go; null
    // outside that time.
    virtual platform::AutoResetEvent* testDoneEvent() = 0;
    virtual platform::AutoResetEvent* cancelEvent() = 0;
    // The handler's verdict: written on a board thread before it sets testDoneEvent, read by
    // the worker once its wait ends (the wait writes it too, on a cancel or a time-out).
    virtual std::atomic<int32_t>& notifyResult() = 0;
    // Set by キャンセル (window thread), read by the worker between steps.
    virtual bool cancelRequested() const = 0;

    // Where the board mapped scan bank k's frame memory (null while no board is open), and
    // the host address of its scan data.
    virtual uint8_t* scanAreaOfBank(int bank) const = 0;
    virtual uint8_t* scanBankHostAddress(int bank) const = 0;

    // The running test's diagnosis (worker thread; the runner empties it before each test
    // and keeps it with the executed test afterwards).
    virtual diagnosis::TestDiagnosis& testDiagnosis() = 0;
    // Taken by a board thread's handler while it writes testDiagnosis and by the runner
    // while it keeps it: a late notification must not meet the move.
    virtual std::mutex& diagnosisLock() = 0;
    // The running test's measurements, as it judges or shows its values (worker thread; the
    // runner empties them before each test and keeps them with the executed test).
    virtual std::vector<Measurement>& testMeasurements() = 0;
    void measure(Measurement m) { testMeasurements().push_back(std::move(m)); }
    void measure(std::string name, double value, std::string unit) {
        testMeasurements().push_back(shownValue(std::move(name), value, std::move(unit)));
    }
    // A streaming test's image notifications as they come (any thread).
    virtual diagnosis::ImageFlowRecorder& imageFlow() = 0;
    // The kept flows still waiting for スキャンエラー情報表示's counters (under diagnosisLock;
    // the runner empties it when a run starts).
    virtual std::vector<std::shared_ptr<diagnosis::ScanErrorCounters>>&
    unreadScanErrorCounters() = 0;

  protected:
    ~TestContext() = default;
};
