#include "session/main_test_dialog.h"

#include <array>

#include "platform/numeric_edit.h"
#include "session/catalogue.h"
#include "session/configuration.h"
#include "session/hook_dispatch.h"
#include "session/test_runner.h"
#include "ui/backend.h"
#include "ui/window_thread.h"

using namespace mainwin;
using ui::ControlKind;

namespace {
std::atomic<MainTestDialog*> globalSession{nullptr};
// Hook calls between taking the session pointer and leaving the session.
std::atomic<int> hooksInSession{0};

// Catalogue entries that have a parameter dialog.
constexpr std::array<bool, kCatalogueSize> kHasParameterDialog = {
    true,  true,  true, true, true,  true,  false, true, false,
    false, false, true, true, false, false, false, true};

constexpr const char* kAppCaption = "ZorvaneTP";
}  // namespace

MainTestDialog* sessionPointer() { return globalSession.load(); }
void setSessionPointer(MainTestDialog* session) { globalSession = session; }

HookSessionHold::HookSessionHold() {
    // Counted before the pointer is read: teardown clears the pointer before it looks at the
    // count, so one of the two always sees the other.
    ++hooksInSession;
    session_ = globalSession.load();
}

HookSessionHold::~HookSessionHold() {
    if (--hooksInSession == 0) ui::wakeWindowThread();
}

ui::DialogTemplate mainTestDialogTemplate() {
    ui::DialogTemplate t;
    t.templateId = 102;
    t.title = "ZorvaneⅡ基板 試験プログラム (v2.0.0.0)";
    t.width = 459;
    t.height = 313;
    t.fontPoints = 9;
    t.minimizeBox = true;
    using ui::ControlLayout;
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

MainTestDialog::MainTestDialog(BoardLibrary& board)
    : ui::Dialog(mainTestDialogTemplate()), TestContext(board) {}

MainTestDialog::~MainTestDialog() {
    if (!tornDown_ && workerThread.joinable()) teardown();
    // The window goes while the log pane and the dialogs it shows still exist.
    destroy();
    if (sessionPointer() == this) setSessionPointer(nullptr);
}

void MainTestDialog::onInitDialog() {
    appendSystemMenu(kAboutCommand, "ZorvaneTP のﾊﾞｰｼﾞｮﾝ情報(&A)...");
    for (const auto& c : menuCommands_) appendSystemMenu(c.command, c.text);
    appendSystemMenu(kDiagnosisCommand, "診断(&D)...");
    if (!titleSuffix.empty()) setTitle(title() + titleSuffix);
    closing_ = false;
    answerNotices_ = false;
    for (const auto& entry : TestCatalogue) addString(Catalogue, entry.name);
    setCurrentSelection(Catalogue, 0);
    addString(BoardId, "0");
    addString(BoardId, "1");
    setCurrentSelection(BoardId, 0);
    openBoardId = 0;
    setItemText(RepeatCount, "1");
    attachLog(LogPane, &logPane());
    checkRadioButton(PolicyStop, PolicyContinue, PolicyStop);
    abortOnError = 1;
    setTextFormat(StatusBox, ui::kBlack, true, 96);

    boardHandle = 0;
    runEvent = std::make_unique<platform::AutoResetEvent>();
    quitEvent = std::make_unique<platform::AutoResetEvent>();
    testDoneEvent = std::make_unique<platform::AutoResetEvent>();
    cancelEvent = std::make_unique<platform::AutoResetEvent>();
    externalLoop.adMutex = std::make_unique<std::mutex>();
    loopback.loopImageMutex = std::make_unique<std::mutex>();
    runActive = 0;
    tornDown_ = false;
    workerAlive_ = true;
    workerThread = std::thread([this] {
        TestRunner(*this);
        workerAlive_ = false;
        ui::wakeWindowThread();
    });

    memory.readResultCopy = platform::ZeroBuffer::allocate(0x100000);
    memory.dspFilePath.clear();
    ReadConfiguration(*this);
    setSessionPointer(this);
    updateParameterButton();
}

void MainTestDialog::updateParameterButton() {
    int sel = currentSelection(Catalogue);
    enableItem(Parameters, sel >= 0 && sel < kCatalogueSize && kHasParameterDialog[sel]);
}

void MainTestDialog::setStatus(std::string_view text, bool red) {
    std::string copy(text);
    ui::runOnWindowThread([&] {
        setItemText(StatusBox, copy);
        const auto& st = state(StatusBox);
        setTextFormat(StatusBox, red ? ui::kRed : ui::kBlack, st.bold, st.extraHeightTwips);
    });
}

void MainTestDialog::noteForOperator(const std::string& text) {
    if (onOperatorNote) {
        onOperatorNote(text);
        return;
    }
    std::string copy(text);
    ui::runOnWindowThread([&] { setStatusLine(copy); });
}

void MainTestDialog::showNotice(const std::string& text, const std::string& caption) {
    if (answerNotices_) return;
    ui::runOnWindowThread([&] {
        // The close may have begun while this call waited for the window thread.
        if (answerNotices_) return;
        ui::messageBox(this, text, caption, ui::MB_OK | ui::MB_ICONINFORMATION);
    });
}

ui::Dialog* MainTestDialog::parameterDialog(int index) {
    if (ui::Dialog* d = memory.parameterDialog(index)) return d;
    if (ui::Dialog* d = loopback.parameterDialog(index)) return d;
    if (ui::Dialog* d = externalLoop.parameterDialog(index)) return d;
    if (ui::Dialog* d = signalChecks.parameterDialog(index)) return d;
    return nullptr;
}

ui::Dialog* MainTestDialog::viewerDialog(int viewer) {
    switch (viewer) {
        case 1:
            return memory.viewer(1);
        case 2:
            return loopback.viewer(2);
        case 3:
            return externalLoop.viewer(3);
        case 4:
            return ntsc.viewer(4);
        default:
            return nullptr;
    }
}

bool MainTestDialog::loadParams(platform::IniFile& file, std::string& error) {
    return memory.loadParams(*this, file, error) && loopback.loadParams(*this, file, error) &&
           externalLoop.loadParams(*this, file, error) &&
           signalChecks.loadParams(*this, file, error);
}

void MainTestDialog::reportParams(platform::Json& json) const {
    memory.reportParams(json);
    loopback.reportParams(json);
    externalLoop.reportParams(json);
    signalChecks.reportParams(json);
}

void MainTestDialog::showViewer(int viewer) {
    ui::Dialog* d = viewerDialog(viewer);
    if (d && !d->isOpen()) d->create(this);
}

MainTestDialog::RunCommandResult MainTestDialog::runCommand() {
    runListCount = static_cast<uint32_t>(itemCount(RunList));
    if (runListCount == 0) {
        ui::messageBox(this, "テストが選択されていません。", kAppCaption,
                       ui::MB_OK | ui::MB_ICONSTOP);
        return RunCommandResult::NoTests;
    }
    repeatCount = platform::parseNumericEdit(itemText(RepeatCount), 10);
    if (repeatCount == 0) {
        ui::messageBox(this, "回数指定が０です。", kAppCaption, ui::MB_OK | ui::MB_ICONSTOP);
        return RunCommandResult::ZeroCount;
    }
    int32_t boardId = currentSelection(BoardId);
    if (boardHandle != 0 && boardId != openBoardId) {
        if (board().BoardClose(boardHandle) != 0) {
            setStatus("異常終了", true);
            replaceLog("デバイス クローズが失敗しました。");
            return RunCommandResult::BoardFailed;
        }
        boardHandle = 0;
        for (auto& area : scanAreaOfBank) area = nullptr;
    }
    openBoardId = boardId;
    if (boardHandle == 0) {
        uint8_t* area0 = nullptr;
        uint8_t* area1 = nullptr;
        uint32_t errorCode = 0;
        boardHandle = board().BoardOpen(boardId, ImageNotifyHook, ScanDataFreeHook,
                                        DspInterruptHook, 0, &area0, &area1, &errorCode);
        if (boardHandle == kBoardOpenFailed) {
            setStatus("異常終了", true);
            boardHandle = 0;
            switch (errorCode) {
                case BOARD_ERROR_ALREADY_OPEN:
                    replaceLog("指定された基板IDは既にオープン済みです。");
                    break;
                case BOARD_ERROR_NOT_FITTED:
                    replaceLog("指定された基板IDは実装されていません。");
                    break;
                case BOARD_ERROR_DUPLICATE_ID:
                    replaceLog("指定された基板IDが重複しています。");
                    break;
                default:
                    replaceLog("デバイス オープンが失敗しました。");
                    break;
            }
            return RunCommandResult::BoardFailed;
        }
        for (int k = 0; k < kScanBankCount; ++k) scanAreaOfBank[k] = k < 4 ? area0 : area1;
    }
    setStatus("実行中", false);
    repaintNow();
    enableItem(Run, false);
    enableItem(Quit, false);
    enableItem(Parameters, false);
    replaceLog("");
    dspInterruptLines.reset();
    cancelRequested = 0;
    ntsc.ntscTransferActive = 0;
    loopback.loopCompareActive = 0;
    loopback.loopImageActive = 0;
    externalLoop.externalLoopActive = 0;
    cancelEvent->reset();
    testDoneEvent->reset();
    runEvent->set();
    return RunCommandResult::Started;
}

void MainTestDialog::cancelCommand() {
    if (externalLoop.externalLoopActive == 1)
        board().BoardStopScan(boardHandle, 2, 0);
    else if (loopback.loopCompareActive == 1 || loopback.loopImageActive == 1)
        board().BoardStopScan(boardHandle, 1, 0);
    if (cancelEvent) cancelEvent->set();
    cancelRequested = 1;
}

void MainTestDialog::stopRunForClose() {
    // Nobody is left to read a notice, and the close waits for the run.
    answerNotices_ = true;
    if (runActive != 1) return;
    // Stop the run as キャンセル does and let the worker reach idle before the board goes.
    cancelCommand();
    // Some waits end only when their viewer is closed (the NTSC test ignores キャンセル):
    // close the viewers the operator's way, so their close sequences end those waits.
    for (int k = 1; k <= 4; ++k)
        if (ui::Dialog* d = viewerDialog(k); d && d->isOpen()) d->userClose();
    ui::waitPumping([this] { return runActive == 0; }, std::chrono::seconds(10));
}

void MainTestDialog::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    stopRunForClose();
    // The owned windows go with the main window anyway; closing them first keeps them from
    // painting over buffers and mutexes released below.
    for (int i = 0; i < kCatalogueSize; ++i)
        if (ui::Dialog* d = parameterDialog(i); d && d->isOpen()) d->destroy();
    for (int k = 1; k <= 4; ++k)
        if (ui::Dialog* d = viewerDialog(k); d && d->isOpen()) d->destroy();
    if (diagnosisDialog.isOpen()) diagnosisDialog.destroy();
    if (boardHandle != 0) {
        board().BoardClose(boardHandle);
        boardHandle = 0;
        for (auto& area : scanAreaOfBank) area = nullptr;
    }
    // A board whose close failed may go on calling the hooks on its threads. From here on they
    // find no session, and those already inside it are waited for before the buffers, events
    // and mutexes they use go. They may be inside a window call; keep serving them.
    if (sessionPointer() == this) setSessionPointer(nullptr);
    ui::waitPumping([] { return hooksInSession.load() == 0; });
    memory.readResultCopy.release();
    loopback.imageCaptureBuffer0.release();
    loopback.imageCaptureBuffer1.release();
    if (workerThread.joinable()) {
        quitEvent->set();
        // The worker may still be inside a window call; keep serving them while it ends.
        ui::waitPumping([this] { return !workerAlive_.load(); });
        workerThread.join();
    }
    runEvent.reset();
    quitEvent.reset();
    testDoneEvent.reset();
    cancelEvent.reset();
    // No hook is left to hold these: none has reached the session since the wait above.
    externalLoop.adMutex.reset();
    loopback.loopImageMutex.reset();
}

void MainTestDialog::onCommand(int id, ui::Notify code) {
    if (closing_) return;
    switch (id) {
        case Add:
            if (code == ui::Notify::Clicked) {
                int sel = currentSelection(Catalogue);
                if (sel < 0) return;
                addString(RunList, itemString(Catalogue, sel));
                if (sel < itemCount(Catalogue) - 1) setCurrentSelection(Catalogue, sel + 1);
            }
            break;
        case Catalogue:
            if (code == ui::Notify::DoubleClicked && runActive != 1) {
                int sel = currentSelection(Catalogue);
                if (sel >= 0) addString(RunList, itemString(Catalogue, sel));
            } else if (code == ui::Notify::SelectionChanged && runActive != 1) {
                updateParameterButton();
            }
            break;
        case Delete:
            if (code == ui::Notify::Clicked) {
                int sel = currentSelection(RunList);
                if (sel < 0) return;
                deleteString(RunList, sel);
                if (sel < itemCount(RunList)) setCurrentSelection(RunList, sel);
            }
            break;
        case MoveUp:
            if (code == ui::Notify::Clicked) {
                int sel = currentSelection(RunList);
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
                ui::Dialog* d = parameterDialog(currentSelection(Catalogue));
                if (d && !d->isOpen()) d->create(this);
            }
            break;
        case PolicyStop:
            if (code == ui::Notify::Clicked) abortOnError = 1;
            break;
        case PolicyContinue:
            if (code == ui::Notify::Clicked) abortOnError = 0;
            break;
        case Run:
            if (code == ui::Notify::Clicked && (!beforeRunCommand || beforeRunCommand()))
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
    closing_ = true;
    teardown();
    // The program ends all the same; the operator learns once that the settings are lost.
    if (std::string why; !WriteConfiguration(*this, &why))
        ui::messageBox(this, "設定を保存できませんでした。\n" + configPath + "\n" + why,
                       kAppCaption, ui::MB_OK | ui::MB_ICONWARNING);
    finish(ui::IDOK);
}

void MainTestDialog::onCancel() {
    // Escape does not end the program: an operator presses it by reflex.
}

void MainTestDialog::onClose() {
    if (closing_) return;
    closing_ = true;
    stopRunForClose();
    teardown();
    finish(ui::IDCANCEL);
}

void MainTestDialog::addMenuCommand(int command, std::string text, std::function<void()> handler) {
    menuCommands_.push_back({command, std::move(text), std::move(handler)});
}

void MainTestDialog::onSysCommand(int command) {
    if ((command & ~0xF) == kAboutCommand && showAboutBox) showAboutBox();
    for (const auto& c : menuCommands_)
        if ((command & ~0xF) == c.command && c.handler) c.handler();
    if ((command & ~0xF) == kDiagnosisCommand) {
        if (diagnosisDialog.isOpen())
            diagnosisDialog.refresh();
        else
            diagnosisDialog.create(this);
    }
}
