// --fleet-report and --fleet-check: their options checked before the database is asked,
// so a bad date or zone is the caller's error (64), never the server's.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "fleet/command_database.h"
#include "fleet/fleet_check.h"
#include "fleet/fleet_report.h"
#include "platform/files.h"

namespace fleet {
namespace {

// Returns false whatever the line, so a check can print its message and fail in one return
// statement. The exit status is set apart from it.
bool usage(const std::string& line) {
    std::cerr << "zorvanetp: " << line << "\n";
    return false;
}

// Fills since/until of the period; both dates, since before until.
bool checkPeriod(const std::string& since, const std::string& until, ReportOptions& o) {
    // An empty date passes: it means that end of the period is open, and the report queries bind
    // it as NULL, which drops the bound.
    if (!since.empty() && !calendarDate(since))
        return usage("--since needs a date YYYY-MM-DD: " + since);
    if (!until.empty() && !calendarDate(until))
        return usage("--until needs a date YYYY-MM-DD: " + until);
    // Comparing as text gives date order because YYYY-MM-DD has fixed width with the year first.
    // Equal dates are refused too: until is exclusive, so 2026-03-01 to 2026-03-01 would hold no
    // run.
    if (!since.empty() && !until.empty() && since >= until)
        return usage("--since " + since + " is not before --until " + until +
                     " (the period ends before --until)");
    o.since = since;
    o.until = until;
    return true;
}

bool checkBaseline(const std::string& baseline, ReportOptions& o) {
    // Both baseline fields stay as they are; when they are empty, the charts take their limits
    // from the first 25 stored values.
    if (baseline.empty()) return true;
    auto dots = baseline.find("..");
    if (dots == std::string::npos)
        return usage("--baseline takes SINCE..UNTIL (dates YYYY-MM-DD): " + baseline);
    // For 2026-01-01..2026-02-01 dots is 10, so since is the first 10 characters and until starts
    // at 12, past both dots.
    std::string since = baseline.substr(0, dots), until = baseline.substr(dots + 2);
    // One side may be left out, as in 2026-01-01.. for an open end, but a bare .. is refused
    // because it would name no period.
    if ((since.empty() && until.empty()) || (!since.empty() && !calendarDate(since)) ||
        (!until.empty() && !calendarDate(until)))
        return usage("--baseline takes SINCE..UNTIL (dates YYYY-MM-DD): " + baseline);
    if (!since.empty() && !until.empty() && since >= until)
        return usage("--baseline " + baseline + ": SINCE is not before UNTIL");
    o.baselineSince = since;
    o.baselineUntil = until;
    return true;
}

// The zone of the page: as given, else TZ, else the server's own. nullopt with the exit
// status: the server's error, or 64 for a zone it does not know.
std::optional<std::string> chooseTimeZone(Connection& db, const std::string& given, int& status,
                                          const std::string& conninfo) {
    std::string error, zone = given;
    if (zone.empty()) {
        // TZ is only a hint: a value starting with a colon, or one the database does not know, is
        // passed over for the server's zone. A zone given by the caller never falls back like
        // this, so a misspelt one is reported.
        const char* tz = std::getenv("TZ");
        if (tz && *tz && *tz != ':' && knownTimeZone(db, tz, error)) zone = tz;
    }
    if (zone.empty()) {
        if (auto r = db.exec("SELECT current_setting('TimeZone')", error)) zone = r->value(0, 0);
    }
    if (!zone.empty() && knownTimeZone(db, zone, error)) return zone;
    // knownTimeZone returns false both for a failed query and for an unknown name; only the error
    // text tells them apart.
    if (!error.empty()) {
        status = commandDatabaseError(error, conninfo);
    } else {
        usage("--time-zone: the database knows no time zone " + zone +
              " (a name such as Asia/Tokyo or UTC)");
        status = kExitUsage;
    }
    return std::nullopt;
}

// What both commands begin with: the period and the baseline checked, then the command's own
// options, then the database opened and the zone chosen. nullopt with the exit status.
struct ReportStart {
    ReportOptions options;
    std::unique_ptr<Connection> db;
    std::string conninfo;
};
std::optional<ReportStart> startReport(const DatabaseOptions& database, const std::string& since,
                                       const std::string& until, const std::string& baseline,
                                       const std::string& timeZone,
                                       const std::function<bool(ReportOptions&)>& ownOptions,
                                       int& status) {
    ReportStart s;
    // Set before the checks, since a failing one returns only false. The later steps replace it
    // with their own status.
    status = kExitUsage;
    // The checks stop at the first failure, so one message is printed, and ownOptions runs before
    // any connection is opened.
    if (!checkPeriod(since, until, s.options) || !checkBaseline(baseline, s.options) ||
        !ownOptions(s.options))
        return std::nullopt;
    s.db = openCommandDatabase(database, s.conninfo);
    if (!s.db) {
        status = kExitUnavailable;
        return std::nullopt;
    }
    auto zone = chooseTimeZone(*s.db, timeZone, status, s.conninfo);
    if (!zone) return std::nullopt;
    s.options.timeZone = *zone;
    return s;
}

// Whole or absent: a cut page would pass for a report with fewer runs. "-" is standard
// output, checked at the program's end.
bool writeWhole(const std::string& path, const std::string& text) {
    if (path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return true;
    }
    std::string reason;
    if (!platform::writeFileReplacing(path, text, &reason)) {
        std::cerr << "zorvanetp: cannot write " << path << " (" << reason << ")\n";
        return false;
    }
    return true;
}

}  // namespace

int runFleetReport(const FleetReportOptions& o) {
    if (o.outputFile.empty()) {
        std::cerr << "zorvanetp: --fleet-report needs -o FILE.html\n";
        return kExitUsage;
    }
    int status = 0;
    auto start = startReport(
        o.db, o.since, o.until, o.baseline, o.timeZone,
        [&](ReportOptions& r) {
            // An empty value and western-electric both leave the rule set at its default.
            if (o.spcRules == "nelson")
                r.rules = RuleSet::Nelson;
            else if (!o.spcRules.empty() && o.spcRules != "western-electric")
                return usage("--spc-rules takes western-electric or nelson: " + o.spcRules);
            std::istringstream order(o.lineOrder);
            // Empty items are dropped, so A,,B gives A and B. The position in this list becomes
            // the station's sorting place; unlisted stations come after, by name.
            for (std::string station; std::getline(order, station, ',');)
                if (!station.empty()) r.lineOrder.push_back(station);
            return true;
        },
        status);
    if (!start) return status;
    std::string error;
    auto data = queryReport(*start->db, start->options, error);
    // The output is written only once all the data is there, so a failed query leaves an existing
    // report untouched.
    if (!data) return commandDatabaseError(error, start->conninfo);
    return writeWhole(o.outputFile, fleetReportHtml(*data)) ? kExitOk : kExitOutputError;
}

int runFleetCheck(const FleetCheckOptions& o) {
    // Declared out here because the callback fills it while startReport runs, and runChecks needs
    // it afterwards.
    CheckRules rules;
    int status = 0;
    auto start = startReport(
        o.db, o.since, o.until, o.baseline, o.timeZone,
        [&](ReportOptions&) {
            if (o.rulesFile.empty()) return true;
            std::string error;
            auto loaded = loadCheckRules(o.rulesFile, error);
            if (!loaded) return usage(error);
            rules = *loaded;
            return true;
        },
        status);
    if (!start) return status;
    ReportOptions& r = start->options;
    Connection& db = *start->db;
    std::string error;
    // This has to follow startReport: the text is local time in the chosen zone, and the period's
    // SQL reads it back in that same zone. At 06:00 UTC on 2026-12-18 with Asia/Tokyo, since
    // becomes 2026-12-17 15:00:00, exactly 24 hours earlier.
    if (r.since.empty()) {
        // A scheduler's question: the last day.
        auto since = db.exec(
            "SELECT to_char((now() - interval '24 hours') AT TIME ZONE $1, "
            "'YYYY-MM-DD HH24:MI:SS')",
            Params().text(r.timeZone), error);
        if (!since) return commandDatabaseError(error, start->conninfo);
        r.since = since->value(0, 0);
    }
    auto findings = runChecks(db, r, rules, error);
    if (!findings) return commandDatabaseError(error, start->conninfo);
    std::string out;
    for (const auto& f : *findings) out += (o.json ? f.json : f.text) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Findings give kExitFailure though the command itself worked, so a scheduler can act on the
    // status alone; with none, nothing is printed.
    return findings->empty() ? kExitOk : kExitFailure;
}

}  // namespace fleet
