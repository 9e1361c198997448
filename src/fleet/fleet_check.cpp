/*
 * Reads the alarm rules from an INI file and runs them against the results database.
 * loadCheckRules turns the file into a CheckRules, and runChecks uses that to decide which of
 * three checks to make: control chart rules, first-pass yield and silent stations. The findings
 * are collected in that order, each as a printable line and as a JSON object with the same facts.
 * The checks share only the connection and the period, which each query check copies before
 * changing its options.
 */
#include "fleet/fleet_check.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/ini_file.h"

namespace fleet {
namespace {

// Takes a fraction, so 0.9 becomes "90.0%".
std::string percentText(double rate) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", rate * 100);
    return buffer;
}

// Six significant digits, without trailing zeros: 24.0 becomes "24".
std::string numberText(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The whole text has to be the number: "95%" stops at the percent sign and is refused. strtod
    // also accepts "inf" and "nan", which would slip through the range comparisons of the callers.
    if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

bool calendarDate(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    // Checked before atoi, which would take a sign or blank and read a shorter number without
    // complaint.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    int y = std::atoi(s.substr(0, 4).c_str()), m = std::atoi(s.substr(5, 2).c_str()),
        d = std::atoi(s.substr(8, 2).c_str());
    // The month has to be in range before it indexes days below.
    if (m < 1 || m > 12 || d < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The leap day is added as 0 or 1: 2024-02-29 passes with 28 + 1, while 1900 is divisible by
    // 100 but not by 400 and keeps 28.
    return d <= days[m - 1] + (m == 2 && leap);
}

std::optional<CheckRules> loadCheckRules(const std::string& path, std::string& error) {
    auto ini = platform::IniFile::load(path, error);
    if (!ini) return std::nullopt;
    CheckRules rules;
    if (auto* e = ini->take("SPC", "MEASUREMENTS")) {
        // Names are separated by blanks. "*" adds nothing, so "*" alone leaves the list empty,
        // which stands for every measurement.
        std::istringstream words(e->value);
        for (std::string w; words >> w;)
            if (w != "*") rules.measurements.push_back(w);
    }
    if (auto* e = ini->take("SPC", "RULES")) {
        if (platform::equalsIgnoreCase(e->value, "nelson"))
            rules.spcRules = RuleSet::Nelson;
        else if (platform::equalsIgnoreCase(e->value, "western-electric"))
            rules.spcRules = RuleSet::WesternElectric;
        else if (platform::equalsIgnoreCase(e->value, "none"))
            rules.spc = false;
        else
            ini->fail(e->line, "RULES takes western-electric, nelson or none");
    }
    if (auto* e = ini->take("YIELD", "MINIMUM")) {
        auto v = parseNumber(e->value);
        // The file holds a percentage and the rules a fraction: 95 is stored as 0.95. A bad value
        // leaves the field unset and reading goes on to the next key.
        if (!v || *v < 0 || *v > 100)
            ini->fail(e->line, "MINIMUM takes a percentage from 0 to 100");
        else
            rules.minimumYield = *v / 100;
    }
    if (auto* e = ini->take("YIELD", "BY")) {
        std::istringstream words(e->value);
        // The station default holds only while the key is absent. Once BY is there its words alone
        // decide, so "lot" switches stations off.
        rules.yieldByStation = rules.yieldByLot = false;
        for (std::string w; words >> w;) {
            if (platform::equalsIgnoreCase(w, "station"))
                rules.yieldByStation = true;
            else if (platform::equalsIgnoreCase(w, "lot"))
                rules.yieldByLot = true;
            else
                ini->fail(e->line, "BY takes station, lot or both");
        }
    }
    if (auto* e = ini->take("YIELD", "BOARDS")) {
        auto v = parseNumber(e->value);
        if (!v || *v < 1 || *v != static_cast<long>(*v))
            ini->fail(e->line, "BOARDS takes a whole number of at least 1");
        else
            rules.minimumBoards = static_cast<long>(*v);
    }
    if (auto* e = ini->take("SILENCE", "HOURS")) {
        // Fractions of an hour are allowed, zero is not.
        auto v = parseNumber(e->value);
        if (!v || *v <= 0)
            ini->fail(e->line, "HOURS takes a number of hours above 0");
        else
            rules.silentHours = *v;
    }
    // The verdict comes after all keys were taken, and any text here discards the rules as a
    // whole.
    error = ini->finish();
    if (!error.empty()) return std::nullopt;
    return rules;
}

// An empty list means nothing was found; nullopt means a query failed, and findings of earlier
// checks are dropped with it. The caller must not read the two alike.
std::optional<std::vector<Finding>> runChecks(Connection& db, const ReportOptions& period,
                                              const CheckRules& rules, std::string& error) {
    std::vector<Finding> findings;
    if (rules.spc) {
        // A copy, so the chart settings do not reach the yield check, which starts from period
        // again.
        ReportOptions o = period;
        o.rules = rules.spcRules;
        o.measurements = rules.measurements;
        o.pointsPerChart = 100000;
        auto charts = querySpc(db, o, error);
        if (!charts) return std::nullopt;
        for (const auto& c : *charts)
            for (const auto& p : c.points) {
                // Most of a chart is context: a point that broke no rule makes no finding, and one
                // that broke several makes a single finding listing them all.
                if (p.rules.empty()) continue;
                std::string why;
                nlohmann::json names = nlohmann::json::array(), numbers = nlohmann::json::array();
                for (int r : p.rules) {
                    why += (why.empty() ? "" : " / ") + ruleText(rules.spcRules, r);
                    names.push_back(ruleText(rules.spcRules, r));
                    numbers.push_back(r);
                }
                nlohmann::json j = {
                    {"kind", "spc"},        {"measurement", c.name}, {"testIndex", c.testIndex},
                    {"test", c.testName},   {"time", p.time},        {"serial", p.serial},
                    {"station", p.station}, {"value", p.value},      {"rules", numbers},
                    {"ruleTexts", names}};
                // A chart may come without limits; the three keys are then missing from the JSON
                // rather than null.
                if (c.limits) {
                    j["centre"] = c.limits->centre;
                    j["lcl"] = c.limits->lower();
                    j["ucl"] = c.limits->upper();
                }
                findings.push_back({"spc",
                                    "spc " + c.name + " test " + std::to_string(c.testIndex) + " " +
                                        p.time + " " + p.serial + " " + p.station + " " +
                                        numberText(p.value) + " " + why,
                                    j.dump()});
            }
    }
    // Tests whether a minimum was set, not its value: a minimum of 0 still runs the query, though
    // no rate can fall below it.
    if (rules.minimumYield) {
        ReportOptions o = period;
        o.withCharts = false;
        auto d = queryReport(db, o, error);
        if (!d) return std::nullopt;
        auto judge = [&](const std::string& kind, const std::string& key, const Yield& y) {
            auto rate = y.rate();
            // No rate or too few boards means no judgement, and a rate equal to the minimum
            // passes. A rate of 0.9 from 18 of 20 boards against 0.95 prints "FPY 90.0% (18/20) <
            // 95.0%".
            if (!rate || y.boards < rules.minimumBoards || *rate >= *rules.minimumYield) return;
            // kind is both the value of "by" and the name of the key holding the station or lot.
            nlohmann::json j = {{"kind", "yield"},
                                {"by", kind},
                                {kind, key},
                                {"firstPassYield", *rate},
                                {"passed", y.passed},
                                {"boards", y.boards},
                                {"minimum", *rules.minimumYield}};
            findings.push_back({"yield",
                                "yield " + kind + " " + key + " FPY " + percentText(*rate) + " (" +
                                    std::to_string(y.passed) + "/" + std::to_string(y.boards) +
                                    ") < " + percentText(*rules.minimumYield),
                                j.dump()});
        };
        if (rules.yieldByStation)
            for (const auto& s : d->stationYields) judge("station", s.station, s.firstPass);
        if (rules.yieldByLot)
            for (const auto& l : d->lots) judge("lot", l.key, l.firstPass);
    }
    // The summaries give each station's latest hour, so only runs from that hour on are searched
    // for the exact time. A station without such a run gets a NULL, which the WHERE drops. Silence
    // is measured against the server's now(), not the dates of period; its time zone only shapes
    // the printed time. The parameters are bound in order: hours as $1, zone as $2.
    if (rules.silentHours) {
        // Each station's last hour from the summaries, then its last run within that hour.
        auto last = db.exec(
            "SELECT h.station, to_char(r.last AT TIME ZONE $2, 'YYYY-MM-DD HH24:MI'), "
            "extract(epoch FROM now() - r.last) / 3600 FROM (SELECT station, max(hour) AS hour "
            "FROM yield_hours GROUP BY station) h CROSS JOIN LATERAL (SELECT max(start_time) AS "
            "last FROM runs WHERE station = h.station AND start_time >= h.hour) r "
            "WHERE r.last < now() - make_interval(secs => $1::double precision * 3600) ORDER BY 1",
            Params().number(*rules.silentHours).text(period.timeZone), error);
        if (!last) return std::nullopt;
        for (int i = 0; i < last->rows(); ++i) {
            std::string station(last->value(i, 0)), when(last->value(i, 1));
            // Copied into a string because atof needs a terminated text, which a string_view does
            // not promise.
            double hours = std::atof(std::string(last->value(i, 2)).c_str());
            nlohmann::json j = {{"kind", "silent"},
                                {"station", station},
                                {"lastRun", when},
                                {"hoursSilent", hours},
                                {"limitHours", *rules.silentHours}};
            // The line cuts the hours down to a tenth, so 25.97 shows as 25.9; the JSON keeps the
            // full value.
            findings.push_back({"silent",
                                "silent " + station + " last run " + when + " (" +
                                    numberText(std::floor(hours * 10) / 10) + " h > " +
                                    numberText(*rules.silentHours) + " h)",
                                j.dump()});
        }
    }
    return findings;
}

}  // namespace fleet
