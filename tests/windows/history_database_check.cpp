// The 実行履歴 window's switch to the results database in the Windows program, against a
// real server: wired as the program wires it from its command line (the uploader's start,
// libpq loaded from beside this program), the window lists this station's folder first, then
// every station's runs from the database.
//   zorvane_history_database_check FOLDER STATION... -- OPTION...
// FOLDER is this station's results folder, OPTION... the program's options (--db CONNINFO).
// Prints the rows the database gave; exit 0 when the switch appeared and the database's
// list holds a run of every STATION, 1 otherwise.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/database_wiring.h"
#include "app/record_upload.h"
#include "record/history_window.h"
#include "support/pump.h"
#include "ui/backend.h"
#include "ui/headless_backend.h"
#include "ui/window_thread.h"

namespace hw = record::historywin;

namespace {

int check(record::HistoryWindow& history, const std::vector<std::string>& stations) {
    if (!history.create()) return std::puts("the window did not open"), 1;
    if (!history.state(hw::FromDatabase).visible)
        return std::puts("no switch to the database: the program found no database"), 1;
    const int folderRows = history.itemCount(hw::Runs);
    history.userClick(hw::FromDatabase);
    // The answer comes through the window thread's queue: served until the list is no longer
    // the loading line.
    const std::string loading = "データベースから読み込み中...";
    if (!pumpUntil([&] {
            return history.itemCount(hw::Runs) > 0 && history.itemString(hw::Runs, 0) != loading;
        }))
        return std::puts("the database's answer never came"), 1;
    int status = 0;
    // A row's fields, as the window shows them in columns at least two spaces apart.
    std::set<std::string> fields;
    for (int i = 0; i < history.itemCount(hw::Runs); ++i) {
        const std::string row = history.itemString(hw::Runs, i);
        std::printf("%s\n", row.c_str());
        for (std::size_t at = 0; at <= row.size();) {
            at = std::min(row.find_first_not_of(' ', at), row.size());
            std::size_t end = std::min(row.find("  ", at), row.size());
            if (end > at) fields.insert(row.substr(at, end - at));
            at = end + 2;
        }
    }
    for (const std::string& station : stations)
        if (!fields.count(station)) {
            std::printf("no run of station %s from the database\n", station.c_str());
            status = 1;
        }
    history.userClick(hw::FromFolder);
    if (history.itemCount(hw::Runs) != folderRows)
        std::puts("back to the folder, the list is not the folder's"), status = 1;
    history.destroy();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> stations, options;
    int i = 2;
    for (; i < argc && std::string(argv[i]) != "--"; ++i) stations.emplace_back(argv[i]);
    for (++i; i < argc; ++i) options.emplace_back(argv[i]);
    if (argc < 3 || stations.empty())
        return std::puts("usage: zorvane_history_database_check FOLDER STATION... -- OPTION..."), 1;
    std::string error;
    std::optional<CommandLine> cl = parseCommandLine(options, error);
    if (!cl) return std::printf("%s\n", error.c_str()), 1;
    // No configuration file: the command line says where the database is.
    std::shared_ptr<void> upload = startRecordUpload(*cl, "");
    ui::setWindowThreadToCurrent();
    ui::HeadlessBackend backend;
    ui::setBackend(&backend);
    int status = 0;
    {
        record::HistoryWindow history;
        history.resultsDirectory = argv[1];
        history.databaseSource = recordupload::historySource();
        status = check(history, stations);
    }
    ui::setBackend(nullptr);
    return status;
}
