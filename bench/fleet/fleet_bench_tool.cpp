// The results database's benchmarks: makes synthetic records and databases, and times what
// the program does with them. bench/fleet/fleet_bench.sh runs it; see there for the figures.
//   fleet_bench_tool generate DIR COUNT [TESTS_PER_RUN]
//   fleet_bench_tool import CONNINFO DIR...          (the collector's import, timed)
//   fleet_bench_tool populate CONNINFO RUNS          (RUNS synthetic runs, uploaded in batches)
//   fleet_bench_tool history CONNINFO SERIAL REPEAT  (the --history --serial query, timed)
//   fleet_bench_tool board CONNINFO SERIAL REPEAT
//   fleet_bench_tool series CONNINFO TEST NAME REPEAT (one measurement's chart, timed)
//   fleet_bench_tool report CONNINFO FILE [SINCE UNTIL]
//   fleet_bench_tool catchup CONNINFO DIR            (the uploader's start over DIR's unsent
//                                                    records, timed; DIR's ledger is removed)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "fleet/connection.h"
#include "fleet/fleet_commands.h"
#include "fleet/fleet_report.h"
#include "fleet/migrate.h"
#include "fleet/queries.h"
#include "fleet/record_scan.h"
#include "fleet/report_queries.h"
#include "fleet/upload.h"
#include "fleet/uploader.h"
#include "record_generator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the steady clock, so a change of the system time during a long run cannot distort the
// figure. The result is in seconds; the history and board loop multiplies by 1000 for its
// milliseconds.
double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::unique_ptr<fleet::Connection> connect(const std::string& conninfo) {
    std::string error;
    fleet::Limits limits;
    limits.statementTimeout = std::chrono::minutes(30);
    auto db = fleet::Connection::open(conninfo, limits, error);
    if (!db) {
        std::cerr << "fleet_bench_tool: " << error << "\n";
        std::exit(1);
    }
    std::vector<std::string> applied;
    // The synthetic line's runs span two years; the owner lets partitions be made for them.
    if (!fleet::upgradeSchema(*db, applied, error) ||
        !db->exec("UPDATE zorvane_settings SET months_back = 1200, months_ahead = 1200", error)) {
        std::cerr << "fleet_bench_tool: " << error << "\n";
        std::exit(1);
    }
    return db;
}

// Percentiles of repeated timings in milliseconds.
void report(const char* what, std::vector<double> ms) {
    // Sorting the function's own copy puts the extremes at the ends and the median in the middle.
    // For an even count the upper of the two middle values is taken: of 4 timings, the third
    // smallest. The vector must hold at least one timing.
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.2f ms, min %.2f ms, max %.2f ms (%zu runs)\n", what,
                ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() >= 3 && a[0] == "generate") {
        fleetgen::GeneratorOptions o;
        if (a.size() >= 4) o.testsPerRun = std::atoi(a[3].c_str());
        auto records = fleetgen::generateRecords(std::atoi(a[2].c_str()), o);
        long tests = fleetgen::writeRecords(a[1], records);
        std::printf("%zu records, %ld test lines in %s\n", records.size(), tests, a[1].c_str());
        return 0;
    }
    if (a.size() >= 3 && a[0] == "import") {
        connect(a[1]);
        fleet::SyncOptions o;
        o.db.conninfo = a[1];
        o.db.conninfoGiven = true;
        o.resultsDirs.assign(a.begin() + 2, a.end());
        auto t0 = Clock::now();
        int status = fleet::runSync(o);
        std::printf("import: %.2f s\n", since(t0));
        return status;
    }
    if (a.size() == 3 && a[0] == "populate") {
        auto db = connect(a[1]);
        long total = std::atol(a[2].c_str());
        fleetgen::GeneratorOptions o;
        o.days = 730;
        o.stations = 24;
        // A production plan's DSP download and external loop, the converter fit and its
        // check points among them: 18 measurements a run. The whole catalogue over a million
        // runs would be 17 million test rows and 80 million measurements (over 40 GB), which
        // say nothing more.
        o.tests = {0, 5};
        auto t0 = Clock::now();
        const int chunk = 20000;
        long done = 0;
        fleetgen::GeneratorOptions chunkOptions = o;
        for (long first = 0; first < total; first += chunk) {
            int n = static_cast<int>(std::min<long>(chunk, total - first));
            // Whole span, chunk by chunk: each chunk is its own slice of days.
            chunkOptions.seed = static_cast<uint32_t>(1 + first / chunk);
            chunkOptions.days = std::max(1, static_cast<int>(o.days * n / total));
            int dayOffset = static_cast<int>(o.days * first / total);
            char day[16];
            std::time_t t = 1767225600 /* 2026-01-01 */ + dayOffset * 86400L;
            std::tm tm{};
            gmtime_r(&t, &tm);
            std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
            chunkOptions.firstDay = day;
            auto records = fleetgen::generateRecords(n, chunkOptions);
            std::vector<fleet::ScannedRecord> scanned(records.size());
            std::vector<const fleet::ScannedRecord*> batch;
            std::string error;
            for (std::size_t i = 0; i < records.size(); ++i) {
                // Serials must not repeat across chunks.
                std::string& text = records[i].text;
                for (std::size_t at = text.find("\"SN-"); at != std::string::npos;
                     at = text.find("\"SN-", at + 1))
                    text.insert(at + 4, std::to_string(first / chunk) + "-");
                auto& r = scanned[i];
                if (!fleet::scanRecordText(text, records[i].fileName, r, error)) {
                    std::cerr << error << "\n";
                    return 1;
                }
                batch.push_back(&r);
                if (batch.size() == 1000 || i + 1 == records.size()) {
                    fleet::UploadCount count;
                    if (!fleet::uploadRecords(*db, batch, count, error)) {
                        std::cerr << error << "\n";
                        return 1;
                    }
                    batch.clear();
                }
            }
            done += n;
            std::fprintf(stderr, "\r%ld runs (%.0f s)", done, since(t0));
        }
        std::string error;
        db->exec("ANALYZE", error);
        std::printf("\npopulate: %ld runs in %.1f s\n", done, since(t0));
        return 0;
    }
    if (a.size() == 4 && (a[0] == "history" || a[0] == "board")) {
        auto db = connect(a[1]);
        std::vector<double> ms;
        std::size_t rows = 0;
        for (int i = 0; i < std::atoi(a[3].c_str()); ++i) {
            std::string error;
            auto t0 = Clock::now();
            // The whole command: connecting, the query and the text it prints.
            auto conn = fleet::Connection::open(a[1], {}, error);
            std::string text;
            if (a[0] == "history") {
                auto r = fleet::queryHistory(*conn, {a[2], "", ""}, error);
                if (!r) {
                    std::cerr << error << "\n";
                    return 1;
                }
                for (const auto& row : *r) text += fleet::historyRowLine(row) + "\n";
                rows = r->size();
            } else {
                auto r = fleet::queryBoard(*conn, a[2], error);
                if (!r) {
                    std::cerr << error << "\n";
                    return 1;
                }
                text = fleet::boardText(a[2], *r);
                rows = r->size();
            }
            ms.push_back(since(t0) * 1000);
        }
        std::printf("%zu runs of %s\n", rows, a[2].c_str());
        report(a[0].c_str(), ms);
        return 0;
    }
    if (a.size() == 5 && a[0] == "series") {
        auto db = connect(a[1]);
        fleet::ReportOptions o;
        o.measurements = {a[3]};
        const int test = std::atoi(a[2].c_str());
        std::vector<double> ms;
        long points = 0, n = 0;
        for (int i = 0; i < std::atoi(a[4].c_str()); ++i) {
            std::string error;
            auto t0 = Clock::now();
            auto chart = fleet::querySpcChart(*db, o, test, a[3], error);
            ms.push_back(since(t0) * 1000);
            if (!chart) {
                std::cerr << error << "\n";
                return 1;
            }
            points = static_cast<long>(chart->points.size());
            n = chart->n;
        }
        std::printf("%s of test %d: %ld values, the latest %ld drawn\n", a[3].c_str(), test, n,
                    points);
        report("series", ms);
        return 0;
    }
    if ((a.size() == 3 || a.size() == 5) && a[0] == "report") {
        connect(a[1]);
        fleet::FleetReportOptions o;
        o.db.conninfo = a[1];
        o.db.conninfoGiven = true;
        o.outputFile = a[2];
        if (a.size() == 5) {
            o.since = a[3];
            o.until = a[4];
        }
        auto t0 = Clock::now();
        int status = fleet::runFleetReport(o);
        std::printf("report: %.2f s\n", since(t0));
        return status;
    }
    if (a.size() == 3 && a[0] == "catchup") {
        connect(a[1]);
        std::filesystem::remove(std::filesystem::path(a[2]) / fleet::kLedgerFileName);
        fleet::UploaderOptions o;
        o.conninfo = a[1];
        o.resultsDir = a[2];
        bool unreachable = false;
        o.onUnreachable = [&unreachable](const std::string& reason) {
            std::cerr << "fleet_bench_tool: " << reason << "\n";
            unreachable = true;
        };
        auto t0 = Clock::now();
        fleet::Uploader uploader(o);
        uploader.start();
        bool idle = uploader.waitIdle(std::chrono::minutes(10));
        double seconds = since(t0);
        uploader.stop();
        if (!idle || unreachable) return 1;
        std::printf("catchup: %.3f s\n", seconds);
        return 0;
    }
    std::cerr << "usage: see the head of fleet_bench_tool.cpp\n";
    return 64;
}
