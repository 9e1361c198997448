// The quality figures on a line with known answers: three stations, boards of two lots and
// work orders, failures, rework and retests, an interrupted and a cancelled first run, a dead
// converter and a board whose gain drifts away; each run downloads its DSP program first, so
// two tests have a duration. The answers are worked out by
// quality_expected.py from the record files alone; the report's data, its page,
// --fleet-check --json and the dashboard views must all give the same numbers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "fleet/fleet_check.h"
#include "fleet/fleet_commands.h"
#include "fleet/fleet_report.h"
#include "fleet/report_queries.h"
#include "fleet_server.h"
#include "record_lines.h"
#include "support/scratch.h"

namespace {

using namespace fleettest;
using nlohmann::json;

// The download is written with test index 0 and the loop test with index 5. The same names are
// compared again with the charts' test names and, as literal text, with the page's headings, so a
// change here must be made there too.
const char* const kDownload = "DSPダウンロード";
const char* const kLoop = "基板外ループ試験(D/A, A/D部確認)";

// A deterministic spread around 1 (gain) and 0 (offset) for board b.
double spread(int b, int salt) { return (((b * 37 + salt * 11) % 11) - 5) / 5.0; }

// One production line built afresh for each test. The constructor writes one record file per run
// into dir and then loads that folder into database. expected() works from the files and the code
// under test from the database, so the two results meet only in the tests' comparisons. Nothing
// may be added to dir after the constructor, or the files and the database would differ.
struct QualityLine {
    TestDatabase database;
    std::string dir = freshScratchDir("line");
    // The number of the last file written. run() raises it once a call and then takes the run id,
    // the file name and a small change in the download's duration from it.
    int files = 0;

    // ending: "正常終了", "異常終了", "キャンセル" or "" for a run that never ended.
    void run(int board, const std::string& station, const std::string& start,
             const std::string& ending, const json& converters = nullptr) {
        RunLines r;
        char id[64];
        // The counter must go up here, before the file name and the download's duration read it.
        // The seventh run gets an id ending in 000000000007 and the file 7.jsonl. Ids stay
        // distinct, so no run can pass for another one.
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++files);
        r.runId = id;
        char serial[16];
        std::snprintf(serial, sizeof serial, "SN-%02d", board);
        r.serial = serial;
        r.station = station;
        r.startTime = start;
        // The two groupings cross on purpose: boards 1 to 8 are L1 and WO-A, 9 to 12 are L1 and
        // WO-B, and 13 to 24 are L2 and WO-B. A report that mixed up lot and work order would give
        // wrong counts.
        r.meta = {{"lot", board <= 12 ? "L1" : "L2"}, {"workOrder", board <= 8 ? "WO-A" : "WO-B"}};
        std::ofstream out(dir + "/" + std::to_string(files) + ".jsonl", std::ios::binary);
        out << headerLine(r) << "\n";
        // Only a normal end counts as passed. A cancelled or interrupted run therefore also has an
        // NG loop test in its file.
        bool passed = ending == "正常終了";
        // Without converters the loop test carries a null diagnosis. The constructor passes
        // converters for ST-C alone, so the gain charts get their values from that station only.
        json diagnosis = converters.is_null() ? json(nullptr) : json{{"converters", converters}};
        // The download takes seconds, the loop test a quarter of one: one chart of both
        // would be neither's.
        out << testLine(0, kDownload, 0, "ok", nullptr, start.substr(0, 17) + "10.000+09:00",
                        1.5 + 0.01 * (files % 7))
            << "\n";
        // The first 17 characters of the start keep the date, hour and minute,
        // "2026-12-01T08:00:", and the seconds are replaced. The download is thus stamped at
        // second 10 and the loop test at second 30 of the starting minute.
        out << testLine(5, kLoop, passed ? 0 : 0x57, passed ? "ok" : "NG", diagnosis,
                        start.substr(0, 17) + "30.000+09:00")
            << "\n";
        // An interrupted run is a file that simply stops after its tests, with no end line at all.
        if (!ending.empty()) {
            // Fourteen characters keep the date and hour, so a run ends at minute 50 of the hour
            // it began. That is after its tests for both starting minutes in use, 0 and 30.
            // endLine() is told only passed or not, so the status is overwritten to tell a
            // cancelled run from a failed one.
            json end = json::parse(endLine(passed, start.substr(0, 14) + "50:00.000+09:00"));
            end["status"] = ending;
            out << end.dump() << "\n";
        }
    }

    // The two converter entries of one ST-C run. A gain1 of 0 means "use the board's own gain";
    // the drifting retests pass a real one. Board 5 has a dead second converter, which gives one
    // unusable mark on the A/D2 charts.
    json fits(int board, double gain1 = 0) {
        // The usual gains stay within 0.002 of 1. For board 24, 24 * 37 leaves 8 when divided by
        // 11, so the spread is 0.6 and the gain 1.0012; its first drifted gain, 1.024, is already
        // far outside that band.
        double g1 = gain1 ? gain1 : 1.0 + 0.002 * spread(board, 1);
        return {
            converterEntry(1, "working", g1, 0.25 * spread(board, 2), 0.4 + 0.05 * spread(board, 5),
                           0x28 + static_cast<int>(std::lround(2 * spread(board, 7)))),
            board == 5
                ? converterEntry(2, "dead", 0, 0, 0)
                : converterEntry(2, "working", 0.999 + 0.003 * spread(board, 3),
                                 -0.5 + 0.2 * spread(board, 4), 0.5 + 0.04 * spread(board, 6))};
    }

    // The hour is not carried into the next day, so callers must keep it below 24. The latest one
    // used is 17: a board started at 13:00 and tested again at ST-C four hours later.
    static std::string at(int day, int hour, int minute = 0) {
        char t[64];
        std::snprintf(t, sizeof t, "2026-12-%02dT%02d:%02d:00.000+09:00", day, hour, minute);
        return t;
    }

    // Writes 64 files: 26 runs at ST-A, 8 at ST-B and 30 at ST-C. Several tests state counts and
    // dates that follow from this plan, so changing a board here means working those out again.
    QualityLine() {
        // Days 1, 2, 3 and 5: no run on the 4th.
        const int days[] = {1, 2, 3, 5};
        for (int b = 1; b <= 24; ++b) {
            // Six boards a day, one an hour from 8:00. Board 7 falls on day 2 at 8:00 and board 24
            // on day 5 at 13:00.
            int day = days[(b - 1) / 6], hour = 8 + (b - 1) % 6;
            // Boards 5, 7, 10, 14, 15, 20 and 21 fail first at ST-A. Boards 9 and 11 are not among
            // them, so their special first runs below stay separate from the failures.
            bool failsFirst = b % 5 == 0 || b % 7 == 0;
            if (b == 9) {  // interrupted, then tested again
                run(b, "ST-A", at(day, hour), "");
                run(b, "ST-A", at(day, hour, 30), "正常終了");
            } else if (b == 11) {  // cancelled, then tested again
                run(b, "ST-A", at(day, hour), "キャンセル");
                run(b, "ST-A", at(day, hour, 30), "正常終了");
            } else {
                run(b, "ST-A", at(day, hour), failsFirst ? "異常終了" : "正常終了");
            }
            // These seven boards are the only ones ST-B sees. SN-14 fails its first run there and
            // the other six pass, which gives the station 6 of 7.
            if (failsFirst) {  // rework, once more for SN-14
                run(b, "ST-B", at(day, hour + 1), b == 14 ? "異常終了" : "正常終了");
                if (b == 14) run(b, "ST-B", at(day, hour + 2), "正常終了");
            }
            // SN-03 fails and then passes at ST-C, while SN-21 fails twice and never passes there.
            // First-pass and final yield must therefore differ, and a retest alone must not count
            // as a pass. Failed runs carry fits too.
            if (b == 3) {
                run(b, "ST-C", at(day, hour + 3), "異常終了", fits(b));
                run(b, "ST-C", at(day, hour + 4), "正常終了", fits(b));
            } else if (b == 21) {
                run(b, "ST-C", at(day, hour + 3), "異常終了", fits(b));
                run(b, "ST-C", at(day, hour + 4), "異常終了", fits(b));
            } else {
                run(b, "ST-C", at(day, hour + 3), "正常終了", fits(b));
            }
        }
        // SN-24's gain drifts over its retests of the next days.
        const double drift[] = {1.024, 1.039, 1.064, 1.094};
        // Two retests a day, at 9:00 and 11:00 on days 6 and 7. No other board runs on those days,
        // so a check from 2026-12-06 on sees nothing but the drift.
        for (int k = 0; k < 4; ++k)
            run(24, "ST-C", at(6 + k / 2, 9 + 2 * (k % 2)), "正常終了", fits(24, drift[k]));

        // All files must be complete before this sync, since it is the only step that brings them
        // into the database.
        fleet::SyncOptions sync;
        sync.db.conninfo = database.conninfo();
        sync.db.conninfoGiven = true;
        sync.resultsDirs = {dir};
        testing::internal::CaptureStdout();
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor. A failed sync is recorded and the test goes on to its
        // comparisons.
        EXPECT_EQ(fleet::runSync(sync), 0);
        testing::internal::GetCapturedStdout();
    }

    // --fleet-check of this line's database from `since` on, in its zone.
    fleet::FleetCheckOptions check(const std::string& since) {
        // The rules file, the baseline and the end of the period keep their defaults; a test that
        // needs others sets them on the returned copy.
        fleet::FleetCheckOptions o;
        o.db.conninfo = database.conninfo();
        o.db.conninfoGiven = true;
        o.since = since;
        o.timeZone = "Asia/Tokyo";
        return o;
    }

    // Runs the Python count over the folder and reads back the JSON it prints. It gets the zone
    // the tests also give to the report, because the zone decides which day a run belongs to. Each
    // call counts everything in the folder, with no period.
    json expected() {
        std::string out = scratchPath("expected.json");
        std::string command = "python3 " + std::string(ZORVANE_SOURCE_DIR) +
                              "/tests/fleet/quality_expected.py " + dir + " Asia/Tokyo >" + out;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return json::parse(readTextFile(out));
    }
};

// The hand count gives a yield as a pair, passed first and boards second. Both are compared as
// whole numbers, so 6/7 cannot pass for 12/14; what names the figure in a failure.
void expectYield(const fleet::Yield& y, const json& e, const std::string& what) {
    EXPECT_EQ(y.passed, e[0].get<long>()) << what;
    EXPECT_EQ(y.boards, e[1].get<long>()) << what;
}

TEST(QualityReport, YieldsOfEveryKindMatchTheHandCount) {
    QualityLine line;
    json e = line.expected();
    auto db = line.database.connect();
    std::string error;
    // No period is set, so the report has to find its first and last day from the runs themselves.
    fleet::ReportOptions o;
    o.timeZone = "Asia/Tokyo";
    auto d = fleet::queryReport(*db, o, error);
    ASSERT_TRUE(d) << error;

    EXPECT_EQ(d->runs, e["line"]["runs"].get<long>());
    EXPECT_EQ(d->retests, e["line"]["retests"].get<long>());
    expectYield(d->lineFirstPass, e["line"]["lineFirstPass"], "line FPY");
    expectYield(d->lineFinal, e["line"]["lineFinal"], "line final");
    // The rolled yield is optional, so its presence is asserted before it is read. It is a
    // fraction, hence the tolerance below, while the counts must match exactly.
    ASSERT_TRUE(d->rolledYield);
    EXPECT_NEAR(*d->rolledYield, e["line"]["rty"].get<double>(), 1e-12);
    // The boards' usual path puts the stations in line order.
    std::vector<std::string> order;
    for (const auto& s : d->stationYields) {
        order.push_back(s.station);
        const json& es = e["stations"][s.station];
        EXPECT_EQ(s.runs, es["runs"].get<long>()) << s.station;
        EXPECT_EQ(s.retests, es["retests"].get<long>()) << s.station;
        expectYield(s.firstPass, es["stationFirstPass"], s.station + " FPY");
        expectYield(s.final, es["stationFinal"], s.station + " final");
    }
    // The loop above looks stations up by name and would accept them in any order. This line is
    // what checks the order, and that none is absent or extra.
    EXPECT_EQ(order, (std::vector<std::string>{"ST-A", "ST-B", "ST-C"}));
    // The rework station's own first-pass yield, not the line's.
    EXPECT_EQ(d->stationYields[1].firstPass.boards, 7);
    EXPECT_EQ(d->stationYields[1].firstPass.passed, 6);

    int lineDays = 0;
    for (const auto& day : d->days) {
        // The list holds rows for single stations as well as for the whole line; an empty station
        // marks the whole line's row.
        if (!day.station.empty()) continue;
        ++lineDays;
        const json& ed = e["days"][day.day];
        // Looking up an absent key in a non-const json object adds it as null. Stopping here gives
        // a clear failure, and keeps such an added day from making the size comparison below come
        // out right.
        ASSERT_FALSE(ed.is_null()) << day.day;
        EXPECT_EQ(day.runs, ed["runs"].get<long>()) << day.day;
        expectYield(day.firstPass, ed["lineFirstPass"], day.day);
        expectYield(day.final, ed["lineFinal"], day.day);
    }
    // The loop only visits days the report has, so a day it left out would show up only in this
    // count.
    EXPECT_EQ(lineDays, static_cast<int>(e["days"].size()));
    EXPECT_EQ(d->firstDay, "2026-12-01");
    EXPECT_EQ(d->lastDay, "2026-12-07");
    for (auto [groups, key] :
         {std::pair{&d->lots, "lots"}, std::pair{&d->workOrders, "workOrders"}}) {
        ASSERT_EQ(groups->size(), e[key].size()) << key;
        for (const auto& g : *groups) {
            const json& eg = e[key][g.key];
            EXPECT_EQ(g.runs, eg["runs"].get<long>()) << g.key;
            EXPECT_EQ(g.retests, eg["retests"].get<long>()) << g.key;
            expectYield(g.firstPass, eg["lineFirstPass"], g.key);
            expectYield(g.final, eg["lineFinal"], g.key);
        }
    }

    // The same figures from the summaries as from the per-run view a dashboard reads.
    std::string viewed = line.database.scalar(
        "SELECT count(*) FILTER (WHERE first_at_station AND passed) || '/' || "
        "count(*) FILTER (WHERE first_at_station) FROM zorvane_run_yield WHERE station = 'ST-B'");
    // A board's first run at the station, not its first on the line, is what the view has to mark,
    // or ST-B would have no boards to count.
    EXPECT_EQ(viewed, "6/7");
}

TEST(QualityReport, ControlLimitsAndFlaggedPointsMatchTheHandCountInEveryOutput) {
    QualityLine line;
    json e = line.expected();
    auto db = line.database.connect();
    std::string error;
    fleet::ReportOptions o;
    o.timeZone = "Asia/Tokyo";
    auto d = fleet::queryReport(*db, o, error);
    ASSERT_TRUE(d) << error;
    // A chart per test and measurement, named "INDEX NAME" by the hand count.
    auto key = [](const fleet::SpcChart& c) { return std::to_string(c.testIndex) + " " + c.name; };
    std::vector<std::string> names, expectedNames;
    for (const auto& c : d->charts) names.push_back(key(c));
    for (const auto& [name, ec] : e["spc"].items()) expectedNames.push_back(name);
    // Only the report's names need sorting: a json object already gives its keys in order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expectedNames);
    for (const auto& c : d->charts) {
        const json& ec = e["spc"][key(c)];
        // A chart the hand count lacks has already failed the comparison of names. Skipping it
        // avoids a string of errors from reading null.
        if (ec.is_null()) continue;
        EXPECT_EQ(c.testName, c.testIndex == 0 ? kDownload : kLoop) << c.name;
        ASSERT_TRUE(c.limits) << key(c);
        EXPECT_NEAR(c.limits->centre, ec["centre"].get<double>(), 1e-12) << c.name;
        EXPECT_NEAR(c.limits->sigma, ec["sigma"].get<double>(), 1e-12) << c.name;
        EXPECT_NEAR(c.limits->upper(), ec["ucl"].get<double>(), 1e-12) << c.name;
        EXPECT_EQ(c.n, ec["n"].get<long>()) << c.name;
        EXPECT_EQ(c.unusable, ec["unusable"].get<long>()) << c.name;
        EXPECT_NEAR(c.mean, ec["mean"].get<double>(), 1e-9) << c.name;
        EXPECT_NEAR(c.overallSigma, ec["sd"].get<double>(), 1e-9) << c.name;
        // Each flagged point becomes serial, time and rule numbers, as in the hand count. The
        // arrays are compared unsorted, so the points must also come in the same order.
        json flagged = json::array();
        for (const auto& p : c.points)
            if (!p.rules.empty()) flagged.push_back({p.serial, p.time, p.rules});
        EXPECT_EQ(flagged, ec["flagged"]) << c.name;
        // Capability where the measurement has a low and a high limit of its own.
        const json& cap = ec["capability"];
        // An empty capability object means the measurement has no pair of limits, and then the
        // report must give no Cpk either. The values below are read only after this distinction.
        EXPECT_EQ(c.capability.cpk.has_value(), !cap.empty()) << c.name;
        if (!cap.empty()) {
            EXPECT_NEAR(*c.capability.cp, cap["cp"].get<double>(), 1e-9) << c.name;
            EXPECT_NEAR(*c.capability.cpk, cap["cpk"].get<double>(), 1e-9) << c.name;
            EXPECT_NEAR(*c.capability.pp, cap["pp"].get<double>(), 1e-9) << c.name;
            EXPECT_NEAR(*c.capability.ppk, cap["ppk"].get<double>(), 1e-9) << c.name;
        }
    }
    EXPECT_FALSE(e["spc"]["5 A/D1.pixel128"]["capability"].empty());
    // The drifting board fires: its last gains are far beyond the limits.
    const json& gain = e["spc"]["5 A/D1.gain"]["flagged"];
    // Asserted, since back() on an empty array is not allowed. The last point must be SN-24's and
    // have rule 1, a point beyond the control limits, first in its list.
    ASSERT_GE(gain.size(), 3u);
    EXPECT_EQ(gain.back()[0], "SN-24");
    EXPECT_EQ(gain.back()[2][0], 1);
    // The dead converter is a mark of its own, outside every figure.
    EXPECT_EQ(e["spc"]["5 A/D2.gain"]["unusable"], 1);
    // Each test's durations are a chart of their own.
    EXPECT_NEAR(e["spc"]["0 duration"]["mean"].get<double>(), 1.53, 0.03);
    // run() gives the loop test no duration, so every one has the helper's constant and the mean
    // is exact. The downloads vary from 1.50 to 1.56 s with the file number, so their mean needs a
    // tolerance.
    EXPECT_EQ(e["spc"]["5 duration"]["mean"].get<double>(), 0.25);

    // --fleet-check --json over the drift's days gives the same flagged points.
    fleet::FleetCheckOptions check = line.check("2026-12-06");
    check.json = true;
    testing::internal::CaptureStdout();
    int status = fleet::runFleetCheck(check);
    std::string out = testing::internal::GetCapturedStdout();
    // Status 1 says that something fired. It is checked only after the capture has ended, so that
    // a failure message is not swallowed with the output.
    EXPECT_EQ(status, 1);
    json fromCheck = json::array(), fromHand = json::array();
    // The output is one JSON object a line, and the last line needs its newline too, as the walk
    // steps from one newline to the next.
    for (std::size_t at = 0, next; at < out.size(); at = next + 1) {
        next = out.find('\n', at);
        json f = json::parse(out.substr(at, next - at));
        ASSERT_EQ(f["kind"], "spc");
        std::string name =
            std::to_string(f["testIndex"].get<int>()) + " " + f["measurement"].get<std::string>();
        fromCheck.push_back({name, f["serial"], f["time"], f["rules"]});
        // Although the check looks at two days only, its limits must equal those the hand count
        // drew from the whole line. Limits taken from the drifting runs alone would hide the
        // drift.
        EXPECT_NEAR(f["ucl"].get<double>(), e["spc"][name]["ucl"].get<double>(), 1e-12);
    }
    // The times begin with the date as YYYY-MM-DD, so comparing them as text orders them by time,
    // and "2026-12-06T09:00" comes after the bare "2026-12-06".
    for (const auto& [name, ec] : e["spc"].items())
        for (const auto& p : ec["flagged"])
            if (p[1].get<std::string>() >= "2026-12-06")
                fromHand.push_back({name, p[0], p[1], p[2]});
    // The check and the hand count list their charts in their own orders, so both sides are sorted
    // before they are compared.
    std::sort(fromCheck.begin(), fromCheck.end());
    std::sort(fromHand.begin(), fromHand.end());
    EXPECT_EQ(fromCheck, fromHand);

    // The view gives the same limits and the same points beyond them.
    EXPECT_EQ(line.database.scalar("SELECT round(upper_control_limit::numeric, 9) FROM "
                                   "zorvane_spc_points WHERE name = 'A/D1.gain' LIMIT 1"),
              [&] {
                  // The query returns text rounded to nine decimals, so the expected limit is
                  // printed the same way and the two are compared as strings.
                  char b[32];
                  std::snprintf(b, sizeof b, "%.9f", e["spc"]["5 A/D1.gain"]["ucl"].get<double>());
                  return std::string(b);
              }());
    // A point may break several rules at once. Only rule 1 is counted, because the view's
    // beyond_limits column speaks of the limits and not of the run rules.
    long beyond = 0;
    for (const auto& p : e["spc"]["5 A/D1.gain"]["flagged"])
        for (const auto& r : p[2]) beyond += r == 1;
    EXPECT_EQ(line.database.scalar("SELECT count(*) FROM zorvane_spc_points WHERE name = "
                                   "'A/D1.gain' AND beyond_limits"),
              std::to_string(beyond));
}

TEST(QualityReport, AlarmsForYieldAndSilenceAndTheirExitStatuses) {
    QualityLine line;
    std::string rules = scratchPath("rules.ini");
    {
        // The inner block closes the stream, so the rules are on disk before the check opens the
        // file.
        std::ofstream out(rules);
        // The SPC rules are turned off so that only yield and silence can raise the status to 1.
        out << "[SPC]\nRULES = none\n[YIELD]\nMINIMUM = 80\nBY = station lot\nBOARDS = 3\n"
               "[SILENCE]\nHOURS = 1\n";
    }
    fleet::FleetCheckOptions check = line.check("2026-12-01");
    check.rulesFile = rules;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fleet::runFleetCheck(check), 1);
    std::string out = testing::internal::GetCapturedStdout();
    // ST-A: 15 of 24 boards passed their first run there (the interrupted and the cancelled
    // first runs did not); the lots are below 80 % too.
    EXPECT_NE(out.find("yield station ST-A FPY 62.5% (15/24) < 80.0%"), std::string::npos) << out;
    EXPECT_EQ(out.find("yield station ST-B"), std::string::npos) << out;  // 6/7 is 85.7 %
    EXPECT_NE(out.find("yield lot L1 "), std::string::npos) << out;
    // Every station's last run was days ago.
    for (const char* st : {"silent ST-A last run", "silent ST-B last run", "silent ST-C last run"})
        EXPECT_NE(out.find(st), std::string::npos) << out;

    struct Case {
        const char* what;
        fleet::FleetCheckOptions options;
        int status;
        const char* message;
    };
    // Starts each case from the working options without the rules file and changes just what the
    // case is about, so an error can only come from that change. The parameter is auto because
    // every lambda has a type of its own.
    auto with = [&](auto change) {
        fleet::FleetCheckOptions o = check;
        o.rulesFile.clear();
        change(o);
        return o;
    };
    // The statuses follow the sysexits convention: 64 for wrong usage, 69 for a service that is
    // unavailable. They let a script tell a mistyped option or an unreachable server from status
    // 1, a real alarm.
    const Case cases[] = {
        {"nothing fires on a day without runs",
         with([](auto& o) { o.since = "2026-12-04", o.until = "2026-12-05"; }), 0, ""},
        {"since after until", with([](auto& o) { o.since = "2026-12-05", o.until = "2026-12-01"; }),
         64, "--since 2026-12-05 is not before --until 2026-12-01"},
        {"a day the calendar lacks", with([](auto& o) { o.since = "2026-02-30"; }), 64,
         "--since needs a date YYYY-MM-DD: 2026-02-30"},
        {"an unknown zone", with([](auto& o) { o.timeZone = "Mars/Olympus"; }), 64,
         "the database knows no time zone Mars/Olympus"},
        {"a bad baseline", with([](auto& o) { o.baseline = "2026-12-01"; }), 64,
         "--baseline takes SINCE..UNTIL"},
        {"a bad rules file", with([&](auto& o) {
             // This runs while the table is being built, and the stream closes when the lambda
             // returns, so the file is complete before the loop below uses it. The wrong value is
             // on its second line, which the message must name.
             std::ofstream bad(scratchPath("bad.ini"));
             bad << "[YIELD]\nMINIMUM = lots\n";
             o.rulesFile = scratchPath("bad.ini");
         }),
         64, "bad.ini:2: MINIMUM takes a percentage from 0 to 100"},
        {"no server",
         with([](auto& o) { o.db.conninfo = "host=127.0.0.1 port=1 connect_timeout=2"; }), 69,
         "could not be reached"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Both streams are released before the expectations, and the error text goes into each
        // failure message to show what the check really said.
        int status = fleet::runFleetCheck(c.options);
        testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.what << ": " << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    }
}

// The page: every figure printed, the ticks where their values are, the period and the
// zone named, no script, nothing fetched, and what a browser makes of it.
TEST(QualityReport, ThePageShowsEveryFigureWithAxesThatMeanWhatTheySay) {
    QualityLine line;
    json e = line.expected();
    fleet::FleetReportOptions o;
    o.db.conninfo = line.database.conninfo();
    o.db.conninfoGiven = true;
    o.outputFile = scratchPath("quality.html");
    o.timeZone = "Asia/Tokyo";
    ASSERT_EQ(fleet::runFleetReport(o), 0);
    std::string html = readTextFile(o.outputFile);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("<td id=\"period\">2026-12-01 – 2026-12-07</td>"), std::string::npos);
    EXPECT_NE(html.find("Asia/Tokyo"), std::string::npos);
    // The day without runs is a row that says so, and a break in the chart's lines.
    EXPECT_NE(
        html.find("<tr data-day=\"2026-12-04\"><td>2026-12-04</td><td colspan=\"6\">実行なし"),
        std::string::npos);
    for (const auto& [st, es] : e["stations"].items()) {
        std::string row = "<tr data-station=\"" + st + "\"><td>" + st + "</td><td class=\"num\">" +
                          std::to_string(es["runs"].get<long>()) + "</td>";
        EXPECT_NE(html.find(row), std::string::npos) << row;
        std::string fpy = std::to_string(es["stationFirstPass"][0].get<long>()) + "/" +
                          std::to_string(es["stationFirstPass"][1].get<long>());
        EXPECT_NE(html.find(row), std::string::npos) << fpy;
    }
    char ucl[32];
    // Six significant digits is the form in which the page must print the limit. The same text is
    // looked for again in what the browser makes of the page.
    std::snprintf(ucl, sizeof ucl, "%.6g", e["spc"]["5 A/D1.gain"]["ucl"].get<double>());
    // Each chart says whose measurement it is.
    for (const char* title :
         {"DSPダウンロード — duration", "基板外ループ試験(D/A, A/D部確認) — duration",
          "基板外ループ試験(D/A, A/D部確認) — A/D1.gain"})
        EXPECT_NE(html.find(std::string("<h3>") + title), std::string::npos) << title;
    EXPECT_NE(html.find(std::string("data-figure=\"ucl\">") + ucl + "<"), std::string::npos) << ucl;

    // Every chart's tick labels and points lie on one straight value-to-height line. Read by
    // hand: std::regex recurses once a character and overflows the stack on a whole page.
    auto attribute = [](const std::string& text, std::size_t at, const std::string& name) {
        // The search starts at the given position and takes the next match, so the attribute has
        // to stand after it in the same tag. For cy, four characters are skipped: the name, the
        // equals sign and the opening quote.
        std::size_t from = text.find(name + "=\"", at);
        if (from == std::string::npos) return std::string();
        from += name.size() + 2;
        return text.substr(from, text.find('"', from) - from);
    };
    int charts = 0;
    for (std::size_t at = html.find("<svg id=\""); at != std::string::npos;
         at = html.find("<svg id=\"", at + 1)) {
        // Cutting the text at the closing tag keeps the searches below from running on into the
        // next chart.
        std::string body = html.substr(at, html.find("</svg>", at) - at);
        std::string id = attribute(body, 0, "id");
        std::vector<std::pair<double, double>> ticks;
        for (std::size_t t = body.find("class=\"tick-y\""); t != std::string::npos;
             t = body.find("class=\"tick-y\"", t + 1)) {
            double value = std::stod(attribute(body, t, "data-value"));
            double y = std::stod(attribute(body, t, "data-at"));
            std::size_t label = body.find('>', t) + 1;
            // The label reads the value it stands at.
            EXPECT_NEAR(std::stod(body.substr(label, body.find('<', label) - label)), value, 1e-9)
                << id;
            ticks.push_back({value, y});
        }
        // One tick does not fix a scale, so such a drawing is passed over and not counted.
        if (ticks.size() < 2) continue;
        ++charts;
        // The scale is taken from the first and last tick. With ticks of 0 at height 200 and 100
        // at height 0 the slope is -2, so a value of 50 belongs at height 100. SVG heights grow
        // downwards, hence the minus.
        double slope = (ticks.back().second - ticks.front().second) /
                       (ticks.back().first - ticks.front().first);
        auto heightOf = [&](double v) {
            return ticks.front().second + slope * (v - ticks.front().first);
        };
        // The ticks in between must lie on that line as well, which a scale with uneven steps
        // would not pass. The tolerances here and below are in the drawing's units, not the
        // measurement's.
        for (const auto& [v, y] : ticks) EXPECT_NEAR(y, heightOf(v), 0.11) << id;
        for (const char* kind : {"<circle class=\"spc-point", "<circle class=\"yield-point",
                                 "<circle class=\"mr-point"})
            for (std::size_t p = body.find(kind); p != std::string::npos;
                 p = body.find(kind, p + 1)) {
                double y = std::stod(attribute(body, p, "cy"));
                double v = std::stod(attribute(body, p, "data-value"));
                EXPECT_NEAR(y, heightOf(v), 0.2) << id << " value " << v;
            }
    }
    // Without this the loop would succeed on a page where it found no charts.
    EXPECT_GE(charts, 10);

    const char* chromium = "/usr/bin/chromium";
    // A machine without the browser fails this test; it is not skipped.
    ASSERT_EQ(access(chromium, X_OK), 0) << "chromium is installed by tools/install-deps.sh";
    // Each run gets an empty profile, so no earlier state affects the result. Chromium refuses to
    // start as root with its sandbox on, so only then is it turned off. Logging goes to stderr,
    // which is where the page's console messages are picked up below.
    std::string base = std::string(chromium) +
                       " --headless --disable-gpu --disable-quic --no-first-run "
                       "--disable-background-networking --disable-component-update --disable-sync "
                       "--user-data-dir=" +
                       freshScratchDir("chromium-profile") +
                       (getuid() == 0 ? " --no-sandbox" : "") + " --enable-logging=stderr --v=0 ";
    std::string dom = scratchPath("dom.html"), log = scratchPath("chromium.log");
    // The browser prints the document as it stands after loading, so this tests what it
    // understood, not the text that was written. Its log goes to a separate file, which is shown
    // if it fails.
    ASSERT_EQ(std::system(
                  (base + "--dump-dom file://" + o.outputFile + " >" + dom + " 2>" + log).c_str()),
              0)
        << readTextFile(log);
    std::string shown = readTextFile(dom);
    for (const auto& [st, es] : e["stations"].items())
        EXPECT_NE(shown.find("data-station=\"" + st + "\""), std::string::npos);
    EXPECT_NE(shown.find(std::string("data-figure=\"ucl\">") + ucl + "<"), std::string::npos);
    std::string messages = readTextFile(log);
    // Console messages are marked CONSOLE in the log. Even a harmless one fails the test, and so
    // does anything the page's security policy blocked.
    EXPECT_EQ(messages.find("CONSOLE"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("Content Security Policy"), std::string::npos) << messages;
    // For a person to look at: build/scratch/QualityReport.*/quality.png, and the A4 print.
    std::system((base + "--window-size=1000,4000 --screenshot=" + scratchPath("quality.png") +
                 " file://" + o.outputFile + " >/dev/null 2>&1")
                    .c_str());
    // The exit status is not looked at for the picture or the print, so a failure to make them
    // does not fail the test.
    std::system((base + "--print-to-pdf=" + scratchPath("quality.pdf") + " file://" + o.outputFile +
                 " >/dev/null 2>&1")
                    .c_str());
}

}  // namespace
