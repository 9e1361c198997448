/*
 * Lists recorded runs in a window, from the results folder or from a database, and opens or
 * exports those of the folder. A fill reads the folder at once, on the window's thread; a database
 * is asked on a detached thread, whose answer is posted back to the window's thread. Row i of a
 * folder list is entries_[i], which the log and the export rely on; entries_ is empty while the
 * database is the source. The fill counter and the shared Answers decide whether a late answer may
 * still touch the window.
 */
#include "record/history_window.h"

#include <algorithm>
#include <cctype>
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
        // The columns' names as an empty list shows them; a fill widens them to its rows.
        {historywin::Header, ControlKind::Static, historyColumns({})[0], 11, 26, 400, 8},
        {historywin::Runs, ControlKind::ListBox, "実行履歴", 8, 36, 404, 150,
         ui::VScroll | ui::MultiSelect},
        {ui::kNoId, ControlKind::Static,
         "「-」: 記録にない項目 (シリアル番号・作業者・検査台は 基板情報 で入力)", 8, 188, 404, 8},
        {historywin::ExportJUnit, ControlKind::PushButton, "JUnit出力...", 8, 198, 60, 14},
        {historywin::ExportCsv, ControlKind::PushButton, "CSV出力...", 74, 198, 60, 14},
        {historywin::ExportHtml, ControlKind::PushButton, "HTML出力...", 140, 198, 60, 14},
        {ui::IDCANCEL, ControlKind::PushButton, "閉じる", 362, 198, 50, 14},
    };
    return t;
}

// Has no title of its own: RunLogDialog sets one for each run.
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

std::string runLogText(const std::string& path) {
    std::string error;
    auto rec = loadRecord(path, error);
    // The reader's error stands in for the log, so the log window shows why a record does not
    // load.
    if (!rec) return error;
    // This name hides the function text(), hence record::text below. Lines end in \r\n, which a
    // Windows multi-line edit control needs to break them.
    std::string text;
    for (const auto& t : rec->tests)
        text += record::text(t, "log") + record::text(t, "name") +
                (integer(t, "result") == 0 ? " = 正常\r\n" : " = 異常\r\n");
    text += rec->verdictText() + "\r\n";
    return text;
}

void HistoryWindow::onInitDialog() {
    // The source is checked before fill(), which reads it from the radio button. databaseSource
    // and resultsDirectory must be set before the window opens; without a databaseSource both
    // radio buttons stay hidden.
    checkRadioButton(historywin::FromFolder, historywin::FromDatabase, historywin::FromFolder);
    showItem(historywin::FromFolder, bool(databaseSource));
    showItem(historywin::FromDatabase, bool(databaseSource));
    fill();
}

HistoryWindow::~HistoryWindow() {
    // Waits for a worker that is just posting its answer. A worker that comes later sees gone and
    // posts nothing, and an answer already posted sees it before it uses the window.
    std::lock_guard guard(answers_->lock);
    answers_->gone = true;
}

namespace {

// The columns of a row: start, board ID, serial number, operator, station, verdict, failed.
const std::vector<std::string> kColumns = {"開始日時", "基板ID", "シリアル番号", "作業者",
                                           "検査台",   "判定",   "異常の試験"};
constexpr std::size_t kStationColumn = 4, kVerdictColumn = 5;

// Columns on the screen: a full-width character takes two, ASCII and half-width kana one.
std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The first byte of a UTF-8 character tells its length in bytes.
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        unsigned code = c;
        // Three-byte characters alone are decoded, as half-width kana (U+FF61 to U+FF9F) are among
        // them: "ｱ" is EF BD B1, so U+FF71, and takes one column. "基板ID" takes 2 + 2 + 1 + 1 = 6.
        if (length == 3 && i + 2 < text.size())
            code = (c & 0x0F) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6 |
                   (static_cast<unsigned char>(text[i + 2]) & 0x3F);
        width += length == 1 || (code >= 0xFF61 && code <= 0xFF9F) ? 1 : 2;
        i += length;
    }
    return width;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        // Empty fields are kept, so that later ones stay in their columns: "a", two tabs and "b"
        // give three fields. historyField has already turned tabs inside a field into blanks.
        fields.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    // A run that ended without its closing line is one the program did not end.
    if (fields.size() > kVerdictColumn && fields[kVerdictColumn] == "interrupted")
        fields[kVerdictColumn] = "中断";
    return fields;
}

// Finds what in any letter case of text; what itself must be in lower case. The cast to unsigned
// char is needed because tolower is undefined for negative values.
bool mentions(const std::string& text, const char* what) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(what) != std::string::npos;
}

}  // namespace

std::vector<std::string> historyColumns(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    // The headings set the least widths, so a column is never narrower than its name.
    for (const std::string& c : kColumns) widths.push_back(displayWidth(c));
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], displayWidth(row[i]));
    std::vector<std::string> shown;
    // Pads by display width, not by bytes: under "基板ID" (6 columns) the field "5" gets 6 - 1 + 2 =
    // 7 blanks. The min keeps the unsigned subtraction from wrapping below zero.
    auto line = [&](const std::vector<std::string>& fields) {
        std::string text;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            text += fields[i];
            // The last column needs no padding.
            if (i + 1 < fields.size())
                text +=
                    std::string(widths[i] - std::min(widths[i], displayWidth(fields[i])) + 2, ' ');
        }
        return text;
    };
    shown.push_back(line(kColumns));
    for (const auto& row : rows) shown.push_back(line(row));
    return shown;
}

std::vector<std::string> databaseFailureRows(const std::string& error) {
    std::vector<std::string> rows{"データベースから読み込めませんでした。"};
    // A list row holds one line, so just the first line of the error is quoted, though the
    // searches below read all of it.
    const std::string first = error.substr(0, error.find('\n'));
    // Tested before the connection failures: a refused password may be reported in a message that
    // also says "connection to server", and it is the settings that need correcting then.
    if (mentions(error, "password") || mentions(error, "authentication") ||
        mentions(error, "does not exist") || mentions(error, "permission denied"))
        // The station's settings name the user and the database: the operator can set them
        // right with the server's own words.
        rows.push_back("接続の設定を確かめてください (サーバーの応答: " + first + ")");
    else if (mentions(error, "could not connect") || mentions(error, "connection refused") ||
             mentions(error, "timeout") || mentions(error, "timed out") ||
             mentions(error, "could not translate host name") || mentions(error, "no route") ||
             mentions(error, "connection to server"))
        rows.push_back("サーバーに接続できません。ネットワークとサーバーを確かめてください。");
    else
        rows.push_back("サーバーが答えませんでした。しばらくして 更新 を押してください。");
    return rows;
}

void HistoryWindow::show(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> lines = historyColumns(rows);
    // historyColumns gives the heading line even for no rows, so lines[0] exists. It goes to the
    // control above the list, which leaves list row 0 for the first run.
    setItemText(historywin::Header, lines[0]);
    resetContent(historywin::Runs);
    for (std::size_t i = 1; i < lines.size(); ++i) addString(historywin::Runs, lines[i]);
}

void HistoryWindow::fill() {
    // Counted for either source, so that a database answer still on its way cannot overwrite a
    // folder list filled after it.
    ++shown_;
    const bool fromDatabase = databaseSource && isChecked(historywin::FromDatabase);
    // Every station's runs; their records are on the other stations, so they are listed
    // only (no log, no export).
    for (int id : {historywin::ExportJUnit, historywin::ExportCsv, historywin::ExportHtml})
        enableItem(id, !fromDatabase);
    if (fromDatabase) {
        // With no entries, a double click on a database row or on the waiting line finds no record
        // to open.
        entries_.clear();
        show({});
        addString(historywin::Runs, "データベースから読み込み中...");
        askDatabase();
        return;
    }
    std::vector<std::string> problems;
    // The filter must equal the whole serial number; an empty one lists all runs.
    entries_ = loadHistory(resultsDirectory, itemText(historywin::Filter), problems);
    std::vector<std::vector<std::string>> rows;
    for (const auto& e : entries_) {
        std::vector<std::string> fields = fieldsOf(historyLine(e));
        // historyLine gives six fields without the station. Inserted at index 4, it falls between
        // operator and verdict, as in kColumns.
        fields.insert(fields.begin() + kStationColumn, historyField(e.station));
        rows.push_back(std::move(fields));
    }
    show(rows);
}

// What the worker needs is copied here, on the window's thread: the source, the filter text, the
// shared Answers and the fill number. The worker passes this along but does not use it, as the
// window may be gone by then.
void HistoryWindow::askDatabase() {
    // A server that is slow or gone would hold the window for as long as the source waits.
    std::thread([this, source = databaseSource, serial = itemText(historywin::Filter),
                 answers = answers_, shown = shown_] {
        std::vector<std::string> lines;
        std::string error;
        // Asked without the lock, so that closing the window does not wait for a slow server.
        const bool ok = source(serial, lines, error);
        // Held from the check of gone until the answer is posted; otherwise the window could be
        // destroyed between the two.
        std::lock_guard guard(answers->lock);
        if (answers->gone) return;
        ui::postToWindowThread([this, answers, shown, ok, error, lines = std::move(lines)] {
            // gone comes first, since the other two tests read the window itself. If 更新 is pressed
            // while query 2 is running, shown_ becomes 3, and the answer carrying 2 is dropped.
            if (answers->gone || shown != shown_ || !isOpen()) return;
            if (!ok) {
                // Clears the waiting line. The failure rows are sentences, so they are added as
                // they are, not padded into columns.
                show({});
                for (const std::string& row : databaseFailureRows(error))
                    addString(historywin::Runs, row);
                return;
            }
            std::vector<std::vector<std::string>> rows;
            // Nothing is inserted here, unlike in fill(): the source's lines must already have the
            // station in its column.
            for (const auto& l : lines) rows.push_back(fieldsOf(l));
            show(rows);
        });
    }).detach();
}

namespace {
// A name that says what is in the export: the run's own record name, or the day's runs.
std::string proposedExportName(const std::vector<LoadedRecord>& records, const char* pattern) {
    // Drops the asterisk: "*.csv" becomes ".csv".
    const std::string extension = std::string(pattern).substr(1);
    if (records.size() == 1)
        return platform::utf8FromPath(platform::pathFromUtf8(records[0].path).stem()) + extension;
    // The first ten characters of the ISO time are the date: 2026-12-18 gives "runs-20261218.csv".
    std::string day = platform::formatLocalIsoTime().substr(0, 10);
    day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
    return "runs-" + day + extension;
}
}  // namespace

// Any button other than the JUnit and CSV ones means HTML, so onCommand passes just the three
// export buttons.
void HistoryWindow::exportAs(int button) {
    ExportFormat format = button == historywin::ExportJUnit ? ExportFormat::JUnit
                          : button == historywin::ExportCsv ? ExportFormat::Csv
                                                            : ExportFormat::Html;
    const char* pattern = format == ExportFormat::JUnit ? "*.xml"
                          : format == ExportFormat::Csv ? "*.csv"
                                                        : "*.html";
    // The selected runs, or every run listed when none is.
    std::vector<LoadedRecord> records;
    // List rows and entries_ share their indices. The binary search below needs the selected ones
    // in ascending order.
    const std::vector<int> selected = selectedItems(historywin::Runs);
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
        if (!selected.empty() && !std::binary_search(selected.begin(), selected.end(), i)) continue;
        std::string error;
        // Loads the full record again, since an entry holds just what the list shows. One that
        // does not load is left out, and the proposed name goes by the records that remain.
        if (auto rec = loadRecord(entries_[i].path, error)) records.push_back(std::move(*rec));
    }
    if (records.empty()) return;
    auto path = ui::saveFileDialog(this, proposedExportName(records, pattern), pattern);
    if (!path) return;
    // Binary mode keeps Windows from changing the line ends of the exported text.
    std::ofstream out(platform::pathFromUtf8(*path), std::ios::binary | std::ios::trunc);
    out << exportRecords(format, records);
    // Closing writes out what is still buffered, so the test after it covers a failed open, write
    // or flush alike.
    out.close();
    if (!out)
        ui::messageBox(this, *path + " に書き込めませんでした。", "実行履歴",
                       ui::MB_OK | ui::MB_ICONSTOP);
}

void HistoryWindow::onCommand(int id, ui::Notify code) {
    // Typing in the filter does not refill the list; the two buttons and a change of source do.
    if ((id == historywin::Apply || id == historywin::Refresh || id == historywin::FromFolder ||
         id == historywin::FromDatabase) &&
        code == ui::Notify::Clicked) {
        fill();
    } else if (id == historywin::Runs && code == ui::Notify::DoubleClicked) {
        int sel = currentSelection(historywin::Runs);
        // Besides no selection, this turns away rows without an entry, such as those of the
        // database.
        if (sel < 0 || sel >= static_cast<int>(entries_.size())) return;
        // The row's text as listed becomes the title; the log is read from the record file at this
        // moment.
        RunLogDialog log(itemString(historywin::Runs, sel), runLogText(entries_[sel].path));
        log.doModal(this);
    } else if ((id == historywin::ExportJUnit || id == historywin::ExportCsv ||
                id == historywin::ExportHtml) &&
               code == ui::Notify::Clicked) {
        exportAs(id);
    }
}

RunLogDialog::RunLogDialog(std::string title, std::string text)
    : ui::Dialog([&] {
          // The title has to be in the template before the base class is constructed from it,
          // hence the lambda in the initializer.
          ui::DialogTemplate t = runLogTemplate();
          t.title = std::move(title);
          return t;
      }()),
      text_(std::move(text)) {}

// The text waits in text_ until now, because the edit control does not exist before the dialog
// opens.
void RunLogDialog::onInitDialog() { setItemText(historywin::LogText, text_); }

}  // namespace record
