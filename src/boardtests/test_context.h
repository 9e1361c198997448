#pragma once
// TestContext: what every test, its dialogs and its notification handlers use of the session
// that runs them: the board and its handle, the log pane, the events a test waits on, the
// notification's verdict, the host addresses of the scan banks, the running test's diagnosis
// and the information notice. The session fills it in; a test sees nothing else of it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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
    explicit TestContext(BoardLibrary& board) : board_(&board) {}
    virtual ~TestContext() = default;
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    BoardLibrary& board() { return *board_; }
    // The open board (0 while none is). Written by the window thread between runs only.
    BoardHandle boardHandle = 0;

    // The log pane. Any thread; the text is updated before the call returns.
    void appendLog(std::string_view text) { logPane_.append(text); }
    void replaceLog(std::string_view text) { logPane_.replace(text); }
    std::string logText() const { return logPane_.text(); }
    ui::TextLog& logPane() { return logPane_; }

    // Any thread: an information notice that blocks the caller until the operator closes it.
    virtual void showNotice(const std::string& text, const std::string& caption) = 0;
    // Any thread: one line for the operator beside the log, for what the log's own texts do
    // not say (which folder an input came from, a setting passed over): below the window, or
    // on standard error in a headless run.
    virtual void noteForOperator(const std::string& text) = 0;

    // A board thread's handler sets testDoneEvent once notifyResult holds its verdict; the
    // キャンセル command sets cancelEvent. The worker waits on both. The window thread resets
    // them when a run starts. They exist from the window's opening to the session's teardown,
    // which ends the board threads (BoardClose joins them) before it lets the events go.
    std::unique_ptr<platform::AutoResetEvent> testDoneEvent, cancelEvent;
    // The handler's verdict: written on a board thread before it sets testDoneEvent, read by
    // the worker once its wait ends (the wait writes it too, on a cancel or a time-out).
    std::atomic<int32_t> notifyResult{0};
    // Set by キャンセル (window thread), read by the worker between steps.
    std::atomic<int32_t> cancelRequested{0};

    // Where the board mapped the scan banks' frame memory (set by the window thread when it
    // opens the board, null while none is open) and each bank's offset into it.
    int32_t scanBankOffset[kScanBankCount] = {0x0, 0x800000, 0x1000000, 0x1800000,
                                              0x0, 0x800000, 0x1000000};
    uint8_t* scanAreaOfBank[kScanBankCount] = {};
    // Host address of scan bank k's scan data (null while no board is open).
    uint8_t* scanBankHostAddress(int bank) const {
        return scanAreaOfBank[bank] ? scanAreaOfBank[bank] + scanBankOffset[bank] : nullptr;
    }

    // The running test's diagnosis (worker thread; the runner empties it before each test
    // and keeps it with the executed test afterwards).
    diagnosis::TestDiagnosis testDiagnosis;
    // Taken by a board thread's handler while it writes testDiagnosis and by the runner
    // while it keeps it: a late notification must not meet the move.
    std::mutex diagnosisLock;
    // The running test's measurements, as it judges or shows its values (worker thread; the
    // runner empties them before each test and keeps them with the executed test).
    std::vector<Measurement> testMeasurements;
    void measure(Measurement m) { testMeasurements.push_back(std::move(m)); }
    void measure(std::string name, double value, std::string unit) {
        testMeasurements.push_back(shownValue(std::move(name), value, std::move(unit)));
    }
    // A streaming test's image notifications as they come (any thread).
    diagnosis::ImageFlowRecorder imageFlow;
    // The kept flows still waiting for スキャンエラー情報表示's counters (under diagnosisLock;
    // the runner empties it when a run starts).
    std::vector<std::shared_ptr<diagnosis::ScanErrorCounters>> unreadScanErrorCounters;

  private:
    BoardLibrary* board_;
    ui::TextLog logPane_;
};
