// What the database answers, on known data: a board's life, the history over every station,
// the fleet report, and the report in a real browser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "fleet/fleet_commands.h"
#include "fleet/fleet_report.h"
#include "fleet/queries.h"
#include "fleet_server.h"
#include "record_lines.h"
#include "support/scratch.h"

namespace {

using namespace fleettest;

// Four runs of three boards on two stations, written as record files and loaded through the sync
// command. On the first day SN-1234 fails on ST-A at 10:00 and passes on ST-B at 14:00; on the
// second SN-2000 passes on ST-A at 09:00 and SN-3000 fails on ST-B at 11:00. The figures expected
// in the tests below follow from these runs.
struct KnownFleet {
    TestDatabase database;
    std::string dir = freshScratchDir("results");

    void add(const std::string& file, RunLines run, const std::vector<std::string>& tests,
             bool passed) {
        std::ofstream out(dir + "/" + file, std::ios::binary);
        out << headerLine(run) << "\n";
        for (const auto& t : tests) out << t << "\n";
        // The first 14 characters reach through the colon after the hour, so a run started at
        // 10:00 ends at 10:59 of the same day.
        out << endLine(passed, run.startTime.substr(0, 14) + "59:00.000+09:00") << "\n";
    }

    KnownFleet() {
        RunLines a;
        a.runId = "00000000-0000-4000-8000-000000000001";
        a.startTime = "2026-12-01T10:00:00.000+09:00";
        add("a.jsonl", a,
            {testLine(0, "DSPダウンロード", 0, "ok"),
             testLine(5, "基板外ループ試験(D/A, A/D部確認)", 0x57, "NG",
                      converterDiagnosis(1.0123, 3.25, 0.9991, -0.5))},
            false);
        // The copy keeps the default serial SN-1234, so this is a second run of the same board, on
        // another station and by another operator.
        RunLines b = a;
        b.runId = "00000000-0000-4000-8000-000000000002";
        b.station = "ST-B";
        b.operatorName = "佐藤";
        b.startTime = "2026-12-01T14:00:00.000+09:00";
        add("b.jsonl", b,
            {testLine(5, "基板外ループ試験(D/A, A/D部確認)", 0, "ok",
                      converterDiagnosis(1.0011, 0.25, 0.9995, -0.125))},
            true);
        RunLines c = a;
        c.runId = "00000000-0000-4000-8000-000000000003";
        c.serial = "SN-2000";
        c.startTime = "2026-12-02T09:00:00.000+09:00";
        add("c.jsonl", c, {testLine(0, "DSPダウンロード", 0, "ok")}, true);
        RunLines d = c;
        d.runId = "00000000-0000-4000-8000-000000000004";
        d.serial = "SN-3000";
        d.station = "ST-B";
        d.startTime = "2026-12-02T11:00:00.000+09:00";
        add("d.jsonl", d, {testLine(8, "A/D確認", 0x21, "NG")}, false);
        fleet::SyncOptions sync;
        sync.db.conninfo = database.conninfo();
        sync.db.conninfoGiven = true;
        sync.resultsDirs = {dir};
        // The sync's own output is captured and dropped. The check is an EXPECT because
        // googletest's ASSERT macros return from the function, which a constructor does not allow.
        testing::internal::CaptureStdout();
        EXPECT_EQ(fleet::runSync(sync), 0);
        testing::internal::GetCapturedStdout();
    }

    fleet::DatabaseOptions db() const {
        fleet::DatabaseOptions o;
        o.conninfo = database.conninfo();
        o.conninfoGiven = true;
        return o;
    }
};

TEST(FleetBoard, ShowsEveryRunOnEveryStationOldestFirstWithTheDiagnosis) {
    KnownFleet fleet;
    fleet::BoardOptions o;
    o.db = fleet.db();
    o.serial = "SN-1234";
    testing::internal::CaptureStdout();
    EXPECT_EQ(fleet::runBoard(o), 0);
    // Only the failed test is listed under the failing run, with the diagnosis of both converters
    // below it. The download that passed in the same run has no line, and neither has the loop
    // test of the passing run, though its record holds a diagnosis too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SN-1234: 2 runs on 2 stations\n"
              "2026-12-01 10:00:00\tST-A\tbench-01\t山田\tboard 0\t異常終了\n"
              "    異常  基板外ループ試験(D/A, A/D部確認)  0x00000057\n"
              "          A/D1 working: gain 1.0123, offset +3.25 LSB, noise 0.50 LSB rms; "
              "A/D2 working: gain 0.9991, offset -0.50 LSB, noise 0.50 LSB rms\n"
              "2026-12-01 14:00:00\tST-B\tbench-01\t佐藤\tboard 0\t正常終了\n");
    // A serial without runs still prints its count line, but the exit status is 1 instead of 0.
    o.serial = "SN-9999";
    testing::internal::CaptureStdout();
    EXPECT_EQ(fleet::runBoard(o), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SN-9999: 0 runs on 0 stations\n");
}

TEST(FleetHistory, ListsTheRunsOfEveryStationNewestFirstWithFilters) {
    KnownFleet fleet;
    struct Case {
        fleet::HistoryFilter filter;
        std::vector<std::string> starts;
    };
    // The filter's fields are given in the order serial, station, since, and an empty string
    // leaves that field out. In the last case each filter alone matches runs but the three
    // together match none, so a run has to satisfy all of them.
    const Case cases[] = {
        {{},
         {"2026-12-02 11:00:00", "2026-12-02 09:00:00", "2026-12-01 14:00:00",
          "2026-12-01 10:00:00"}},
        {{"SN-1234", "", ""}, {"2026-12-01 14:00:00", "2026-12-01 10:00:00"}},
        {{"", "ST-B", ""}, {"2026-12-02 11:00:00", "2026-12-01 14:00:00"}},
        {{"", "", "2026-12-02"}, {"2026-12-02 11:00:00", "2026-12-02 09:00:00"}},
        {{"SN-1234", "ST-B", "2026-12-02"}, {}},
    };
    auto db = fleet.database.connect();
    for (const auto& c : cases) {
        std::string error;
        auto rows = fleet::queryHistory(*db, c.filter, error);
        ASSERT_TRUE(rows) << error;
        std::vector<std::string> starts;
        // The first 19 characters of a history line are its start date and time, enough to tell
        // the four runs apart and check their order.
        for (const auto& r : *rows) starts.push_back(fleet::historyRowLine(r).substr(0, 19));
        EXPECT_EQ(starts, c.starts)
            << c.filter.serial << "/" << c.filter.station << "/" << c.filter.since;
    }
    fleet::HistoryOptions o;
    o.db = fleet.db();
    o.serial = "SN-3000";
    testing::internal::CaptureStdout();
    EXPECT_EQ(fleet::runDbHistory(o), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "2026-12-02 11:00:00\t0\tSN-3000\t山田\tST-B\t異常終了\tA/D確認\n");
    o.since = "yesterday";
    testing::internal::CaptureStderr();
    EXPECT_EQ(fleet::runDbHistory(o), fleet::kExitUsage);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zorvanetp: --since needs a date YYYY-MM-DD: yesterday\n");
}

// Counts the places where the wanted text begins. The search goes on one character after each hit,
// so overlapping hits count as well: "aa" is found twice in "aaa".
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(FleetReport, FiguresOfKnownDataAndAPageThatOpensInChromium) {
    KnownFleet fleet;
    auto db = fleet.database.connect();
    std::string error;
    // Without since and until the report covers all four runs. The records carry +09:00, so with
    // Asia/Tokyo the days come out as they are written there.
    fleet::ReportOptions all;
    all.timeZone = "Asia/Tokyo";
    auto data = fleet::queryReport(*db, all, error);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(data->runs, 4);
    EXPECT_EQ(data->boards, 3);
    EXPECT_EQ(data->stations, 2);
    // Each station counts a board's first run there: SN-1234 failed first on ST-A and
    // passed first on ST-B.
    std::vector<std::string> yield;
    // Rows without a station are skipped, so the list holds one entry for each station and day.
    // 0/1 means that one board had its first run there and did not pass.
    for (const auto& y : data->days)
        if (!y.station.empty())
            yield.push_back(y.day + " " + y.station + " " + std::to_string(y.firstPass.passed) +
                            "/" + std::to_string(y.firstPass.boards));
    EXPECT_EQ(yield, (std::vector<std::string>{"2026-12-01 ST-A 0/1", "2026-12-01 ST-B 1/1",
                                               "2026-12-02 ST-A 1/1", "2026-12-02 ST-B 0/1"}));
    // The line: a board's first run ever, and its last.
    EXPECT_EQ(data->lineFirstPass.boards, 3);
    // Of the first runs only SN-2000's passes. Of the last runs SN-1234's passes as well, which
    // makes two of three.
    EXPECT_EQ(data->lineFirstPass.passed, 1);
    EXPECT_EQ(data->lineFinal.passed, 2);
    // SN-1234 ran twice, but on different stations, and that is not counted as a retest.
    EXPECT_EQ(data->retests, 0);
    EXPECT_EQ(data->firstDay, "2026-12-01");
    EXPECT_EQ(data->lastDay, "2026-12-02");
    // The loop test and A/D確認 fail once each, so the order checked below is that of a tie.
    ASSERT_EQ(data->failing.size(), 2u);
    EXPECT_EQ(data->failing[0].name, "A/D確認");
    long runs = 0;
    for (const auto& h : data->hours) runs += h.runs;
    EXPECT_EQ(runs, 4);
    fleet::ReportOptions december2 = all;
    december2.since = "2026-12-02";
    december2.until = "2026-12-03";
    auto second = fleet::queryReport(*db, december2, error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->runs, 2);

    fleet::FleetReportOptions o;
    o.db = fleet.db();
    o.outputFile = scratchPath("fleet.html");
    o.timeZone = "Asia/Tokyo";
    ASSERT_EQ(fleet::runFleetReport(o), 0);
    std::string html = readTextFile(o.outputFile);
    EXPECT_EQ(count(html, "<script"), 0);
    // Nothing fetched: the only address is the SVG namespace.
    EXPECT_EQ(count(html, "http://") + count(html, "https://"),
              count(html, "xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_EQ(count(html, "class=\"pareto-bar\""), 2);

    const char* chromium = "/usr/bin/chromium";
    ASSERT_EQ(access(chromium, X_OK), 0) << "chromium is installed by tools/install-deps.sh";
    std::string profile = freshScratchDir("chromium-profile");
    // A new profile directory keeps the state of earlier browser runs out of this one. Chromium
    // does not start as root with its sandbox on, hence --no-sandbox for uid 0 only. Logging to
    // stderr is what lets the test look for console messages afterwards.
    std::string base = std::string(chromium) +
                       " --headless --disable-gpu --disable-quic --no-first-run "
                       "--disable-background-networking --disable-component-update --disable-sync "
                       "--user-data-dir=" +
                       profile + (getuid() == 0 ? " --no-sandbox" : "") +
                       " --enable-logging=stderr --v=0 ";
    std::string dom = scratchPath("dom.html"), log = scratchPath("chromium.log");
    // --dump-dom prints the document as the browser has parsed it, so the checks below see what
    // Chromium made of the page and not the file's own text.
    ASSERT_EQ(std::system(
                  (base + "--dump-dom file://" + o.outputFile + " >" + dom + " 2>" + log).c_str()),
              0)
        << readTextFile(log);
    std::string shown = readTextFile(dom);
    for (const char* id : {"yield-chart", "pareto-chart", "hour-chart", "totals", "station-yields"})
        EXPECT_NE(shown.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
    // The line's and each station's first-pass yield on the days they have first runs.
    EXPECT_EQ(count(shown, "class=\"yield-point\""), 6);
    // Both converters' gain, offset and noise of the two runs with a fit, and the five test
    // lines' durations.
    EXPECT_EQ(count(shown, "class=\"spc-point"), 12 + 5);
    // The four runs start at four different hours: 10, 14, 9 and 11.
    EXPECT_EQ(count(shown, "class=\"hour-cell\""), 4);
    std::string messages = readTextFile(log);
    EXPECT_EQ(count(messages, "CONSOLE"), 0) << messages;
    EXPECT_EQ(count(messages, "Content Security Policy"), 0) << messages;
    // For a person to look at: build/scratch/FleetReport.*/fleet.png
    std::string png = scratchPath("fleet.png");
    // The dump above leaves no picture, so the browser runs a second time. Its output is
    // discarded, and the check is that the file exists.
    std::system((base + "--window-size=1000,2200 --screenshot=" + png + " file://" + o.outputFile +
                 " >/dev/null 2>&1")
                    .c_str());
    EXPECT_TRUE(std::filesystem::exists(png));
}

TEST(FleetReport, AnEmptyDatabaseGivesAPageThatSaysSo) {
    // A default ReportData stands for a database without runs, so the page builder is tested
    // alone, with no server.
    fleet::ReportData empty;
    std::string html = fleet::fleetReportHtml(empty);
    // The three charts and the five tables, and no chart of measurements at all.
    EXPECT_EQ(count(html, "データなし"), 9);
    EXPECT_EQ(count(html, "<svg"), 3);
    EXPECT_NE(html.find("<td id=\"period\">実行なし</td>"), std::string::npos);
}

}  // namespace
