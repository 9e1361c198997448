/*
 * Builds the operator's main window and turns its buttons into calls on the session it owns.
 * Opening the window fills the lists, then opens the session, which starts the worker; the run
 * command checks the list and count, opens the board and lets the worker go. News comes back from
 * other threads by two paths: the status box is written through the window thread directly, while
 * the run line is left in a shared, locked state that a posted request picks up later. Closing
 * first marks the window as closing, then tears the session down, because messages are still
 * served during the teardown.
 */
#include "session/main_test_dialog.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <utility>

#include "platform/numeric_edit.h"
#include "session/catalogue.h"
#include "session/configuration.h"
#include "ui/backend.h"
#include "ui/window_thread.h"

using namespace mainwin;
using ui::ControlKind;

namespace {
// Catalogue entries that have a parameter dialog.
constexpr std::array<bool, kCatalogueSize> kHasParameterDialog = {
    true,  true,  true, true, true,  true,  false, true, false,
    false, false, true, true, false, false, false, true};

constexpr const char* kAppCaption = "ZorvaneTP";
}  // namespace

ui::DialogTemplate mainTestDialogTemplate() {
    ui::DialogTemplate t;
    t.templateId = 102;
    t.title = "ZorvaneⅡ基板 試験プログラム (v2.0.0.0)";
    t.width = 459;
    t.height = 313;
    t.fontPoints = 9;
    t.minimizeBox = true;
    using ui::ControlLayout;
    // Rows with kNoId are captions and group frames that the handlers cannot address; a control
    // that is read or written needs its own id from mainwin.
    t.controls = {
        {ui::kNoId, ControlKind::Static, "実行テスト", 17, 13, 60, 8},
        {ui::kNoId, ControlKind::Static, "試験項目一覧", 202, 13, 60, 8},
        {RunList, ControlKind::ListBox, "実行テスト", 16, 25, 132, 161, ui::VScroll},
        {Catalogue, ControlKind::ListBox, "試験項目一覧", 202, 25, 132, 161, ui::VScroll},
        {Add, ControlKind::PushButton, "<< 追加", 154, 43, 42, 14},
        {Delete, ControlKind::PushButton, "削除", 154, 63, 42, 14},
        {MoveUp, ControlKind::PushButton, "一つ上に", 154, 84, 42, 14},
        {MoveDown, ControlKind::PushButton, "一つ下に", 154, 105, 42, 14},
        {Clear, ControlKind::PushButton, "初期化", 154, 126, 42, 14},
        {Run, ControlKind::PushButton, "テスト実行", 362, 28, 70, 14},
        {Cancel, ControlKind::PushButton, "キャンセル", 362, 48, 70, 14},
        {Parameters, ControlKind::PushButton, "パラメータ指定", 362, 68, 70, 14},
        {Quit, ControlKind::PushButton, "TP終了", 362, 87, 70, 14},
        {ui::kNoId, ControlKind::Static, "基板ID：", 352, 114, 44, 8},
        {BoardId, ControlKind::ComboBox, "基板ID：", 397, 112, 27, 39,
         ui::Editable | ui::Sorted | ui::VScroll},
        {ui::kNoId, ControlKind::Static, "実行回数：", 352, 131, 44, 8},
        {RepeatCount, ControlKind::Edit, "", 397, 129, 27, 14},
        {ui::kNoId, ControlKind::Static, "回", 427, 131, 10, 8},
        {ui::kNoId, ControlKind::GroupBox, "エラー発生後の処理", 349, 159, 95, 29},
        {PolicyStop, ControlKind::RadioButton, "中止", 361, 171, 28, 10, ui::GroupStart},
        {PolicyContinue, ControlKind::RadioButton, "継続", 399, 171, 28, 10},
        {ui::kNoId, ControlKind::GroupBox, "実行中表示", 16, 195, 319, 110},
        {LogPane, ControlKind::Edit, "", 23, 207, 305, 91,
         ui::ReadOnly | ui::MultiLine | ui::VScroll},
        {ui::kNoId, ControlKind::GroupBox, "実行状況", 349, 195, 95, 109},
        {StatusBox, ControlKind::RichEdit, "", 361, 209, 75, 22, ui::ReadOnly | ui::Centered},
        {ui::kNoId, ControlKind::Static, "実行回数", 356, 243, 38, 8},
        {PassCounter, ControlKind::Edit, "", 396, 240, 40, 14, ui::ReadOnly | ui::RightAlign, 0, 0,
         "実行状況 実行回数"},
        {ui::kNoId, ControlKind::Static, "開始時刻", 356, 258, 38, 8},
        {StartTime, ControlKind::Edit, "", 396, 255, 40, 14, ui::ReadOnly},
        {ui::kNoId, ControlKind::Static, "終了時刻", 356, 273, 38, 8},
        {EndTime, ControlKind::Edit, "", 396, 270, 40, 14, ui::ReadOnly},
        {ui::kNoId, ControlKind::Static, "所要時間(s)", 356, 288, 46, 8},
        {Elapsed, ControlKind::Edit, "", 404, 285, 32, 14, ui::ReadOnly},
    };
    return t;
}

// What the run does, as the worker leaves it for the window thread: a request waits in the
// window thread's queue at most once, and one that finds the window gone does nothing.
struct MainTestDialog::RunLineState {
    // Guards the fields below, which the worker writes and the window thread reads. It is released
    // before the window's controls are touched.
    std::mutex lock;
    // Set by the constructor and nulled by the destructor; a queued request tests it before using
    // the window.
    MainTestDialog* window = nullptr;
    std::string step;  // "実行中: 3/5 NAME パス 2/10"
    // Empty while the test waits for nothing; the line then shows the step alone.
    std::string waiting;
    // Unset for a wait without a limit, which is shown without a countdown.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Stays true while a request is put off to the next frame, so updates in between add no
    // further posts.
    bool requested = false;
    bool ticking = false;  // a request for the next second of a wait is on its way
    std::chrono::steady_clock::time_point lastShown;  // window thread
};

// The session receives a reference to a window whose later members are not built yet, so nothing
// may call back through it before this constructor ends.
MainTestDialog::MainTestDialog(BoardLibrary& board)
    : ui::Dialog(mainTestDialogTemplate()),
      session_(board, *this),
      runLineState_(std::make_shared<RunLineState>()) {
    runLineState_->window = this;
}

MainTestDialog::~MainTestDialog() {
    {
        // Queued requests share ownership of the state and may outlive the window. Once the
        // pointer is null they return without touching it.
        std::lock_guard guard(runLineState_->lock);
        runLineState_->window = nullptr;
    }
    // Reached with a live worker when the window goes without onOk or onClose. The worker must be
    // joined here, since destroying a joinable std::thread ends the program.
    if (!session_.tornDown() && session_.workerStarted()) session_.teardown();
    // The window goes while the log pane and the dialogs it shows still exist.
    destroy();
}

void MainTestDialog::setOperatorNoteHandler(std::function<void(const std::string&)> handler) {
    onOperatorNote_ = std::move(handler);
}

void MainTestDialog::setTitleSuffix(std::string suffix) { titleSuffix_ = std::move(suffix); }

void MainTestDialog::setAboutBox(std::function<void()> show) { showAboutBox_ = std::move(show); }

void MainTestDialog::setBeforeRunCommand(std::function<bool()> ask) {
    beforeRunCommand_ = std::move(ask);
}

void MainTestDialog::setBeforeBoardCalls(std::function<void()> call) {
    beforeBoardCalls_ = std::move(call);
}

void MainTestDialog::setAfterFailedOpen(std::function<void()> call) {
    afterFailedOpen_ = std::move(call);
}

void MainTestDialog::onInitDialog() {
    appendSystemMenu(kAboutCommand, "ZorvaneTP のﾊﾞｰｼﾞｮﾝ情報(&A)...");
    for (const auto& c : menuCommands_) appendSystemMenu(c.command, c.text);
    appendSystemMenu(kDiagnosisCommand, "診断(&D)...");
    if (!titleSuffix_.empty()) setTitle(title() + titleSuffix_);
    closing_ = false;
    // The list is unsorted, so a row's index equals its catalogue index. updateParameterButton and
    // Session::parameterDialog rely on that.
    for (const auto& entry : TestCatalogue) addString(Catalogue, entry.name);
    setCurrentSelection(Catalogue, 0);
    // runCommand passes the index of the selection to openBoard, not its text, so each entry must
    // sit at the index equal to its number: "0" at 0, "1" at 1.
    addString(BoardId, "0");
    addString(BoardId, "1");
    setCurrentSelection(BoardId, 0);
    setItemText(RepeatCount, "1");
    attachLog(LogPane, &session_.logPane());
    // Matches Session::open, which starts with abortOnError_ at 1.
    checkRadioButton(PolicyStop, PolicyContinue, PolicyStop);
    setTextFormat(StatusBox, ui::kBlack, true, 96);
    // Comes after the controls are filled and the log is attached, because it starts the worker
    // thread and reads the configuration.
    session_.open();
    updateParameterButton();
}

ui::InSight MainTestDialog::needInSight(int id) const {
    switch (id) {
        case Cancel:
        case PolicyStop:
        case PolicyContinue:
        case StatusBox:
        case PassCounter:
            return ui::InSight::Always;
        case RunList:
        case Add:
        case Delete:
        case MoveUp:
        case MoveDown:
        case Clear:
        case Run:
        case Parameters:
        case Quit:
            return ui::InSight::Lists;
        case LogPane:
            return ui::InSight::Log;
        // The catalogue, the board ID, the repeat count and the times may be out of view during a
        // run.
        default:
            return ui::InSight::NotNeeded;
    }
}

void MainTestDialog::updateParameterButton() {
    int sel = currentSelection(Catalogue);
    // The range test must come before the table lookup, as the selection is negative when no row
    // is chosen. Row 5 enables the button, row 6 disables it.
    enableItem(Parameters, sel >= 0 && sel < kCatalogueSize && kHasParameterDialog[sel]);
}

void MainTestDialog::setStatus(std::string_view text, bool red) {
    std::string copy(text);
    // The lambda captures by reference, so this relies on the call returning after the lambda has
    // run.
    ui::runOnWindowThread([&] {
        setItemText(StatusBox, copy);
        const auto& st = state(StatusBox);
        // Weight and height are passed back as they stand, so that only the colour changes.
        setTextFormat(StatusBox, red ? ui::kRed : ui::kBlack, st.bold, st.extraHeightTwips);
        // The run's end: the status box says how it ended, the line has nothing more to say.
        if (copy != "実行中") {
            {
                // Clearing the shared state as well as runLine_ matters: a request still queued
                // would otherwise bring the last step back after the end status. Now it builds an
                // empty line.
                std::lock_guard guard(runLineState_->lock);
                runLineState_->step.clear();
                runLineState_->waiting.clear();
                runLineState_->deadline.reset();
            }
            runLine_.clear();
            showStatusParts();
        }
    });
}

void MainTestDialog::noteForOperator(const std::string& text) {
    // The handler runs on the caller's thread, which may be the worker, and replaces the status
    // line entirely.
    if (onOperatorNote_) {
        onOperatorNote_(text);
        return;
    }
    std::string copy(text);
    ui::runOnWindowThread([&] { setNote(copy); });
}

void MainTestDialog::setNote(const std::string& text) {
    note_ = text;
    showStatusParts();
}

void MainTestDialog::showStatusParts() {
    std::string line = runLine_;
    // The line break is added only between two non-empty parts, so a note alone starts on the
    // first row.
    if (!line.empty() && !note_.empty()) line += '\n';
    line += note_;
    // Unchanged text is not set again; a tick or a repeated step often yields the same line.
    if (line != statusLine()) setStatusLine(line);
}

void MainTestDialog::showRunStep(uint32_t position, uint32_t count, const std::string& name,
                                 uint32_t pass, uint32_t passes) {
    {
        std::lock_guard guard(runLineState_->lock);
        runLineState_->step = "実行中: " + std::to_string(position) + "/" + std::to_string(count) +
                              " " + name + " パス " + std::to_string(pass) + "/" +
                              std::to_string(passes);
        // A wait left by the previous test must not appear beside the new test's name.
        runLineState_->waiting.clear();
        runLineState_->deadline.reset();
    }
    requestRunLine();
}

void MainTestDialog::showWaiting(const std::string& what, std::optional<uint32_t> limitMs) {
    {
        std::lock_guard guard(runLineState_->lock);
        runLineState_->waiting = what;
        // Reset first, so that a wait without a limit does not inherit the countdown of the one
        // before. An empty text ends the wait.
        runLineState_->deadline.reset();
        if (!what.empty() && limitMs)
            runLineState_->deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(*limitMs);
    }
    requestRunLine();
}

void MainTestDialog::requestRunLine() {
    {
        std::lock_guard guard(runLineState_->lock);
        // The request already queued reads the state when it is served, so it will show this newer
        // text too.
        if (runLineState_->requested) return;
        runLineState_->requested = true;
    }
    // Captures the shared state rather than this, because the window may be gone when the call is
    // served.
    ui::postToWindowThread([state = runLineState_] { serveRunLine(state); });
}

// Window thread: shows the newest step, now or once a frame has passed since the last, and
// counts a limited wait down a second at a time until it ends.
void MainTestDialog::serveRunLine(const std::shared_ptr<RunLineState>& state) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const auto frame = ui::displayFrame();
    std::string line;
    MainTestDialog* window;
    std::optional<milliseconds> nextTick;
    {
        std::lock_guard guard(state->lock);
        window = state->window;
        if (!window) return;
        // With a 16 ms frame and the last display 10 ms ago, the request comes back after 6 ms. It
        // keeps `requested` set meanwhile, so the worker posts nothing more. A frame of zero shows
        // the line at once.
        if (frame.count() > 0 && now - state->lastShown < frame) {
            ui::postToWindowThreadAfter(ceil<milliseconds>(frame - (now - state->lastShown)),
                                        [state] { serveRunLine(state); });
            return;
        }
        // Cleared under the same lock that covers reading the text: a step stored after this point
        // posts a new request, so no update is lost.
        state->requested = false;
        state->lastShown = now;
        line = state->step;
        if (!state->waiting.empty()) {
            line += (line.empty() ? "" : "　") + state->waiting;
            if (state->deadline) {
                const auto left = ceil<milliseconds>(*state->deadline - now);
                // Rounds up, so 4200 ms shows as 5 and 0 appears only once the limit is reached. A
                // deadline already past counts as 0.
                const long long seconds = (std::max<long long>(left.count(), 0) + 999) / 1000;
                line += " (残り " + std::to_string(seconds) + " 秒)";
                // Where a delayed call comes at once (nothing shows the line), it would
                // never let the window thread rest.
                if (left.count() > 0 && !state->ticking && ui::delaysPosts()) {
                    // Requests from the worker may be served during a wait; the flag keeps them
                    // from starting a second chain of ticks.
                    state->ticking = true;
                    // Wakes when the shown number is due to change: with 4200 ms left after 200
                    // ms, with exactly 4000 ms left after 1000 ms.
                    nextTick = milliseconds(left.count() % 1000 == 0 ? 1000 : left.count() % 1000);
                }
            }
        }
    }
    if (nextTick)
        ui::postToWindowThreadAfter(*nextTick, [state] {
            {
                std::lock_guard guard(state->lock);
                state->ticking = false;
                // The queued request will show the line and, with `ticking` now false, can
                // schedule the next tick itself.
                if (state->requested) return;
                state->requested = true;
            }
            serveRunLine(state);
        });
    // The lock is released by now, so this holds only as long as the window is destroyed on this
    // same thread.
    window->runLine_ = line;
    window->showStatusParts();
}

// An empty list or a zero count is refused before the board is touched or beforeBoardCalls_ runs.
// The result tells a caller without a screen which step stopped the run.
MainTestDialog::RunCommandResult MainTestDialog::runCommand() {
    session_.setRunListCount(static_cast<uint32_t>(itemCount(RunList)));
    if (session_.runListCount() == 0) {
        ui::messageBox(this, "テストが選択されていません。", kAppCaption,
                       ui::MB_OK | ui::MB_ICONSTOP);
        return RunCommandResult::NoTests;
    }
    session_.setRepeatCount(platform::parseNumericEdit(itemText(RepeatCount), 10));
    if (session_.repeatCount() == 0) {
        ui::messageBox(this, "回数指定が０です。", kAppCaption, ui::MB_OK | ui::MB_ICONSTOP);
        return RunCommandResult::ZeroCount;
    }
    if (beforeBoardCalls_) beforeBoardCalls_();
    // On failure openBoard has already written the status and the log, and the buttons are still
    // enabled for another try.
    if (!session_.openBoard(currentSelection(BoardId))) {
        if (afterFailedOpen_) afterFailedOpen_();
        return RunCommandResult::BoardFailed;
    }
    // setStatus compares with this exact text to tell a running test from an ended run; the two
    // must change together.
    setStatus("実行中", false);
    repaintNow();
    // Disabled before startRun sets the run event, so that these buttons cannot give a command
    // once the worker may begin.
    enableItem(Run, false);
    enableItem(Quit, false);
    enableItem(Parameters, false);
    session_.startRun();
    return RunCommandResult::Started;
}

// Returns without waiting for the run to end: the session stops an active scan and leaves the
// request for the worker.
void MainTestDialog::cancelCommand() { session_.cancel(); }

void MainTestDialog::onCommand(int id, ui::Notify code) {
    // Teardown keeps serving messages while it waits for the worker and the hooks, so clicks can
    // still arrive here while the session is being taken apart.
    if (closing_) return;
    switch (id) {
        case Add:
            if (code == ui::Notify::Clicked) {
                int sel = currentSelection(Catalogue);
                if (sel < 0) return;
                addString(RunList, itemString(Catalogue, sel));
                // Moves on to the next entry, so repeated clicks add successive tests. On the last
                // row the selection stays, and further clicks add that test again.
                if (sel < itemCount(Catalogue) - 1) setCurrentSelection(Catalogue, sel + 1);
            }
            break;
        case Catalogue:
            // Adds the test without moving the selection. During a run it is ignored, as is the
            // selection change below, which would re-enable the parameter button that runCommand
            // disabled.
            if (code == ui::Notify::DoubleClicked && session_.runActive() != 1) {
                int sel = currentSelection(Catalogue);
                if (sel >= 0) addString(RunList, itemString(Catalogue, sel));
            } else if (code == ui::Notify::SelectionChanged && session_.runActive() != 1) {
                updateParameterButton();
            }
            break;
        case Delete:
            if (code == ui::Notify::Clicked) {
                int sel = currentSelection(RunList);
                if (sel < 0) return;
                deleteString(RunList, sel);
                // The row that moved up takes the selection, so repeated clicks delete onward.
                // After the last row is deleted no new selection is set.
                if (sel < itemCount(RunList)) setCurrentSelection(RunList, sel);
            }
            break;
        case MoveUp:
            if (code == ui::Notify::Clicked) {
                int sel = currentSelection(RunList);
                // Covers both no selection and the top row.
                if (sel <= 0) return;
                std::string text = itemString(RunList, sel);
                deleteString(RunList, sel);
                insertString(RunList, sel - 1, text);
                setCurrentSelection(RunList, sel - 1);
            }
            break;
        case MoveDown:
            if (code == ui::Notify::Clicked) {
                int sel = currentSelection(RunList);
                if (sel < 0 || sel >= itemCount(RunList) - 1) return;
                std::string text = itemString(RunList, sel);
                deleteString(RunList, sel);
                // The deletion has shifted the following rows up by one, so sel + 1 lies just
                // behind the former neighbour: A B C with A selected becomes B C, then B A C.
                insertString(RunList, sel + 1, text);
                setCurrentSelection(RunList, sel + 1);
            }
            break;
        case Clear:
            if (code == ui::Notify::Clicked)
                for (int i = itemCount(RunList) - 1; i >= 0; --i) deleteString(RunList, i);
            break;
        case Parameters:
            if (code == ui::Notify::Clicked) {
                ui::Dialog* d = session_.parameterDialog(currentSelection(Catalogue));
                // Null for an entry without a dialog; one that is already open is left as it is.
                if (d && !d->isOpen()) d->create(this);
            }
            break;
        case PolicyStop:
            if (code == ui::Notify::Clicked) session_.setAbortOnError(true);
            break;
        case PolicyContinue:
            if (code == ui::Notify::Clicked) session_.setAbortOnError(false);
            break;
        case Run:
            // The question is asked here and not in runCommand, so code that calls runCommand
            // directly starts without it.
            if (code == ui::Notify::Clicked && (!beforeRunCommand_ || beforeRunCommand_()))
                runCommand();
            break;
        case Cancel:
            if (code == ui::Notify::Clicked) cancelCommand();
            break;
        default:
            break;
    }
}

void MainTestDialog::onOk() {
    if (closing_) return;
    // Set before the teardown, which serves messages: a second OK or close arriving meanwhile
    // returns at once.
    closing_ = true;
    session_.teardown();
    // The program ends all the same; the operator learns once that the settings are lost.
    if (std::string why; !WriteConfiguration(session_, &why))
        ui::messageBox(this, "設定を保存できませんでした。\n" + session_.configPath() + "\n" + why,
                       kAppCaption, ui::MB_OK | ui::MB_ICONWARNING);
    finish(ui::IDOK);
}

void MainTestDialog::onCancel() {
    // Escape does not end the program: an operator presses it by reflex.
}

void MainTestDialog::onClose() {
    if (closing_) return;
    closing_ = true;
    // Cancels a running test, closes the viewers that some waits depend on and waits up to ten
    // seconds for the run to go idle.
    session_.stopRunForClose();
    session_.teardown();
    // Ends with IDCANCEL and, unlike onOk, writes no configuration.
    finish(ui::IDCANCEL);
}

// The command's four low bits must be zero, because onSysCommand masks them before comparing: 0x20
// can match, 0x25 cannot.
void MainTestDialog::addMenuCommand(int command, std::string text, std::function<void()> handler) {
    menuCommands_.push_back({command, std::move(text), std::move(handler)});
}

void MainTestDialog::onSysCommand(int command) {
    // The platform may use the low four bits, so 0x13 also counts as 0x10, the about entry.
    if ((command & ~0xF) == kAboutCommand && showAboutBox_) showAboutBox_();
    for (const auto& c : menuCommands_)
        if ((command & ~0xF) == c.command && c.handler) c.handler();
    if ((command & ~0xF) == kDiagnosisCommand) {
        // A diagnosis window already open is refreshed in place instead of being created twice.
        if (session_.diagnosisDialog().isOpen())
            session_.diagnosisDialog().refresh();
        else
            session_.diagnosisDialog().create(this);
    }
}
