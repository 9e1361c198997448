#include "app/window_records.h"

#include "app/plan_commands.h"
#include "app/record_upload.h"
#include "platform/data_files.h"
#include "platform/ini_profile.h"
#include "platform/timing.h"
#include "record/identity_dialog.h"
#include "session/main_test_dialog.h"
#include "session/run_start.h"
#include "ui/window_thread.h"

namespace {
// Menu commands after the about entry (the four low bits are the platform's).
constexpr int kIdentityCommand = 0x20;
constexpr int kHistoryCommand = 0x30;
constexpr int kOpenPlanCommand = 0x40;
constexpr int kSavePlanCommand = 0x50;

// The run as the run command has just taken it, as the worker will tell it once it starts.
RunStart runStartAsSet(MainTestDialog& dialog) {
    Session& s = dialog.session();
    RunStart start;
    for (int i = 0; i < dialog.itemCount(mainwin::RunList); ++i)
        start.runList.push_back(dialog.itemString(mainwin::RunList, i));
    start.countText = dialog.itemText(mainwin::RepeatCount);
    start.repeatCount = s.repeatCount();
    start.abortOnError = s.abortOnError();
    start.boardId = dialog.currentSelection(mainwin::BoardId);
    s.reportParams(start.parameters);
    start.dspFilePath = s.memory().dspFilePath();
    return start;
}
}  // namespace

void applyWindowStart(MainTestDialog& dialog, const WindowStart& start) {
    // The operator sees the main window before the store's pages are touched.
    dialog.session().memory().readResultDialog().prepareDumpStore();
    if (!start.planFile.empty()) plan::openPlanFile(dialog, platform::findDataFile(start.planFile));
    if (start.countText) dialog.setItemText(mainwin::RepeatCount, *start.countText);
    if (start.continuePolicy) dialog.userClick(mainwin::PolicyContinue);
}

WindowRecords::WindowRecords(MainTestDialog& dialog, const std::string& configPath,
                             const WindowStart& start)
    : dialog_(dialog) {
    std::string dir = platform::readProfileString(configPath, "RECORD", "DIR", "", 4096);
    if (!start.resultsDir.empty()) dir = start.resultsDir;
    if (!dir.empty()) recorder_.resultsDirectory = dir;
    recorder_.identity = {start.serial, start.operatorName, start.station};
    recorder_.meta = start.meta;
    // A run on a board library must never be recorded as one on the built-in simulator.
    if (!start.boardLibrary.empty() && start.boardLibrary != "simulator")
        recorder_.boardLibrary = start.boardLibrary;
    // A failing write is said once per run below the window's controls, never in the log.
    // Only its own line is taken away again: a note of the run (where its pictures came
    // from) stays for the operator to read.
    recorder_.onWriteFailure = [&dialog](const std::string& path, const std::string& reason) {
        std::string text = "実行記録を書き込めませんでした (" + path + ": " + reason + ")";
        ui::runOnWindowThread([&] { dialog.setNote(text); });
    };
    recorder_.onRecordClosed = [&dialog](const std::string&) {
        ui::runOnWindowThread([&] {
            if (dialog.note().rfind("実行記録を書き込めませんでした (", 0) == 0) dialog.setNote("");
        });
    };
    recorder_.onLineWritten = recordupload::lineHook();
    // The results database that cannot be reached is said there too, once.
    recordupload::setUnreachableSink([&dialog](const std::string& reason) {
        // One line below the controls: the reason's first.
        std::string text = "結果データベースに接続できません (" +
                           reason.substr(0, reason.find('\n')) + ")。実行記録は後で送信します";
        ui::runOnWindowThread([&] { dialog.setNote(text); });
    });
    crashSnapshot_.emplace(&recorder_, std::string(), nullptr,
                           [this] { return recorder_.lastRecordPath(); });
    dialog.session().setRunObserver(&*crashSnapshot_);
    // The record begins on the window thread before the run command's first board call, as a
    // headless run's does: a fault in BoardOpen, or before the worker has begun the run,
    // still leaves a record closed as crashed.
    dialog.setBeforeBoardCalls([this] {
        commandGiven_ = std::chrono::steady_clock::now();
        crashSnapshot_->openRecord(runStartAsSet(dialog_));
    });
    // A board that did not open ran nothing: the record ends as the status box says.
    dialog.setAfterFailedOpen([this] {
        RunEnd end;
        end.status = dialog_.itemText(mainwin::StatusBox);
        end.red = dialog_.state(mainwin::StatusBox).color == ui::kRed;
        end.verdict = kBoardOpenFailed;
        end.endTime = platform::formatLocalIsoTime();
        end.elapsedSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - commandGiven_).count();
        crashSnapshot_->closeRecord(end);
    });
    dialog.addMenuCommand(kIdentityCommand, "基板情報(&S)...", [this] {
        record::IdentityDialog box(recorder_.identity, recorder_.meta);
        box.doModal(&dialog_);
    });
    dialog.addMenuCommand(kHistoryCommand, "実行履歴(&H)...", [this] {
        if (!history_) history_ = std::make_unique<record::HistoryWindow>();
        history_->resultsDirectory = recorder_.resultsDirectory;
        history_->databaseSource = recordupload::historySource();
        if (!history_->isOpen()) history_->create(&dialog_);
    });
    dialog.addMenuCommand(kOpenPlanCommand, "プランを開く(&O)...",
                          [this] { plan::openPlanCommand(dialog_); });
    dialog.addMenuCommand(kSavePlanCommand, "プランを保存(&W)...",
                          [this] { plan::savePlanCommand(dialog_); });
    if (platform::readProfileInt(configPath, "RECORD", "ASKSERIAL", 0) == 1) {
        dialog.setBeforeRunCommand([this] {
            record::SerialPromptDialog ask(recorder_.identity);
            return ask.doModal(&dialog_) == ui::IDOK;
        });
    }
}

WindowRecords::~WindowRecords() {
    if (history_ && history_->isOpen()) history_->destroy();
    recordupload::setUnreachableSink(nullptr);
    dialog_.session().setRunObserver(nullptr);
    dialog_.setBeforeBoardCalls(nullptr);
    dialog_.setAfterFailedOpen(nullptr);
    dialog_.setBeforeRunCommand(nullptr);
}
