#pragma once
// MainTestDialog: the main window and the one object that owns the session. It is the tests'
// context (TestContext) and holds each test area; the worker and (through the global session
// pointer) the hook dispatch take it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "boardlib/board_library.h"
#include "boardtests/loopback/loopback_area.h"
#include "boardtests/memory/memory_area.h"
#include "boardtests/memory/ntsc_area.h"
#include "boardtests/signals/external_loop_area.h"
#include "boardtests/signals/signal_checks_area.h"
#include "boardtests/test_context.h"
#include "platform/events.h"
#include "platform/json_fwd.h"
#include "platform/line_budget.h"
#include "session/diagnosis_dialog.h"
#include "session/parameter_blocks.h"
#include "session/run_observer.h"
#include "ui/dialog.h"
#include "ui/text_log.h"

namespace platform {
class IniFile;
}  // namespace platform

// Control ids of the main window.
namespace mainwin {
inline constexpr int RunList = 1000;
inline constexpr int Catalogue = 1001;
inline constexpr int Add = 1002;
inline constexpr int Delete = 1003;
inline constexpr int MoveUp = 1004;
inline constexpr int MoveDown = 1005;
inline constexpr int Clear = 1006;
inline constexpr int LogPane = 1007;
inline constexpr int RepeatCount = 1008;
inline constexpr int Parameters = 1009;
inline constexpr int PolicyStop = 1010;
inline constexpr int PolicyContinue = 1011;
inline constexpr int Run = 1012;
inline constexpr int Cancel = 1013;
inline constexpr int Quit = 1;  // TP終了, the dialog's OK command
inline constexpr int BoardId = 1022;
inline constexpr int StatusBox = 1027;
inline constexpr int PassCounter = 1016;
inline constexpr int StartTime = 1017;
inline constexpr int EndTime = 1018;
inline constexpr int Elapsed = 1019;
inline constexpr int SettingsButton = 1035;  // 設定 of the parameter dialogs
}  // namespace mainwin

// The system command of the about entry (the four low bits are the platform's).
inline constexpr int kAboutCommand = 0x10;

class MainTestDialog : public ui::Dialog, public TestContext, public ParameterBlocks {
  public:
    explicit MainTestDialog(BoardLibrary& board);
    ~MainTestDialog() override;

    // The test areas: each owns its parameter blocks, dialogs and viewers.
    MemoryArea memory{*this};
    NtscArea ntsc{*this};
    LoopbackArea loopback{*this};
    SignalChecksArea signalChecks{*this};
    ExternalLoopArea externalLoop{*this};

    // Session record.
    int32_t openBoardId = 0;
    std::thread workerThread;
    // runEvent: the run command (window thread) wakes the worker; quitEvent: the teardown
    // ends it. Both live from the window's opening until the worker has been joined.
    std::unique_ptr<platform::AutoResetEvent> runEvent, quitEvent;
    uint32_t repeatCount = 0;
    uint32_t runListCount = 0;
    // Flags: single 32-bit words shared by the window thread, the worker and the hooks.
    // runActive: 1 while the worker runs a run (worker writes, window thread reads);
    // abortOnError: the 中止/継続 policy (window thread writes, worker reads between tests).
    std::atomic<int32_t> runActive{0};
    std::atomic<int32_t> abortOnError{1};
    // DspInterruptHook's lines, bounded per run (the run command starts a new count).
    platform::LineBudget dspInterruptLines;
    std::string configPath;
    // Follows the template's title whenever the window opens (the simulated board names
    // itself there).
    std::string titleSuffix;

    // Any thread: the status box text in black or red, through the window thread.
    void setStatus(std::string_view text, bool red);
    // Any thread: an information notice that blocks the caller until the operator closes it.
    // Once the window is closing it is answered at once, as its OK would.
    void showNotice(const std::string& text, const std::string& caption) override;
    // Shown in the status line below the window unless onOperatorNote takes it (a headless
    // run prints it); set onOperatorNote before create().
    void noteForOperator(const std::string& text) override;
    std::function<void(const std::string&)> onOperatorNote;

    // The run command (テスト実行). Window thread.
    enum class RunCommandResult { Started, NoTests, ZeroCount, BoardFailed };
    RunCommandResult runCommand();
    void cancelCommand();
    // Window thread: opens viewer k (1 to 4) if it is not open.
    void showViewer(int viewer);
    ui::Dialog* parameterDialog(int catalogueIndex);
    ui::Dialog* viewerDialog(int viewer);
    // Window thread: パラメータ指定 is enabled while the selected entry has a dialog.
    void updateParameterButton();
    // Headless: every area's parameter sections stored as their dialogs' 設定 would store
    // them; false with the first refusal's message.
    bool loadParams(platform::IniFile& file, std::string& error) override;
    // Every area's parameter blocks, in the order the records keep them.
    void reportParams(platform::Json& json) const override;

    // Shows the about box; the application sets it (the box belongs to the application).
    std::function<void()> showAboutBox;
    // More entries of the window's menu after the about entry, each with its handler
    // (window thread). Set before the window opens.
    void addMenuCommand(int command, std::string text, std::function<void()> handler);
    // Asked on the window thread when テスト実行 is pressed; false starts no run.
    std::function<bool()> beforeRunCommand;

    // Window thread: ends the session in order, stopping a run as closing the window does;
    // it keeps serving window calls while it waits for the worker, so it never blocks on a run.
    // The order is what keeps the handlers safe: the windows close first, then BoardClose
    // joins the board threads (no hook runs after it returns), then the worker ends, and only
    // then do the events and the areas' mutexes go, with nobody left to touch them.
    void teardown();
    bool tornDown() const { return tornDown_; }
    // True while the worker thread exists and has not ended.
    bool workerAlive() const { return workerAlive_.load(); }
    // Headless: true after the worker has written the final status of a run.
    uint64_t completedRuns() const { return completedRuns_.load(); }

    // What the last run did, for the headless report (written by the worker during a run,
    // under diagnosisLock).
    using ExecutedTest = ::ExecutedTest;
    DiagnosisDialog diagnosisDialog{*this};
    std::vector<ExecutedTest> executedTests;
    std::atomic<int32_t> lastRunVerdict = 0;  // any thread: a second stop reads it mid-run
    // The plan's own limits on measurements by name, and whether a value outside them fails
    // its test (RESULT_OUTSIDE_LIMITS). Set on the window thread between runs.
    PlanLimits planLimits;
    bool limitsDecide = false;
    // Told about every run as it goes (the run record); set before the window opens.
    RunObserver* runObserver = nullptr;

  protected:
    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;
    void onOk() override;
    void onCancel() override;
    void onClose() override;
    void onSysCommand(int command) override;

  private:
    friend void TestRunner(MainTestDialog& session);
    // The window or the session is ending: answers the run's notices, cancels the run and
    // closes the viewers the operator's way, then waits (within a limit) for the worker.
    void stopRunForClose();
    struct MenuCommand {
        int command;
        std::string text;
        std::function<void()> handler;
    };
    std::vector<MenuCommand> menuCommands_;

    bool tornDown_ = false;
    bool closing_ = false;  // the window is ending: commands that arrive meanwhile do nothing
    // The close waits for the run: a notice the run raises meanwhile must not wait for OK.
    std::atomic<bool> answerNotices_{false};
    std::atomic<bool> workerAlive_{false};
    std::atomic<uint64_t> completedRuns_{0};
};

// The diagnoses of executed tests as text: a heading per test that has one, then its lines,
// each ended by lineEnd.
std::string DiagnosisText(const std::vector<MainTestDialog::ExecutedTest>& tests,
                          const std::string& lineEnd);

// The global session pointer through which the board library's hooks find the session (they
// carry no context of their own).
MainTestDialog* sessionPointer();
void setSessionPointer(MainTestDialog* session);

// A hook's hold on the session for one call: teardown waits until no hook holds it before
// the session's buffers, events and mutexes go, and a hook that starts later finds none.
class HookSessionHold {
  public:
    HookSessionHold();
    ~HookSessionHold();
    HookSessionHold(const HookSessionHold&) = delete;
    HookSessionHold& operator=(const HookSessionHold&) = delete;
    MainTestDialog* session() const { return session_; }

  private:
    MainTestDialog* session_ = nullptr;
};

// The main window's template.
ui::DialogTemplate mainTestDialogTemplate();
