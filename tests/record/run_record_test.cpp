// Run records through a real session: every line on disk as the run goes, the history and
// the three exports read back what was written.
#include "record/run_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/files.h"
#include "record/history.h"
#include "record/json_value.h"
#include "record/record_export.h"
#include "record/record_reader.h"
#include "record/sha256.h"
#include "session/catalogue.h"
#include "session/main_test_dialog.h"
#include "support/fake_board.h"
#include "support/scratch.h"
#include "support/session_fixture.h"
#include "ui/window_thread.h"

namespace {

const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// A session whose runs are recorded into a scratch folder.
class RecordedSession : public ::testing::Test {
  protected:
    void SetUp() override {
        // A Japanese name with a blank, as a workstation's user folder may have: on Windows
        // every file call must take it as UTF-16, not as the ANSI code page.
        dir_ = scratchPath("結果 フォルダ");
        std::filesystem::remove_all(platform::pathFromUtf8(dir_));
        recorder_.resultsDirectory = dir_;
        recorder_.identity = {"SN-7", "山田 太郎", "検査台2"};
        recorder_.onWriteFailure = [this](const std::string&, const std::string& reason) {
            failures_.push_back(reason);
        };
        h_.session().runObserver = &recorder_;
    }
    void run(const std::vector<int>& entries, bool continuePolicy = true) {
        std::vector<std::string> names;
        for (int e : entries) names.push_back(TestCatalogue[e].name);
        h_.setRunList(names);
        h_.session().userClick(continuePolicy ? mainwin::PolicyContinue : mainwin::PolicyStop);
        ASSERT_EQ(h_.run(), MainTestDialog::RunStart::Started);
    }

    FakeBoard board_;
    record::RunRecorder recorder_;
    std::string dir_;
    std::vector<std::string> failures_;
    HeadlessSession h_{board_};  // last: ends before what its runs use
};

}  // namespace

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string in, hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000, 'a'),
         "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) EXPECT_EQ(record::sha256Hex(c.in.data(), c.in.size()), c.hex);
    // A file digest, by a Japanese name.
    const std::string path = writeTextFile("試験 プログラム.idm", "abc");
    auto digest = record::digestFile(path);
    ASSERT_TRUE(digest) << path;
    EXPECT_EQ(digest->size, 3u);
    EXPECT_EQ(digest->sha256, cases[1].hex);
}

// The default results folder keeps a Japanese user name whole (Windows gives the environment
// in the ANSI code page to the narrow calls).
TEST(RecordFolder, TheDefaultFolderKeepsAJapaneseUserName) {
#ifdef _WIN32
    const char* variable = "LOCALAPPDATA";
    const std::string home = "C:\\Users\\山田 太郎\\AppData\\Local";
    const std::string expected = home + "\\ZorvaneTP\\results";
#else
    const char* variable = "XDG_DATA_HOME";
    const std::string home = "/home/山田 太郎/.local/share";
    const std::string expected = home + "/zorvanetp/results";
#endif
    const auto before = platform::environmentVariable(variable);
    auto set = [variable](const std::string& value) {
#ifdef _WIN32
        _wputenv_s(platform::pathFromUtf8(variable).c_str(), platform::pathFromUtf8(value).c_str());
#else
        setenv(variable, value.c_str(), 1);
#endif
    };
    set(home);
    EXPECT_EQ(record::defaultResultsDirectory(), expected);
    set(before.value_or(""));
}

TEST(JsonValue, ReadsWhatTheWriterWrites) {
    platform::JsonWriter w(true);
    w.beginObject();
    w.value("text", "改行\r\n\"quote\" \\ \t\x01 end");
    w.value("n", int64_t{-5});
    w.value("x", 0.25);
    w.beginArray("list");
    w.value({}, "a");
    w.value({}, true);
    w.null({});
    w.endArray();
    w.endObject();
    EXPECT_EQ(w.text().find('\n'), std::string::npos) << "one line";
    std::string error;
    auto v = record::JsonValue::parse(w.text(), error);
    ASSERT_TRUE(v) << error;
    EXPECT_EQ(v->text("text"), "改行\r\n\"quote\" \\ \t\x01 end");
    EXPECT_EQ(v->number("n"), -5);
    EXPECT_EQ(v->number("x"), 0.25);
    EXPECT_EQ(v->find("list")->items().size(), 3u);
    auto surrogate = record::JsonValue::parse("\"\\ud83d\\ude00\\u3042\"", error);
    ASSERT_TRUE(surrogate);
    EXPECT_EQ(surrogate->string(), "\xF0\x9F\x98\x80\xE3\x81\x82");
    for (const char* bad : {"{", "[1,]", "{\"a\" 1}", "\"\x01\"", "tru", "1 2"})
        EXPECT_FALSE(record::JsonValue::parse(bad, error)) << bad;
}

TEST_F(RecordedSession, EveryRunLeavesARecordLineByLine) {
    board_.failOn("BoardReset", 5, 1);
    run({14, 14});
    auto files = record::recordFiles(dir_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(recorder_.lastRecordPath(), files[0]);
    auto text = lines(readTextFile(files[0]));
    ASSERT_EQ(text.size(), 4u) << "header, two tests, closing";
    std::string error;
    auto header = record::JsonValue::parse(text[0], error);
    ASSERT_TRUE(header) << error;
    EXPECT_EQ(header->text("record"), "header");
    EXPECT_EQ(header->number("format"), 2);
    EXPECT_TRUE(std::regex_match(header->text("runId"), kUuid)) << header->text("runId");
    EXPECT_EQ(header->text("serial"), "SN-7");
    EXPECT_EQ(header->text("operator"), "山田 太郎");
    EXPECT_EQ(header->text("station"), "検査台2");
    EXPECT_EQ(header->text("policy"), "継続");
    EXPECT_EQ(header->find("runList")->items().size(), 2u);
    EXPECT_TRUE(header->find("parameters")->find("ConnectorLoopParams"));
    auto first = record::JsonValue::parse(text[1], error);
    EXPECT_EQ(first->text("name"), "リセット");
    EXPECT_EQ(first->number("result"), 5);
    EXPECT_EQ(first->text("resultHex"), "0x00000005");
    EXPECT_EQ(first->text("verdict"), "異常");
    auto closing = record::JsonValue::parse(text[3], error);
    EXPECT_EQ(closing->text("status"), "異常終了");
    EXPECT_EQ(closing->text("statusColour"), "red");
    EXPECT_TRUE(failures_.empty());

    std::vector<std::string> problems;
    auto history = record::loadHistory(dir_, "", problems);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].verdict, "異常終了");
    EXPECT_EQ(history[0].failedTests, std::vector<std::string>{"リセット"});
    EXPECT_TRUE(record::loadHistory(dir_, "other", problems).empty());
}

TEST(RunId, EachRunGetsItsOwn) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string id = record::newRunId();
        ASSERT_TRUE(std::regex_match(id, kUuid)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

// Records written before the run identity existed still read, list and export.
TEST(RecordFormat, FormatOneRecordsStillRead) {
    const std::string dir = scratchPath("format1");
    std::filesystem::remove_all(platform::pathFromUtf8(dir));
    std::filesystem::create_directories(platform::pathFromUtf8(dir));
    writeTextFile(dir + "/20261201-090000-board0.jsonl",
                  R"({"record":"header","format":1,"program":"ZorvaneTP","boardId":0,"serial":"OLD-1","operator":"","station":"","startTime":"2026-12-01T09:00:00.000+09:00","runList":["リセット"],"count":"1","repeatCount":1,"policy":"継続"})"
                  "\n"
                  R"({"record":"test","pass":1,"index":14,"name":"リセット","result":0,"resultHex":"0x00000000","verdict":"正常","startTime":"09:00:00.100","seconds":0.010,"log":""})"
                  "\n"
                  R"({"record":"end","status":"正常終了","statusColour":"black","verdict":0,"verdictHex":"0x00000000","endTime":"09:00:00.200","elapsedSeconds":0.200})"
                  "\n");
    std::vector<std::string> problems;
    auto history = record::loadHistory(dir, "", problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].serial, "OLD-1");
    EXPECT_EQ(history[0].verdict, "正常終了");
}

// The log of each test is what it wrote itself, not the verdict lines around it.
TEST_F(RecordedSession, TestLogIsTheTestsOwnLines) {
    run({8, 7});
    std::string error;
    auto rec = record::loadRecord(recorder_.lastRecordPath(), error);
    ASSERT_TRUE(rec) << error;
    ASSERT_EQ(rec->tests.size(), 2u);
    EXPECT_EQ(rec->tests[1].text("log"), "パラメータが指定されていません\r\n");
    EXPECT_EQ(rec->tests[0].text("log").find("= 正常"), std::string::npos);
}

TEST_F(RecordedSession, UnwritableFolderKeepsTheRunGoingAndSaysSoOnce) {
    std::string blocker = scratchPath("not a folder");
    std::ofstream(blocker) << "x";
    recorder_.resultsDirectory = blocker + "/results";
    run({14, 14, 14});
    EXPECT_EQ(h_.status(), "正常終了");
    EXPECT_EQ(h_.session().executedTests.size(), 3u);
    EXPECT_EQ(failures_.size(), 1u);
}

TEST_F(RecordedSession, InterruptedRecordHasItsFinishedTests) {
    run({14, 14});
    // Cut the closing line and half of the last test line, as a kill mid-write would.
    std::string path = recorder_.lastRecordPath();
    auto text = lines(readTextFile(path));
    writeTextFile(path, text[0] + "\n" + text[1] + "\n" + text[2].substr(0, 20));
    std::string error;
    auto rec = record::loadRecord(path, error);
    ASSERT_TRUE(rec) << error;
    EXPECT_TRUE(rec->interrupted());
    EXPECT_EQ(rec->tests.size(), 1u);
    EXPECT_EQ(rec->verdictText(), "interrupted");
    std::string junit = record::junitXml({*rec});
    EXPECT_NE(junit.find("errors=\"1\""), std::string::npos);
}

TEST(RecordExport, MarkupIsEscaped) {
    std::string error;
    auto header = record::JsonValue::parse(
        R"({"record":"header","serial":"<b>&\"x'","startTime":"2026-12-18T10:00:00.000+09:00"})",
        error);
    auto test = record::JsonValue::parse(
        R"({"record":"test","pass":1,"index":3,"name":"n<script>","result":5,"log":"a</pre><script>alert(1)</script>\u0001"})",
        error);
    record::LoadedRecord rec;
    rec.path = "x.jsonl";
    rec.header = *header;
    rec.tests.push_back(*test);
    for (const std::string& out : {record::junitXml({rec}), record::htmlReport({rec})}) {
        EXPECT_EQ(out.find("<script>"), std::string::npos);
        EXPECT_EQ(out.find("<b>"), std::string::npos);
        EXPECT_EQ(out.find('\x01'), std::string::npos);
        EXPECT_NE(out.find("&lt;script&gt;"), std::string::npos);
    }
}

namespace {

// An RFC 4180 reader of our own, written from the rules rather than from the writer.
std::vector<std::vector<std::string>> readCsv(std::string_view text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false, wasQuoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
            wasQuoted = false;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(field);
            field.clear();
            wasQuoted = false;
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    if (rows.back().empty() && field.empty()) rows.pop_back();
    return rows;
}

}  // namespace

TEST(RecordExport, CsvRoundTripsThroughAReader) {
    const std::string awkward[] = {
        "画像データ取得要求が失敗しました。",
        "a, b, c",
        "say \"hi\"",
        "line 1\r\nline 2\r\n",
        "\"",
        "",
    };
    record::LoadedRecord rec;
    rec.path = "/x/20261218-100000-board1.jsonl";
    std::string error;
    rec.header = *record::JsonValue::parse(
        R"({"record":"header","boardId":1,"serial":"S,1","operator":"山田 \"太\"","station":"台","startTime":"2026-12-18T10:00:00.000+09:00"})",
        error);
    for (const auto& log : awkward) {
        platform::JsonWriter w(true);
        w.beginObject();
        ExecutedTest t;
        t.pass = 1;
        t.catalogueIndex = 5;
        t.name = "基板外ループ試験(D/A, A/D部確認)";
        t.result = log.empty() ? 0 : 121;
        t.log = log;
        record::writeTestFields(w, t);
        w.endObject();
        rec.tests.push_back(*record::JsonValue::parse(w.text(), error));
    }
    std::string csv = record::csvText({rec});
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    auto rows = readCsv(std::string_view(csv).substr(3));
    ASSERT_EQ(rows.size(), 1 + std::size(awkward));
    EXPECT_EQ(rows[0], record::kCsvColumns);
    auto column = [&](const char* name) {
        return std::find(record::kCsvColumns.begin(), record::kCsvColumns.end(), name) -
               record::kCsvColumns.begin();
    };
    for (std::size_t i = 0; i < std::size(awkward); ++i) {
        const auto& row = rows[i + 1];
        ASSERT_EQ(row.size(), record::kCsvColumns.size()) << i;
        EXPECT_EQ(row[column("log")], awkward[i]) << i;
        EXPECT_EQ(row[column("name")], "基板外ループ試験(D/A, A/D部確認)");
        EXPECT_EQ(row[column("serial")], "S,1");
        EXPECT_EQ(row[column("operator")], "山田 \"太\"");
        EXPECT_EQ(row[column("result hex")], awkward[i].empty() ? "0x00000000" : "0x00000079");
        EXPECT_EQ(row[column("run verdict")], "interrupted");
        EXPECT_EQ(row[column("record")], "20261218-100000-board1.jsonl");
    }
}
