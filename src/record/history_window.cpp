/*
 * Lists recorded runs, opens the log of one and exports several. Listing goes through fill(),
 * which either reads the results folder at once or has askDatabase() start a worker thread whose
 * lines come back through the window thread. A folder row's index is also its index in entries_,
 * and double click and export depend on that match. Late database answers are sorted out by
 * answers_, which can outlive the window, and by the counter shown_. resultsDirectory and
 * databaseSource have to be set before the window opens, because onInitDialog() already fills the
 * list.
 */
#include "record/history_window.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "platform/timing.h"
#include "record/record_export.h"
#include "record/record_reader.h"
#include "ui/backend.h"
#include "ui/window_thread.h"

namespace record {

using ui::ControlKind;

ui::DialogTemplate historyWindowTemplate() {
    ui::DialogTemplate t;
    t.title = "実行履歴";
    t.width = 420;
    t.height = 220;
    t.controls = {
        {ui::kNoId, ControlKind::Static, "基板シリアル番号", 8, 10, 64, 8},
        {historywin::Filter, ControlKind::Edit, "", 76, 8, 100, 12, ui::GroupStart},
        {historywin::Apply, ControlKind::PushButton, "絞り込み", 182, 7, 50, 14},
        {historywin::Refresh, ControlKind::PushButton, "更新", 238, 7, 50, 14},
        {historywin::FromFolder, ControlKind::RadioButton, "この検査台", 296, 9, 54, 10,
         ui::GroupStart},
        {historywin::FromDatabase, ControlKind::RadioButton, "データベース", 352, 9, 60, 10},
        {historywin::Runs, ControlKind::ListBox, "", 8, 26, 404, 164,
         ui::VScroll | ui::MultiSelect},
        {historywin::ExportJUnit, ControlKind::PushButton, "JUnit出力...", 8, 198, 60, 14},
        {historywin::ExportCsv, ControlKind::PushButton, "CSV出力...", 74, 198, 60, 14},
        {historywin::ExportHtml, ControlKind::PushButton, "HTML出力...", 140, 198, 60, 14},
        {ui::IDCANCEL, ControlKind::PushButton, "閉じる", 362, 198, 50, 14},
    };
    return t;
}

// Has no title of its own: RunLogDialog puts the run's list line there before the window is built.
ui::DialogTemplate runLogTemplate() {
    ui::DialogTemplate t;
    t.width = 320;
    t.height = 200;
    t.controls = {
        {historywin::LogText, ControlKind::Edit, "", 6, 6, 308, 168,
         ui::ReadOnly | ui::MultiLine | ui::VScroll},
        {ui::IDCANCEL, ControlKind::PushButton, "閉じる", 264, 180, 50, 14},
    };
    return t;
}

// A record that does not load gives its error text in place of the log, so the log window then
// shows the reason.
std::string runLogText(const std::string& path) {
    std::string error;
    auto rec = loadRecord(path, error);
    if (!rec) return error;
    std::string text;
    // The local string text hides the function of that name, hence the record:: in front of the
    // call. A test named X with result 0 adds its log and then "X = 正常"; other results add "X =
    // 異常".
    for (const auto& t : rec->tests)
        text += record::text(t, "log") + record::text(t, "name") +
                (integer(t, "result") == 0 ? " = 正常\r\n" : " = 異常\r\n");
    text += rec->verdictText() + "\r\n";
    return text;
}

void HistoryWindow::onInitDialog() {
    // The folder button is checked before fill() runs, since fill() reads the buttons to choose
    // the source.
    checkRadioButton(historywin::FromFolder, historywin::FromDatabase, historywin::FromFolder);
    showItem(historywin::FromFolder, bool(databaseSource));
    showItem(historywin::FromDatabase, bool(databaseSource));
    fill();
}

// Taking the lock waits for a worker that is between its test of gone and its post. Workers that
// get the lock later see gone and post nothing; answers already posted see it when they run.
HistoryWindow::~HistoryWindow() {
    std::lock_guard guard(answers_->lock);
    answers_->gone = true;
}

namespace {
// Turns each tab of a history line into two blanks for the list box.
void addHistoryLine(ui::Dialog& dialog, const std::string& l) {
    std::string line;
    for (char c : l) line += c == '\t' ? std::string("  ") : std::string(1, c);
    dialog.addString(historywin::Runs, line);
}
}  // namespace

// The counter goes up for folder listings too, so a database answer still under way cannot
// overwrite them.
void HistoryWindow::fill() {
    ++shown_;
    if (databaseSource && isChecked(historywin::FromDatabase)) {
        // Every station's runs; their records are on the other stations, so they are listed
        // only (no log, no export).
        entries_.clear();
        resetContent(historywin::Runs);
        addString(historywin::Runs, "データベースから読み込み中...");
        askDatabase();
        return;
    }
    std::vector<std::string> problems;
    entries_ = loadHistory(resultsDirectory, itemText(historywin::Filter), problems);
    resetContent(historywin::Runs);
    for (const auto& e : entries_) addHistoryLine(*this, historyLine(e));
}

// Filter text, source and counter are copied here, before the thread starts, so the worker itself
// reads no control and no member of the window.
void HistoryWindow::askDatabase() {
    // A server that is slow or gone would hold the window for as long as the source waits.
    std::thread([this, source = databaseSource, serial = itemText(historywin::Filter),
                 answers = answers_, shown = shown_] {
        std::vector<std::string> lines;
        std::string error;
        // A failed query shows its error as the only row.
        if (!source(serial, lines, error)) lines = {error};
        // Held across the post as well as the test, so the destructor cannot finish between the
        // two.
        std::lock_guard guard(answers->lock);
        if (answers->gone) return;
        ui::postToWindowThread([this, answers, shown, lines = std::move(lines)] {
            // gone must be tested first: shown_ and isOpen() are reached through this, which may
            // no longer exist. If a query started at count 2 and a refresh made it 3, the first
            // answer still carries 2 and is dropped.
            if (answers->gone || shown != shown_ || !isOpen()) return;
            resetContent(historywin::Runs);
            for (const auto& l : lines) addHistoryLine(*this, l);
        });
    }).detach();
}

namespace {
// A name that says what is in the export: the run's own record name, or the day's runs.
std::string proposedExportName(const std::vector<LoadedRecord>& records, const char* pattern) {
    // Drops the star of the pattern: "*.csv" gives ".csv".
    const std::string extension = std::string(pattern).substr(1);
    if (records.size() == 1)
        return platform::utf8FromPath(platform::pathFromUtf8(records[0].path).stem()) + extension;
    // The first ten characters of the ISO time are YYYY-MM-DD; without the hyphens a CSV export is
    // named runs-YYYYMMDD.csv.
    std::string day = platform::formatLocalIsoTime().substr(0, 10);
    day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
    return "runs-" + day + extension;
}
}  // namespace

void HistoryWindow::exportAs(int button) {
    ExportFormat format = button == historywin::ExportJUnit ? ExportFormat::JUnit
                          : button == historywin::ExportCsv ? ExportFormat::Csv
                                                            : ExportFormat::Html;
    const char* pattern = format == ExportFormat::JUnit ? "*.xml"
                          : format == ExportFormat::Csv ? "*.csv"
                                                        : "*.html";
    // The selected runs, or every run listed when none is.
    std::vector<LoadedRecord> records;
    // The binary search below needs these indexes in ascending order.
    const std::vector<int> selected = selectedItems(historywin::Runs);
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
        if (!selected.empty() && !std::binary_search(selected.begin(), selected.end(), i)) continue;
        std::string error;
        // Entries hold only a summary, so the full record is read again from its path; one that
        // fails to load is left out of the export.
        if (auto rec = loadRecord(entries_[i].path, error)) records.push_back(std::move(*rec));
    }
    // Also ends an export asked for during a database listing, when entries_ is empty.
    if (records.empty()) return;
    auto path = ui::saveFileDialog(this, proposedExportName(records, pattern), pattern);
    if (!path) return;
    std::ofstream out(platform::pathFromUtf8(*path), std::ios::binary | std::ios::trunc);
    out << exportRecords(format, records);
    // Closing flushes the buffer, so the test after it also catches an error that appears only
    // with the last write.
    out.close();
    if (!out)
        ui::messageBox(this, *path + " に書き込めませんでした。", "実行履歴",
                       ui::MB_OK | ui::MB_ICONSTOP);
}

void HistoryWindow::onCommand(int id, ui::Notify code) {
    if ((id == historywin::Apply || id == historywin::Refresh || id == historywin::FromFolder ||
         id == historywin::FromDatabase) &&
        code == ui::Notify::Clicked) {
        fill();
    } else if (id == historywin::Runs && code == ui::Notify::DoubleClicked) {
        int sel = currentSelection(historywin::Runs);
        // Covers no selection (negative) and database rows, for which entries_ is empty and any
        // index is out of range.
        if (sel < 0 || sel >= static_cast<int>(entries_.size())) return;
        RunLogDialog log(itemString(historywin::Runs, sel), runLogText(entries_[sel].path));
        log.doModal(this);
    } else if ((id == historywin::ExportJUnit || id == historywin::ExportCsv ||
                id == historywin::ExportHtml) &&
               code == ui::Notify::Clicked) {
        exportAs(id);
    }
}

// The base class is built first and needs the finished template, so the lambda sets the title
// inside the initializer.
RunLogDialog::RunLogDialog(std::string title, std::string text)
    : ui::Dialog([&] {
          ui::DialogTemplate t = runLogTemplate();
          t.title = std::move(title);
          return t;
      }()),
      text_(std::move(text)) {}

void RunLogDialog::onInitDialog() { setItemText(historywin::LogText, text_); }

}  // namespace record
