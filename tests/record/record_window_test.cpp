// The window side of records and plans, driven through the headless backend: the identity
// dialog and the serial prompt, the plan menu commands and the 実行履歴 window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/plan_commands.h"
#include "plan/plan_file.h"
#include "platform/timing.h"
#include "record/history_window.h"
#include "record/identity_dialog.h"
#include "record/record_reader.h"
#include "record/run_record.h"
#include "session/catalogue.h"
#include "session/main_test_dialog.h"
#include "support/fake_board.h"
#include "support/scratch.h"
#include "support/session_fixture.h"
#include "ui/headless_backend.h"
#include "ui/window_thread.h"

using namespace mainwin;

namespace {

// Each test gets its own fake board, recorder and headless session, and a results folder that
// starts out missing, so a count of records or listed runs covers just the runs that test made.
class RecordWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratchPath("results");
        // Records left by an earlier execution would otherwise be counted, for instance where
        // SerialPromptBeforeEachRun expects exactly one file.
        std::filesystem::remove_all(dir_);
        recorder_.resultsDirectory = dir_;
        // The session is handed the recorder's address, not a copy, so the recorder has to outlive
        // the session and its runs; the member order below sees to that.
        s().session().setRunObserver(&recorder_);
    }
    MainTestDialog& s() { return h_.session(); }
    // Presses テスト実行 as the operator does and waits for the run, if one starts.
    bool pressRun() {
        // The count is taken before the click. Read afterwards, it could already include a run
        // that finished quickly, and the wait for a higher count would not end.
        uint64_t before = s().session().completedRuns();
        s().userClick(mainwin::Run);
        // A run disables its button, so a button still enabled after the click means no run began,
        // as when the serial prompt is cancelled. Returning here avoids waiting for a completion
        // that will not come.
        if (s().isItemEnabled(mainwin::Run)) return false;
        ui::waitPumping([&] { return s().session().completedRuns() > before; });
        return true;
    }

    FakeBoard board_;
    record::RunRecorder recorder_;
    std::string dir_;
    HeadlessSession h_{board_};  // last: ends before what its runs use
    // Bound from h_, so it must be declared after it.
    ui::HeadlessBackend& backend_ = h_.boxes();
};

}  // namespace

TEST_F(RecordWindow, IdentityGoesIntoTheFollowingRecords) {
    // The driver plays the operator while doModal has the dialog open. It has to be set before
    // doModal, and stays in place for later dialogs until it is replaced.
    backend_.modalDriver = [](ui::Dialog& d) {
        d.userType(record::identitydlg::Serial, "ZV2-0042");
        d.userType(record::identitydlg::Operator, "佐藤");
        d.userType(record::identitydlg::Station, "台3");
        d.userType(record::identitydlg::Meta, "lot=L-7\r\n\r\nfixture=治具 \"A\"; 2\r\n");
        d.userClick(ui::IDOK);
    };
    // The dialog works on the recorder's own identity and meta: OK writes the fields back into
    // them, and the header of the next run's record is filled from there.
    record::IdentityDialog box(recorder_.identity, recorder_.meta);
    EXPECT_EQ(box.doModal(&s()), ui::IDOK);
    // キャンセル keeps what was there.
    backend_.modalDriver = [](ui::Dialog& d) {
        d.userType(record::identitydlg::Serial, "other");
        d.userType(record::identitydlg::Meta, "lot=other");
        d.userClick(ui::IDCANCEL);
    };
    record::IdentityDialog again(recorder_.identity, recorder_.meta);
    again.doModal(&s());
    s().addString(RunList, TestCatalogue[kResetEntry].name);
    // The run starts after the cancelled dialog, so its record shows both things at once: the
    // first dialog's values arrived and "other" did not.
    ASSERT_TRUE(pressRun());
    std::string error;
    auto rec = record::loadRecord(recorder_.lastRecordPath(), error);
    ASSERT_TRUE(rec) << error;
    EXPECT_EQ(record::text(rec->header, "serial"), "ZV2-0042");
    EXPECT_EQ(record::text(rec->header, "operator"), "佐藤");
    EXPECT_EQ(record::text(rec->header, "station"), "台3");
    // The field's lines in their order, as --meta would have put them.
    EXPECT_EQ(rec->header["meta"].dump(), R"({"lot":"L-7","fixture":"治具 \"A\"; 2"})");
}

// A metadata line --meta would refuse is refused on OK, saying which line and why; the dialog
// stays open with every field as typed and nothing is stored until the field is corrected.
TEST_F(RecordWindow, IdentityMetadataIsCheckedAsMetaIs) {
    const std::string badKey =
        "付加情報の1行目は KEY=VALUE の形で入力してください。KEY は英字、数字、'_'、'-'、'.' の64文字までです。";
    struct Case {
        std::string field, message;
    } cases[] = {
        {"lot", badKey},
        {"lot=1\r\n=x",
         "付加情報の2行目は KEY=VALUE の形で入力してください。KEY は英字、数字、'_'、'-'、'.' の64文字までです。"},
        {"lot no=1", badKey},
        {"ロット=1", badKey},
        {" lot=1", badKey},
        {std::string(65, 'k') + "=1", badKey},
        {"note=a\tb", "付加情報の1行目 (note) の値にタブなどの制御文字は使えません。"},
        {"lot=1\r\n\r\nLot=2\r\nlot=3", "付加情報の4行目: lot が2度あります。"},
        {"lot=\xc0\xaf", "付加情報の1行目は UTF-8 の文字になっていません。"},
        {"a=1\nlot=\xed\xa0\x80", "付加情報の2行目は UTF-8 の文字になっていません。"},
    };
    // Known values are stored first so that a partial store would show: each refused case types
    // the serial SN-2, yet SN-1 and lot=L-1 must remain.
    recorder_.identity = {"SN-1", "佐藤", "台3"};
    recorder_.meta = {{"lot", "L-1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Message boxes pile up in the backend, so they are cleared for each case; otherwise the
        // count of one and boxes()[0] would refer to an earlier case.
        backend_.clearRecords();
        bool stillOpen = false;
        std::string kept;
        backend_.modalDriver = [&](ui::Dialog& d) {
            d.userType(record::identitydlg::Serial, "SN-2");
            d.userType(record::identitydlg::Meta, c.field);
            d.userClick(ui::IDOK);
            // Whether the dialog is open, and what its field holds, is read inside the driver,
            // straight after OK, because by the time doModal returns the dialog has ended in
            // either case.
            stillOpen = d.isOpen();
            kept = d.itemText(record::identitydlg::Meta);
        };
        record::IdentityDialog box(recorder_.identity, recorder_.meta);
        box.doModal(&s());
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(kept, c.field);
        ASSERT_EQ(backend_.boxes().size(), 1u);
        EXPECT_EQ(backend_.boxes()[0].text, c.message);
        EXPECT_EQ(backend_.boxes()[0].caption, "基板情報");
        EXPECT_EQ(recorder_.identity.serial, "SN-1");
        EXPECT_EQ(recorder_.meta, (record::RecordMeta{{"lot", "L-1"}}));
    }
    // What the command line takes, the field takes: a 64-letter key, '=' and ';' in a value,
    // an empty value; an empty field clears the metadata.
    const std::string key64(64, 'k');
    const std::pair<std::string, record::RecordMeta> accepted[] = {
        {key64 + "=1\nwo.no_1-a=a=b; c\r\nempty=",
         {{key64, "1"}, {"wo.no_1-a", "a=b; c"}, {"empty", ""}}},
        {"", {}},
    };
    // The order of the entries matters: the first leaves three keys stored, so the empty field of
    // the second has something to clear.
    for (const auto& [field, meta] : accepted) {
        SCOPED_TRACE(field);
        backend_.clearRecords();
        backend_.modalDriver = [&](ui::Dialog& d) {
            d.userType(record::identitydlg::Meta, field);
            d.userClick(ui::IDOK);
        };
        record::IdentityDialog box(recorder_.identity, recorder_.meta);
        EXPECT_EQ(box.doModal(&s()), ui::IDOK);
        EXPECT_TRUE(backend_.boxes().empty());
        EXPECT_EQ(recorder_.meta, meta);
    }
}

TEST_F(RecordWindow, SerialPromptBeforeEachRun) {
    // The command runs when テスト実行 is pressed, and its result decides whether the run goes ahead:
    // true for OK, false for キャンセル. The serial is stored before the run begins, so that run's
    // record can carry it.
    s().setBeforeRunCommand([&] {
        record::SerialPromptDialog ask(recorder_.identity);
        return ask.doModal(&s()) == ui::IDOK;
    });
    s().addString(RunList, TestCatalogue[kResetEntry].name);
    // A scanner types the number and Enter, which is OK.
    backend_.modalDriver = [](ui::Dialog& d) {
        d.userType(record::identitydlg::Serial, "SCAN-1");
        d.userOk();
    };
    ASSERT_TRUE(pressRun());
    EXPECT_EQ(recorder_.identity.serial, "SCAN-1");
    // Only the driver changes, the command stays set. The single record file counted below is the
    // one from the confirmed run.
    backend_.modalDriver = [](ui::Dialog& d) { d.userClick(ui::IDCANCEL); };
    EXPECT_FALSE(pressRun()) << "キャンセル starts no run";
    EXPECT_EQ(record::recordFiles(dir_).size(), 1u);
}

TEST_F(RecordWindow, PlanMenuCommandsFillAndSaveTheWindow) {
    std::string path = scratchPath("window.plan");
    std::ofstream(path) << "[Plan]\ntests = 14, 8\ncount = 4\npolicy = 継続\n"
                           "[ConnectorLoopParams]\ntolerancePercent = 7\n";
    // A test already in the list shows that opening a plan replaces the list: two entries
    // afterwards, not three. The plan's numbers are catalogue entries, so 14, 8 becomes リセット,
    // A/D確認 in the plan's order.
    s().addString(RunList, TestCatalogue[0].name);
    // The queued path answers the file box the command opens, so it must be queued before the
    // command is called.
    backend_.queueFile(path);
    plan::openPlanCommand(s());
    ASSERT_EQ(s().itemCount(RunList), 2);
    EXPECT_EQ(s().itemString(RunList, 0), "リセット");
    EXPECT_EQ(s().itemString(RunList, 1), "A/D確認");
    EXPECT_EQ(s().itemText(RepeatCount), "4");
    EXPECT_TRUE(s().isChecked(PolicyContinue));
    EXPECT_EQ(s().session().abortOnError(), 0);
    EXPECT_EQ(s().session().externalLoop().connectorLoopParams().tolerancePercent, 7u);

    std::string saved = scratchPath("saved.plan");
    backend_.queueFile(saved);
    plan::savePlanCommand(s());
    plan::Plan p;
    p.tests = {"リセット", "A/D確認"};
    p.count = "4";
    p.continuePolicy = true;
    // Read in binary so that line ends are compared exactly as saved. The expected text takes its
    // parameters from the same session, which holds the tolerance of 7 loaded above.
    std::ifstream in(saved, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, plan::planText(s().session(), p));

    // A refused value: the dialog's message, and the window keeps what it had.
    std::ofstream(path, std::ios::trunc)
        << "[Plan]\ntests = 0\n[ConnectorLoopParams]\ntolerancePercent = 6\n"
           "[TargetMemoryParams]\nsize = 0\n";
    // The plan now in the file also holds a list of one test and a tolerance of 6. The list
    // staying at 2 entries and the tolerance at 7 shows that a refused plan is not applied in
    // part. Clearing first makes the count of one box belong to this opening alone.
    backend_.clearRecords();
    backend_.queueFile(path);
    plan::openPlanCommand(s());
    ASSERT_EQ(backend_.boxes().size(), 1u);
    EXPECT_EQ(backend_.boxes()[0].caption, "パラメータエラー");
    EXPECT_EQ(s().itemCount(RunList), 2);
    EXPECT_EQ(s().session().externalLoop().connectorLoopParams().tolerancePercent, 7u);
}

TEST_F(RecordWindow, HistoryWindowListsFiltersAndExports) {
    s().addString(RunList, TestCatalogue[kResetEntry].name);
    recorder_.identity.serial = "A-1";
    ASSERT_TRUE(pressRun());
    recorder_.identity.serial = "B-2";
    // Set after the first run, so A-1 ends normally and B-2 meets the error.
    board_.failOn("BoardReset", 5);
    ASSERT_TRUE(pressRun());

    record::HistoryWindow history;
    // The folder is set before create, since the list is expected to be filled as soon as the
    // window exists.
    history.resultsDirectory = dir_;
    ASSERT_TRUE(history.create(&s()));
    ASSERT_EQ(history.itemCount(record::historywin::Runs), 2);
    EXPECT_NE(history.itemString(record::historywin::Runs, 0).find("B-2"), std::string::npos)
        << "newest first";
    // Each column under its name, the station among them; an empty cell is explained.
    const std::string header = history.itemText(record::historywin::Header);
    const std::string row = history.itemString(record::historywin::Runs, 0);
    EXPECT_EQ(header.rfind("開始日時", 0), 0u) << header;
    for (const char* column : {"基板ID", "シリアル番号", "作業者", "検査台", "判定", "異常の試験"})
        EXPECT_NE(header.find(column), std::string::npos) << column;
    // "開始日時" is 4 full-width characters: 8 columns, padded to the time's 19.
    EXPECT_EQ(header.find("基板ID"), std::string("開始日時").size() + 19 - 8 + 2) << header;
    // The time is plain ASCII, so its 19 columns are also 19 bytes: the two-blank gap is at 19,
    // the board number at 21, and blanks follow. The header offset above is in bytes as well: 12
    // for the four characters, 11 of padding and 2 of gap make 25.
    EXPECT_EQ(row.substr(19, 5), "  0  ") << "the board ID under its name: " << row;
    EXPECT_NE(row.find("B-2  "), std::string::npos) << row;
    bool explained = false;
    for (const auto& c : record::historyWindowTemplate().controls)
        explained = explained || c.caption.rfind("「-」: 記録にない項目", 0) == 0;
    EXPECT_TRUE(explained);
    history.userType(record::historywin::Filter, "A-1");
    history.userClick(record::historywin::Apply);
    ASSERT_EQ(history.itemCount(record::historywin::Runs), 1);
    EXPECT_NE(history.itemString(record::historywin::Runs, 0).find("正常終了"), std::string::npos);

    std::string logShown;
    // Double-clicking a run opens its log in a modal dialog, so the text is copied out while that
    // dialog is open.
    backend_.modalDriver = [&](ui::Dialog& d) {
        logShown = d.itemText(record::historywin::LogText);
    };
    history.userSelect(record::historywin::Runs, 0);
    history.userDoubleClick(record::historywin::Runs);
    EXPECT_EQ(logShown, "リセット = 正常\r\n正常終了\r\n");

    std::string out = scratchPath("history.csv");
    backend_.queueFile(out);
    history.userClick(record::historywin::ExportCsv);
    std::ifstream in(out, std::ios::binary);
    std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(csv.find("A-1"), std::string::npos);
    EXPECT_EQ(csv.find("B-2"), std::string::npos) << "only the selected run";

    // Several selected runs (Ctrl and Shift clicks), then none: every run listed.
    recorder_.identity.serial = "C-3";
    ASSERT_TRUE(pressRun());
    history.userType(record::historywin::Filter, "");
    history.userClick(record::historywin::Refresh);
    ASSERT_EQ(history.itemCount(record::historywin::Runs), 3);
    // Queues the answer to the save box, clicks the export and returns the file's bytes. The
    // current selection decides what is exported, so it is set before each call.
    auto exported = [&](const char* name) {
        std::string path = scratchPath(name);
        backend_.queueFile(path);
        history.userClick(record::historywin::ExportCsv);
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    };
    // Rows run newest first: 0 is C-3, 1 is B-2 and 2 is A-1, so picking 0 and 2 leaves a gap that
    // a range from first to last would wrongly fill.
    history.userSelectItems(record::historywin::Runs, {0, 2});
    csv = exported("two.csv");
    EXPECT_NE(csv.find("C-3"), std::string::npos);
    EXPECT_NE(csv.find("A-1"), std::string::npos);
    EXPECT_EQ(csv.find("B-2"), std::string::npos) << "the unselected run between them";
    history.userSelectItems(record::historywin::Runs, {});
    csv = exported("all.csv");
    for (const char* serial : {"A-1", "B-2", "C-3"})
        EXPECT_NE(csv.find(serial), std::string::npos) << serial;
    // Each save box proposes a name that says what is in it: the one run's record name,
    // or the day's runs; the filter keeps the format's pattern.
    std::string day = platform::formatLocalIsoTime().substr(0, 10);
    // Turns a date such as 2027-01-04 into 20270104, the form used in the proposed names.
    day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
    std::vector<std::pair<std::string, std::string>> proposals;
    for (const auto& box : backend_.fileBoxes()) proposals.push_back({box.proposed, box.filter});
    // The backend has kept the file boxes of the whole test: history.csv for one run, two.csv for
    // two and all.csv for no selection. The last two both cover several runs and so get the same
    // proposal.
    ASSERT_EQ(proposals.size(), 3u);
    EXPECT_TRUE(std::regex_match(proposals[0].first, std::regex(R"(\d{8}-\d{6}-board0\.csv)")))
        << proposals[0].first;
    EXPECT_EQ(proposals[0].second, "*.csv");
    EXPECT_EQ(proposals[1], (std::pair<std::string, std::string>{"runs-" + day + ".csv", "*.csv"}));
    EXPECT_EQ(proposals[2], proposals[1]);
    history.destroy();
}

TEST(HistoryColumns, EachFieldStandsUnderItsNameWhateverItsCharacters) {
    const auto lines = record::historyColumns(
        {{"2027-01-04 10:00:00", "1", "SN-1", "佐藤", "台3", "正常終了", "-"},
         {"2027-01-04 09:00:00", "0", "-", "-", "ｽﾃｰｼｮﾝ", "中断", "リセット, A/D確認"}});
    ASSERT_EQ(lines.size(), 3u);
    // Columns start where the header's do, counted on the screen (full-width counts two).
    auto columnsOf = [](const std::string& line) {
        std::vector<std::size_t> starts;
        // width counts screen columns while i counts bytes; the two drift apart at the first
        // Japanese character.
        std::size_t width = 0;
        bool gap = true;
        for (std::size_t i = 0; i < line.size();) {
            const auto c = static_cast<unsigned char>(line[i]);
            // The lead byte gives the length of the UTF-8 sequence: below 0x80 one byte, below
            // 0xE0 two, below 0xF0 three, otherwise four.
            const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            // Half-width katakana, U+FF61 to U+FF9F, take three bytes starting EF BD or EF BE but
            // fill one column, unlike the other three-byte characters here.
            const bool halfKana = n == 3 && c == 0xEF &&
                                  (static_cast<unsigned char>(line[i + 1]) == 0xBD ||
                                   static_cast<unsigned char>(line[i + 1]) == 0xBE);
            // Only two blanks in a row end a column, so the single blank in "2027-01-04 10:00:00"
            // or "リセット, A/D確認" does not start a new one. In a gap of three, the last blank fails
            // this test, and the check for ' ' below keeps it from being taken as a start.
            const bool blank = line.compare(i, 2, "  ") == 0;
            if (blank)
                gap = true;
            else if (gap && c != ' ') {
                starts.push_back(width);
                gap = false;
            }
            width += n == 1 || halfKana ? 1 : 2;
            i += n;
        }
        return starts;
    };
    const auto header = columnsOf(lines[0]);
    ASSERT_EQ(header.size(), 7u) << lines[0];
    EXPECT_EQ(columnsOf(lines[1]), header) << lines[1];
    EXPECT_EQ(columnsOf(lines[2]), header) << lines[2];
}

TEST(HistoryDatabase, AFailureIsSaidInJapaneseWithTheServersWordsOnlyWhereTheOperatorCanAct) {
    struct Case {
        const char* error;
        const char* second;  // the second row's start
        bool serverWords;
    };
    const Case cases[] = {
        {"connection to server at \"db\" (10.0.0.5), port 5432 failed: Connection refused\n\tIs "
         "the server running on that host?",
         "サーバーに接続できません。", false},
        {"timeout expired", "サーバーに接続できません。", false},
        {"could not translate host name \"db\" to address: Name or service not known",
         "サーバーに接続できません。", false},
        {"FATAL:  password authentication failed for user \"station\"", "接続の設定を確かめて",
         true},
        {"FATAL:  database \"results\" does not exist", "接続の設定を確かめて", true},
        {"ERROR:  canceling statement due to statement timeout", "サーバーに接続できません。",
         false},
        {"server closed the connection unexpectedly", "サーバーが答えませんでした。", false},
    };
    for (const Case& c : cases) {
        const auto rows = record::databaseFailureRows(c.error);
        ASSERT_EQ(rows.size(), 2u) << c.error;
        EXPECT_EQ(rows[0], "データベースから読み込めませんでした。");
        EXPECT_EQ(rows[1].rfind(c.second, 0), 0u) << c.error << " -> " << rows[1];
        // Only the error's first line is looked for, since the row is a single line while the
        // first case's error spans two.
        const std::string first = std::string(c.error).substr(0, std::string(c.error).find('\n'));
        // Compared both ways: the server's words must appear where serverWords is true and must be
        // absent where it is false.
        EXPECT_EQ(rows[1].find(first) != std::string::npos, c.serverWords) << rows[1];
    }

    // In the window: those rows alone, and no export of what is not there.
    ui::HeadlessBackend backend;
    // There is no session fixture here to install a backend, so the test does it by hand. The
    // inner block ends the window before the backend is taken away again.
    ui::setBackend(&backend);
    {
        record::HistoryWindow history;
        history.resultsDirectory = scratchPath("history_none");
        bool asked = false;
        history.databaseSource = [&asked](const std::string&, std::vector<std::string>&,
                                          std::string& error) {
            error = "timeout expired";
            asked = true;
            return false;
        };
        ASSERT_TRUE(history.create());
        EXPECT_TRUE(history.isItemEnabled(record::historywin::ExportCsv));
        history.userClick(record::historywin::FromDatabase);
        // The rows are waited for while messages are pumped, not read straight after the click.
        // The limit of ten seconds turns an answer that never comes into a failure, not a hang.
        ASSERT_TRUE(ui::waitPumping(
            [&] {
                return history.itemCount(record::historywin::Runs) == 2 &&
                       history.itemString(record::historywin::Runs, 0) ==
                           "データベースから読み込めませんでした。";
            },
            std::chrono::milliseconds(10000)));
        for (int id : {record::historywin::ExportJUnit, record::historywin::ExportCsv,
                       record::historywin::ExportHtml})
            EXPECT_FALSE(history.isItemEnabled(id)) << id;
        // Going back to the folder enables the export again, even though the failed database
        // reading left no runs to show.
        history.userClick(record::historywin::FromFolder);
        EXPECT_TRUE(history.isItemEnabled(record::historywin::ExportCsv));
        history.destroy();
    }
    // The backend is a local object, so the global pointer to it must be cleared before it goes
    // out of scope.
    ui::setBackend(nullptr);
}
