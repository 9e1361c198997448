#include "app/window_records.h"

#include "app/plan_commands.h"
#include "app/record_upload.h"
#include "platform/data_files.h"
#include "platform/ini_profile.h"
#include "record/identity_dialog.h"
#include "session/main_test_dialog.h"
#include "ui/window_thread.h"

namespace {
// Menu commands after the about entry (the four low bits are the platform's).
constexpr int kIdentityCommand = 0x20;
constexpr int kHistoryCommand = 0x30;
constexpr int kOpenPlanCommand = 0x40;
constexpr int kSavePlanCommand = 0x50;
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
    dialog_.setBeforeRunCommand(nullptr);
}
