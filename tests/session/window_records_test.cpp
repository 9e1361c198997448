#include "app/window_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "app/record_upload.h"
#include "platform/crash_guard.h"
#include "session/catalogue.h"
#include "session/main_test_dialog.h"
#include "support/fake_board.h"
#include "support/scratch.h"
#include "support/session_fixture.h"
#include "ui/window_thread.h"

namespace {

// The crash guard's closing line for the record a window run is writing, while it runs.
std::optional<platform::CrashFile> recordEnding() {
    for (auto& f : platform::crashFiles())
        if (f.append) return f;
    return std::nullopt;
}

}  // namespace

// A fault in the middle of a window run must close its record as crashed, as a headless run's
// does; once the run has ended, the record has its own closing line and nothing is appended.
TEST(WindowRecordsCrash, ARunningWindowRunLeavesTheGuardItsRecordsClosingLine) {
    FakeBoard board;
    std::string dir = scratchPath("results");
    std::filesystem::remove_all(dir);
    WindowStart start;
    start.resultsDir = dir;
    HeadlessSession h{board};
    {
        WindowRecords records(h.session(), scratchPath("none.ini"), start);
        h.setRunList({TestCatalogue[15].name});
        h.session().setItemText(mainwin::RepeatCount, "1000000");
        ASSERT_EQ(h.start(), MainTestDialog::RunCommandResult::Started);
        // Each pass calls the window thread, which looks again.
        ASSERT_TRUE(
            ui::waitPumping([] { return recordEnding().has_value(); }, std::chrono::seconds(30)))
            << "no closing line for the guard while the run went on";
        std::optional<platform::CrashFile> ending = recordEnding();
        EXPECT_EQ(std::filesystem::path(ending->path).parent_path(), std::filesystem::path(dir));
        EXPECT_NE(ending->text.find("\"status\":\"crashed\""), std::string::npos) << ending->text;
        EXPECT_EQ(ending->text.back(), '\n');
        h.session().userClick(mainwin::Cancel);
        ASSERT_TRUE(h.waitForEnd());
        EXPECT_FALSE(recordEnding()) << "a closed record gets no second closing line";
    }
    EXPECT_TRUE(platform::crashFiles().empty());
}

// A window run's record begins before the run command opens the board, as a headless run's
// does, so that a fault in BoardOpen still leaves a record the guard closes as crashed; a
// board that does not open ends that record as the status box says, and leaves the guard
// nothing to append.
TEST(WindowRecordsCrash, TheRecordBeginsBeforeTheBoardOpens) {
    struct Case {
        std::optional<uint32_t> openError;
        const char* endStatus;
    };
    const Case cases[] = {{std::nullopt, "正常終了"}, {5, "異常終了"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endStatus);
        FakeBoard board;
        board.openError = c.openError;
        std::string dir = scratchPath("open-results");
        std::filesystem::remove_all(dir);
        WindowStart start;
        start.resultsDir = dir;
        std::optional<platform::CrashFile> atOpen;
        board.afterCall = [&](const BoardCall& call) {
            if (call.op == "BoardOpen") atOpen = recordEnding();
        };
        HeadlessSession h{board};
        WindowRecords records(h.session(), scratchPath("none.ini"), start);
        h.setRunList({TestCatalogue[15].name});
        h.run();
        ASSERT_TRUE(atOpen) << "no record for the guard to close while the board opened";
        EXPECT_NE(atOpen->text.find("\"status\":\"crashed\""), std::string::npos) << atOpen->text;
        EXPECT_FALSE(recordEnding()) << "the record has its own closing line";
        std::vector<std::string> records_;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            records_.push_back(readTextFile(entry.path().string()));
        ASSERT_EQ(records_.size(), 1u);
        const std::string& text = records_[0];
        EXPECT_EQ(text.find("{\"record\":\"header\""), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.openError ? 2 : 3) << text;
        EXPECT_NE(text.find("\"status\":\"" + std::string(c.endStatus) + "\""), std::string::npos)
            << text;
    }
}

// The record of a window run names the board library the window drives, as a headless run's
// does; only the built-in simulator is recorded as such.
TEST(WindowRecordsLibrary, TheRecordNamesTheBoardLibraryTheWindowDrives) {
    struct Case {
        std::string given, recorded;
    };
    const Case cases[] = {
        {"/opt/board/ZORV2CTL.dll", "/opt/board/ZORV2CTL.dll"},
        {"/opt/board/ZORV2CTL.dll (simulated: stand-in library)",
         "/opt/board/ZORV2CTL.dll (simulated: stand-in library)"},
        {"simulator", "built-in simulator"},
        {"", "built-in simulator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        FakeBoard board;
        std::string dir = scratchPath("library-results");
        std::filesystem::remove_all(dir);
        WindowStart start;
        start.resultsDir = dir;
        start.boardLibrary = c.given;
        HeadlessSession h{board};
        WindowRecords records(h.session(), scratchPath("none.ini"), start);
        h.setRunList({TestCatalogue[15].name});
        ASSERT_EQ(h.run(), MainTestDialog::RunCommandResult::Started);
        std::string header;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::string text = readTextFile(entry.path().string());
            header = text.substr(0, text.find('\n'));
        }
        EXPECT_NE(header.find("\"boardLibrary\":\"" + c.recorded + "\""), std::string::npos)
            << header;
    }
}

// The uploader starts before the window and says once that the database cannot be reached:
// the window, once it takes the news, says it below its controls, from its start on.
TEST(WindowRecordsDatabase, ADatabaseUnreachableBeforeTheWindowIsSaidBelowItsControls) {
    FakeBoard board;
    HeadlessSession h{board};
    recordupload::databaseUnreachable(
        "connection to server at \"db\" failed: Connection refused\n\tIs the server running?");
    {
        WindowStart start;
        start.resultsDir = scratchPath("unreachable-results");
        WindowRecords records(h.session(), scratchPath("none.ini"), start);
        EXPECT_EQ(h.session().note(),
                  "結果データベースに接続できません (connection to server at \"db\" failed: "
                  "Connection refused)。実行記録は後で送信します");
        EXPECT_EQ(h.session().statusLine(), h.session().note());
    }
}
