// Run records through a real session: every line on disk as the run goes, the history and
// the three exports read back what was written.
#include "record/run_record.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/file_read.h"
#include "platform/files.h"
#include "record/history.h"
#include "record/record_export.h"
#include "record/record_reader.h"
#include "record/sha256.h"
#include "session/catalogue.h"
#include "session/main_test_dialog.h"
#include "session/run_start.h"
#include "support/fake_board.h"
#include "support/scratch.h"
#include "support/session_fixture.h"
#include "ui/text_log.h"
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
        h_.session().session().setRunObserver(&recorder_);
    }
    void run(const std::vector<int>& entries, bool continuePolicy = true) {
        std::vector<std::string> names;
        for (int e : entries) names.push_back(TestCatalogue[e].name);
        h_.setRunList(names);
        h_.session().userClick(continuePolicy ? mainwin::PolicyContinue : mainwin::PolicyStop);
        ASSERT_EQ(h_.run(), MainTestDialog::RunCommandResult::Started);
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

// A record is outside input: each damaged line is refused with its file and line, and no
// number reaches a cast it does not fit.
TEST(RecordReader, RefusesDamagedLinesByFileAndLine) {
    const std::string header =
        R"({"record":"header","format":2,"serial":"S","startTime":"2026-12-18T10:00:00.000+09:00"})";
    struct Case {
        std::string line, why;
        bool shown;  // a field the history shows: its quick reading refuses the line too
    };
    const Case cases[] = {
        {R"({"record":"test","name":"x",)", "parse error", true},
        {"{\"record\":\"test\",\"name\":\"SJIS\x82\xa0\"}", "UTF-8", true},
        {R"({"record":"test","name":"\ud800"})", "surrogate", true},
        {R"({"record":"test","result":9.3e18})", "\"result\"", true},
        {R"({"record":"test","result":9300000000000000000})", "\"result\"", true},
        {R"({"record":"test","result":"5"})", "\"result\"", true},
        {R"({"record":"test","pass":1.5})", "\"pass\"", false},
        {R"({"record":"test","seconds":-1})", "\"seconds\"", false},
        {R"({"record":"test","log":7})", "\"log\"", false},
        // A log beside the record is named, never a path a reader would follow.
        {R"({"record":"test","logFile":"../x-1.log"})", "\"logFile\"", false},
        {R"({"record":"test","logFile":"/etc/x-1.log"})", "\"logFile\"", false},
        {R"({"record":"test","logFile":"C:x-1.log"})", "\"logFile\"", false},
        {R"({"record":"test","logFile":"a\\x-1.log"})", "\"logFile\"", false},
        {R"({"record":"test","logFile":"x-1.txt"})", "\"logFile\"", false},
        {R"({"record":"test","logBytes":-1})", "\"logBytes\"", false},
        {R"({"record":"end","status":["x"]})", "\"status\"", true},
        {R"({"record":"end","elapsedSeconds":1e300})", "\"elapsedSeconds\"", false},
        {R"([1,2])", "not an object", true},
    };
    for (const auto& c : cases) {
        std::string error;
        auto rec = record::parseRecord(header + "\n" + c.line + "\n", "x.jsonl", error);
        EXPECT_FALSE(rec) << c.line;
        EXPECT_EQ(error.rfind("x.jsonl:2: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(record::parseRecord(R"({"record":"header","format":4})"
                                     "\n",
                                     "y.jsonl", error));
    EXPECT_EQ(error, "y.jsonl:1: record format 4 is newer than this program reads");
    // The history's quick reading skips what it does not show, and refuses the same lines
    // where they touch what it shows.
    const std::string dir = scratchPath("damaged");
    std::filesystem::remove_all(platform::pathFromUtf8(dir));
    std::filesystem::create_directories(platform::pathFromUtf8(dir));
    std::size_t shown = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        if (cases[i].shown && ++shown)
            writeTextFile(dir + "/2026121" + std::to_string(i % 10) + "-10000" +
                              std::to_string(i / 10) + "-board0.jsonl",
                          header + "\n" + cases[i].line + "\n");
    std::vector<std::string> problems;
    EXPECT_TRUE(record::loadHistory(dir, "", problems).empty());
    EXPECT_EQ(problems.size(), shown);
    for (const auto& p : problems) EXPECT_NE(p.find(".jsonl:2: "), std::string::npos) << p;
}

// Every printed field of a hand-made record is cleaned: no tab or line break forges a field
// or a line.
TEST(History, EveryFieldIsCleaned) {
    const std::string dir = scratchPath("forged");
    std::filesystem::remove_all(platform::pathFromUtf8(dir));
    std::filesystem::create_directories(platform::pathFromUtf8(dir));
    writeTextFile(
        dir + "/20261218-100000-board0.jsonl",
        R"({"record":"header","format":2,"serial":"S\t1","operator":"o\r\nx","station":"","startTime":"2026-12-18T10:00\t:00.000+09:00","boardId":1})"
        "\n"
        R"({"record":"test","pass":1,"index":14,"name":"n\u001b[31m","result":5})"
        "\n"
        R"({"record":"end","status":"異常終了\tforged\nline"})"
        "\n");
    std::vector<std::string> problems;
    auto entries = record::loadHistory(dir, "", problems);
    ASSERT_EQ(entries.size(), 1u) << (problems.empty() ? "" : problems[0]);
    std::string line = record::historyLine(entries[0]);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5) << line;
    EXPECT_EQ(line.find_first_of("\r\n\x1b"), std::string::npos) << line;
    EXPECT_NE(line.find("異常終了 forged line"), std::string::npos) << line;
}

// Another writer may put a line's members in any order: the history reads each record as the
// full reader does, whichever member comes first and whichever of a repeated one wins.
TEST(History, AnyMemberOrderReadsAsTheFullReaderDoes) {
    const std::string records[] = {
        // The program's own order.
        R"({"record":"header","format":2,"boardId":1,"serial":"S1","operator":"山田","station":"ST-1","startTime":"2026-12-18T10:00:00.000+09:00"})"
        "\n"
        R"({"record":"test","pass":1,"index":14,"name":"リセット","result":87,"log":"a\"b"})"
        "\n"
        R"({"record":"end","status":"異常終了","verdict":87})"
        "\n",
        // The kind last, nested objects and arrays before the members shown, a test line
        // before the header and a line of another kind.
        R"({"name":"early","result":1,"record":"test"})"
        "\n"
        R"({"parameters":{"record":"test","serial":"inner"},"runList":["a","b"],"startTime":"2026-12-18T10:00:00.000+09:00","station":"ST-1","serial":"S1","operator":"山田","boardId":1,"format":2,"record":"header"})"
        "\n"
        R"({"note":"x","record":"note"})"
        "\n"
        R"({"diagnosis":{"lines":["}","{"]},"result":87,"log":"a\"b","name":"リセット","record":"test"})"
        "\n"
        R"({ "verdict" : 87 , "status" : "異常終了" , "record" : "end" })"
        "\n",
        // A repeated member: the last one counts, the kind included.
        R"({"format":2,"record":"header","serial":"S0","serial":"S1","operator":"山田","station":"ST-1","boardId":1,"startTime":"2026-12-18T10:00:00.000+09:00"})"
        "\n"
        R"({"record":"end","result":0,"name":"リセット","result":87,"record":"test"})"
        "\n"
        R"({"status":"正常終了","record":"end","status":"異常終了"})"
        "\n",
    };
    for (const std::string& text : records) {
        std::string error, fullError;
        auto entry = record::historyEntryOf(text, "x.jsonl", error);
        auto full = record::parseRecord(text, "x.jsonl", fullError);
        ASSERT_TRUE(full) << fullError;
        ASSERT_TRUE(entry) << error;
        const auto& h = full->header;
        EXPECT_EQ(entry->serial, record::text(h, "serial")) << text;
        EXPECT_EQ(entry->serial, "S1");
        EXPECT_EQ(entry->operatorName, record::text(h, "operator"));
        EXPECT_EQ(entry->station, record::text(h, "station"));
        EXPECT_EQ(entry->startTime, record::text(h, "startTime"));
        EXPECT_EQ(entry->boardId, record::integer(h, "boardId"));
        EXPECT_EQ(entry->verdict, full->verdictText());
        EXPECT_EQ(entry->verdict, "異常終了");
        EXPECT_EQ(entry->failedTests, full->failedTests());
        EXPECT_EQ(entry->failedTests, std::vector<std::string>{"リセット"}) << text;
    }
}

// Numbers are written and read with a point whatever the locale; escapes and Japanese text
// come back as written.
TEST(RecordReader, ReadsWhatTheWriterWritesInAnyLocale) {
    const char* before = std::setlocale(LC_ALL, nullptr);
    std::string saved = before ? before : "C";
    for (const char* locale : {"C", "de_DE.UTF-8", "ja_JP.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale)) continue;  // not generated on this machine
        ExecutedTest t;
        t.pass = 3;
        t.catalogueIndex = 14;
        t.name = "リセット";
        t.result = -5;
        t.seconds = 1.25;
        t.startTime = "2026-12-18T10:00:00.000+01:00";
        t.log = "改行\r\n\"quote\" \\ \t\x01 end";
        platform::Json line;
        record::writeTestFields(line, t);
        std::string text = platform::jsonText(line, true);
        EXPECT_NE(text.find("\"seconds\":1.25"), std::string::npos) << locale << " " << text;
        std::string error;
        auto rec = record::parseRecord(R"({"record":"header","format":2})"
                                       "\n" +
                                           text + "\n",
                                       "x.jsonl", error);
        ASSERT_TRUE(rec) << locale << " " << error;
        ASSERT_EQ(rec->tests.size(), 1u);
        EXPECT_EQ(record::number(rec->tests[0], "seconds"), 1.25) << locale;
        EXPECT_EQ(record::integer(rec->tests[0], "result"), -5);
        EXPECT_EQ(record::text(rec->tests[0], "log"), t.log);
        EXPECT_NE(record::junitXml({*rec}).find("time=\"1.250\""), std::string::npos) << locale;
    }
    std::setlocale(LC_ALL, saved.c_str());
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
    // The keys in the order the record has always had them.
    EXPECT_EQ(text[0].rfind(R"({"record":"header","format":3,"runId":")", 0), 0u) << text[0];
    auto header = record::Json::parse(text[0]);
    EXPECT_TRUE(std::regex_match(header["runId"].get<std::string>(), kUuid)) << text[0];
    EXPECT_EQ(header["serial"], "SN-7");
    EXPECT_EQ(header["operator"], "山田 太郎");
    EXPECT_EQ(header["station"], "検査台2");
    EXPECT_EQ(header["policy"], "継続");
    EXPECT_EQ(header["runList"].size(), 2u);
    EXPECT_TRUE(header["parameters"].contains("ConnectorLoopParams"));
    EXPECT_FALSE(header.contains("meta"));
    EXPECT_EQ(
        text[1].rfind(R"({"record":"test","pass":1,"index":14,"name":"リセット","result":5,)", 0),
        0u)
        << text[1];
    auto first = record::Json::parse(text[1]);
    EXPECT_EQ(first["resultHex"], "0x00000005");
    EXPECT_EQ(first["verdict"], "異常");
    // A board library code: the test could not do its work, the board was not found wrong.
    EXPECT_EQ(first["outcome"], "error");
    ASSERT_EQ(first["measurements"].size(), 1u);
    EXPECT_EQ(first["measurements"][0]["name"], "duration");
    EXPECT_EQ(first["measurements"][0]["unit"], "s");
    EXPECT_EQ(record::Json::parse(text[2])["outcome"], "passed");
    auto closing = record::Json::parse(text[3]);
    EXPECT_EQ(closing["status"], "異常終了");
    EXPECT_EQ(closing["statusColour"], "red");
    EXPECT_TRUE(failures_.empty());

    std::vector<std::string> problems;
    auto history = record::loadHistory(dir_, "", problems);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].verdict, "異常終了");
    EXPECT_EQ(history[0].failedTests, std::vector<std::string>{"リセット"});
    EXPECT_TRUE(record::loadHistory(dir_, "other", problems).empty());
}

// A test whose log is longer than a reader takes in a whole record (a compare that logs every
// differing byte) leaves its log beside the record, every byte, read from the log pane's
// store (spilled to file by then); its line keeps the log's head and names the file, and the
// record stays small enough to read. A later short log stays in its line.
TEST_F(RecordedSession, ALogOverTheReadersLimitGoesBesideTheRecordWhole) {
    ui::TextLog pane(0);
    std::string log;
    for (int i = 0; log.size() <= platform::kTextFileLimit + (1u << 20); ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "   BankNo = 0  Offset = %08XH\r\n", i);
        log += "● Cmp Error Detect!\r\n";
        log += line;
    }
    pane.append(log);
    ASSERT_GT(pane.usage().fileBytes, 0u);
    const uint64_t generation = pane.snapshot().generation;

    recorder_.runStarted(RunStart{});
    TestEnd big;
    big.test.catalogueIndex = 5;
    big.test.name = "ターゲットメモリ";
    big.test.log = log.substr(0, kTestLogCopyBytes);
    big.logBytes = log.size();
    big.readLog = [&](const std::function<bool(std::string_view)>& sink) {
        return pane.copyRange(generation, 0, log.size(), sink);
    };
    recorder_.testEnded(big);
    TestEnd small;
    small.test.catalogueIndex = 14;
    small.test.name = "リセット";
    small.test.log = "短いログ\r\n";
    recorder_.testEnded(small);
    recorder_.runEnded(RunEnd{});
    ASSERT_TRUE(failures_.empty()) << failures_[0];

    std::string error;
    auto rec = record::loadRecord(recorder_.lastRecordPath(), error);
    ASSERT_TRUE(rec) << error;
    ASSERT_EQ(rec->tests.size(), 2u);
    const auto& first = rec->tests[0];
    const std::string head = record::text(first, "log");
    EXPECT_LE(head.size(), record::kLogHeadBytes);
    EXPECT_EQ(log.rfind(head, 0), 0u);
    EXPECT_EQ(head.back(), '\n') << "the head ends at a line end";
    EXPECT_EQ(record::integer(first, "logBytes"), static_cast<int64_t>(log.size()));
    const std::string name = record::text(first, "logFile");
    EXPECT_EQ(name, record::besideLogName(recorder_.lastRecordPath(), 1));
    EXPECT_TRUE(readTextFile(dir_ + "/" + name) == log) << "the file beside holds every byte";
    EXPECT_EQ(record::text(rec->tests[1], "log"), small.test.log);
    EXPECT_FALSE(rec->tests[1].contains("logFile"));
    std::vector<std::string> problems;
    EXPECT_EQ(record::loadHistory(dir_, "", problems).size(), 1u);
    EXPECT_TRUE(problems.empty());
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
    writeTextFile(
        dir + "/20261201-090000-board0.jsonl",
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

// A format 2 record has no measurements of its own: its external loop's check points and fits
// come from its diagnosis, its outcome from its result.
TEST(RecordFormat, FormatTwoRecordsGetTheirMeasurementsFromTheDiagnosis) {
    std::string error;
    auto rec = record::parseRecord(
        R"({"record":"header","format":2,"runId":"x","boardId":0,"runList":["5"],"repeatCount":1})"
        "\n"
        R"({"record":"test","pass":1,"index":5,"name":"external loop","result":805306368,"seconds":0.5,"log":"",)"
        R"("diagnosis":{"converters":[{"converter":1,"state":"working","gain":1.08,"offsetLsb":0.3,"maxDeviation":12.5,"maxDeviationPixel":511,"noiseRms":0.5,)"
        R"("checkPoints":[{"pixel":0,"sample":1,"low":0,"high":3,"margin":1},{"pixel":511,"sample":173,"low":148,"high":172,"margin":-1}]}]}})"
        "\n",
        "old.jsonl", error);
    ASSERT_TRUE(rec) << error;
    const auto& t = rec->tests[0];
    EXPECT_EQ(record::outcomeOf(t), TestOutcome::Failed);
    auto ms = record::measurementsOf(t);
    std::vector<std::string> names;
    for (const auto& m : ms) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A/D1.pixel0", "A/D1.pixel511", "A/D1.gain",
                                               "A/D1.offset", "A/D1.noise", "duration"}));
    EXPECT_EQ(ms[1].status, MeasurementStatus::Failed);
    EXPECT_EQ(ms[1].low, 148.0);
    EXPECT_EQ(ms[1].high, 172.0);
    EXPECT_DOUBLE_EQ(ms[2].value, 1.08);
    EXPECT_DOUBLE_EQ(ms[5].value, 0.5);
    // A format 3 line's own measurements and outcome are taken as written, and a damaged
    // measurement or outcome refuses the line.
    auto line = record::parseRecordLine(
        R"({"record":"test","result":0,"outcome":"passed","measurements":[{"name":"counter1","value":10,"unit":"counts","comparison":"LOG","status":"none"}]})",
        error);
    ASSERT_TRUE(line) << error;
    ASSERT_EQ(record::measurementsOf(*line).size(), 1u);
    EXPECT_EQ(record::measurementsOf(*line)[0].name, "counter1");
    for (const char* bad :
         {R"({"record":"test","outcome":"good"})", R"({"record":"test","measurements":{}})",
          R"({"record":"test","measurements":[{"name":"x","value":"1"}]})"}) {
        EXPECT_FALSE(record::parseRecordLine(bad, error)) << bad;
    }
}

// The log of each test is what it wrote itself, not the verdict lines around it.
TEST_F(RecordedSession, TestLogIsTheTestsOwnLines) {
    run({8, 7});
    std::string error;
    auto rec = record::loadRecord(recorder_.lastRecordPath(), error);
    ASSERT_TRUE(rec) << error;
    ASSERT_EQ(rec->tests.size(), 2u);
    EXPECT_EQ(record::text(rec->tests[1], "log"), "パラメータが指定されていません\r\n");
    EXPECT_EQ(record::text(rec->tests[0], "log").find("= 正常"), std::string::npos);
}

TEST_F(RecordedSession, UnwritableFolderKeepsTheRunGoingAndSaysSoOnce) {
    std::string blocker = scratchPath("not a folder");
    std::ofstream(blocker) << "x";
    recorder_.resultsDirectory = blocker + "/results";
    run({14, 14, 14});
    EXPECT_EQ(h_.status(), "正常終了");
    EXPECT_EQ(h_.session().session().executedTests().size(), 3u);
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

// A record made by hand with markup in every field it can hold: every export shows it as
// text, and a start time that is not a time never reaches JUnit's timestamp.
TEST(RecordExport, MarkupInEveryFieldStaysText) {
    const std::string m = R"(<i x='1'>&"</i>)";
    auto q = [&] { return record::Json(m); };
    record::Json header = {{"record", "header"}, {"format", 2}};
    for (const char* k : {"runId", "program", "programVersion", "host", "boardLibrary", "serial",
                          "operator", "station", "startTime", "count", "policy"})
        header[k] = q();
    header["runList"] = {m, m};
    header["repeatCount"] = 1;
    header["parameters"] = {{m, {{m, m}}}};
    header["dspFile"] = {{"path", m}, {"sha256", m}};
    header["meta"] = {{m, m}};
    record::Json test = {{"record", "test"}, {"pass", 1}, {"index", 3}, {"result", 5}};
    for (const char* k : {"name", "resultHex", "verdict", "startTime", "log"}) test[k] = q();
    test["diagnosis"] = {{m, m}};
    test["diagnosisLines"] = {m};
    record::Json end = {{"record", "end"}, {"verdict", 5}, {"elapsedSeconds", 1}};
    for (const char* k : {"status", "statusColour", "verdictHex", "endTime"}) end[k] = q();
    std::string text;
    for (const auto& line : {header, test, end}) text += platform::jsonText(line, true) + "\n";
    std::string error;
    auto rec = record::parseRecord(text, "x.jsonl", error);
    ASSERT_TRUE(rec) << error;
    for (const std::string& out : {record::junitXml({*rec}), record::htmlReport({*rec})}) {
        EXPECT_EQ(out.find("<i"), std::string::npos);
        EXPECT_EQ(out.find("</i>"), std::string::npos);
        EXPECT_EQ(out.find("'1'"), std::string::npos);
        EXPECT_NE(out.find("&lt;i x=&#39;1&#39;&gt;&amp;&quot;&lt;/i&gt;"), std::string::npos);
    }
    EXPECT_EQ(record::junitXml({*rec}).find("timestamp="), std::string::npos);
    EXPECT_EQ(record::htmlReport({*rec}).find(R"(<td>)" + m), std::string::npos) << "resultHex";
}

TEST(RecordExport, JUnitTimestampIsAnIsoTimeOrNothing) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"2026-12-18T15:47:20.125+09:00", "2026-12-18T15:47:20+09:00"},
        {"2026-12-18T15:47:20Z", "2026-12-18T15:47:20Z"},
        {"2026-12-18T15:47:20-05:30", "2026-12-18T15:47:20-05:30"},
        {"2026-12-18T15:47:20", std::nullopt},
        {"2026-13-18T15:47:20+09:00", std::nullopt},
        {"2026-12-18T15:47:20.+09:00", std::nullopt},
        {"2026-12-18T15:47:20+09:00\"", std::nullopt},
        {"2026-12-18T15:47:20+0900", std::nullopt},
        {"\"><x>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(record::junitTimestamp(c.in), c.out) << c.in;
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
    rec.header = record::Json::parse(
        R"({"record":"header","boardId":1,"serial":"S,1","operator":"山田 \"太\"","station":"台","startTime":"2026-12-18T10:00:00.000+09:00"})");
    for (const auto& log : awkward) {
        record::Json w;
        ExecutedTest t;
        t.pass = 1;
        t.catalogueIndex = 5;
        t.name = "基板外ループ試験(D/A, A/D部確認)";
        t.result = log.empty() ? 0 : 121;
        t.log = log;
        record::writeTestFields(w, t);
        rec.tests.push_back(w);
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
