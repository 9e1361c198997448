#pragma once
// The 実行履歴 window: the runs of the results folder, newest first, with a serial number
// filter; a double click shows a run's log, the export buttons write the selected run (or,
// with none selected, every run listed) as JUnit XML, CSV or HTML.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "record/history.h"
#include "ui/dialog.h"

namespace record {

namespace historywin {
inline constexpr int Filter = 1000;
inline constexpr int Apply = 1001;
inline constexpr int Runs = 1002;
inline constexpr int ExportJUnit = 1003;
inline constexpr int ExportCsv = 1004;
inline constexpr int ExportHtml = 1005;
inline constexpr int Refresh = 1006;
inline constexpr int FromFolder = 1007;    // source: this station's folder
inline constexpr int FromDatabase = 1008;  // or the results database
inline constexpr int Header = 1009;        // the columns' names above the list
inline constexpr int LogText = 1000;       // of the log window
}  // namespace historywin

// The list's rows as the window shows them: each field padded to its column's width (a
// full-width character counts two), the columns two spaces apart. The first row is the
// header.
std::vector<std::string> historyColumns(const std::vector<std::vector<std::string>>& rows);
// The operator's words for what went wrong when the results database was asked: what the
// operator can act on with the server's own message, else in Japanese alone.
std::vector<std::string> databaseFailureRows(const std::string& error);

ui::DialogTemplate historyWindowTemplate();
ui::DialogTemplate runLogTemplate();

// A run's log as the log pane showed it: each test's lines and its verdict line.
std::string runLogText(const std::string& recordPath);

class HistoryWindow : public ui::Dialog {
  public:
    HistoryWindow() : ui::Dialog(historyWindowTemplate()) {}
    ~HistoryWindow() override;
    std::string resultsDirectory;
    // Set when a results database is configured: the switch to it appears. Gives the history
    // lines of every station for a serial filter ("" for all), or false with error set.
    // Runs on a worker thread of its own, so its waits must be bounded; it may still be
    // running after the window has gone (its answer is then dropped).
    std::function<bool(const std::string& serial, std::vector<std::string>& lines,
                       std::string& error)>
        databaseSource;

    // The records listed, in list order.
    const std::vector<HistoryEntry>& entries() const { return entries_; }

  protected:
    void onInitDialog() override;
    void onCommand(int id, ui::Notify code) override;

  private:
    void fill();
    void askDatabase();
    // The rows (fields without their header) as the list shows them.
    void show(const std::vector<std::vector<std::string>>& rows);
    void exportAs(int button);
    std::vector<HistoryEntry> entries_;
    // Shared with the database queries' threads: once the window object is gone, they post
    // nothing more.
    struct Answers {
        std::mutex lock;
        std::atomic<bool> gone{false};
    };
    std::shared_ptr<Answers> answers_ = std::make_shared<Answers>();
    // Bumped by every fill: an answer for a list no longer shown is dropped.
    uint64_t shown_ = 0;
};

class RunLogDialog : public ui::Dialog {
  public:
    RunLogDialog(std::string title, std::string text);

  protected:
    void onInitDialog() override;

  private:
    std::string text_;
};

}  // namespace record
