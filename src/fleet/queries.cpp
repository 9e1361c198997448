/*
 * Reads runs from the database and lays them out as text. For a single board, the run keys are
 * fetched first and passed as two arrays to the larger statements; the history without a serial
 * filters the runs directly. queryBoard builds runs with their failing tests from one result, then
 * attaches the measurements outside their limits from a second one. The functions that make text
 * do not touch the database and work on the filled structures alone.
 */
#include "fleet/queries.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "diagnosis/measurement.h"

namespace fleet {
namespace {

// The statements test their filters with IS NULL, so an empty one has to arrive as a null; as ""
// it would be compared with the column and match only empty values.
Params& optionalText(Params& p, const std::string& v) { return v.empty() ? p.null() : p.text(v); }

std::string field(std::string s) {
    // Typed fields may hold anything; a tab or line break would split the line.
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    // An empty value shows as "-", so a line keeps a visible entry in that place.
    return s.empty() ? std::string("-") : s;
}

// "2026-12-18T15:47:20.125+09:00" reads as "2026-12-18 15:47:20".
std::string shortTime(const std::string& iso) {
    // Nineteen characters reach to the end of the seconds. A shorter text is kept whole, and the
    // size check keeps index 10 inside it.
    std::string when = iso.substr(0, 19);
    if (when.size() > 10) when[10] = ' ';
    return when;
}

// An empty input gives no names. Otherwise the last piece is added even when it is empty: "a",
// separator, "b" gives two names, and "a" followed by a separator gives "a" and "".
std::vector<std::string> splitNames(std::string_view joined) {
    std::vector<std::string> names;
    std::string current;
    // The names come back joined by a unit separator, which no typed name holds.
    for (char c : joined) {
        if (c == '\x1f') {
            names.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty() || !joined.empty()) names.push_back(current);
    return names;
}

// The format must take exactly one double; a result longer than 63 characters is cut.
std::string number(double v, const char* format) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// A board's runs as the arrays of their keys, from the boards' index: the queries that
// follow name their months, so they read those partitions only.
bool boardRunKeys(Connection& db, const std::string& serial, std::string& starts, std::string& ids,
                  std::string& error) {
    // array_agg over no rows is null, so an unknown serial gives two empty arrays and the next
    // statement matches nothing. The arrays stay in the server's own text form and go back to it
    // unchanged as parameters.
    auto keys = db.exec(
        "SELECT coalesce(array_agg(start_time ORDER BY start_time, run_id), '{}')::text, "
        "coalesce(array_agg(run_id ORDER BY start_time, run_id), '{}')::text "
        "FROM board_runs WHERE serial = $1",
        Params().text(serial), error);
    if (!keys) return false;
    starts = keys->value(0, 0);
    ids = keys->value(0, 1);
    return true;
}

}  // namespace

std::optional<std::vector<HistoryRow>> queryHistory(Connection& db, const HistoryFilter& f,
                                                    std::string& error) {
    // The columns are read by position below, so their order matters. An interrupted run shows
    // that word in place of its status. The subquery gathers the names of the failing tests in
    // line order and is null when there are none.
    const char* columns =
        "SELECT r.start_text, r.board_id, r.serial, r.operator, r.station, "
        "CASE WHEN r.interrupted THEN 'interrupted' ELSE r.status END, "
        "(SELECT string_agg(t.name, E'\\x1f' ORDER BY t.line) FROM tests t "
        " WHERE t.run_id = r.run_id AND t.run_start = r.start_time AND t.result <> 0) "
        "FROM runs r ";
    std::optional<Result> r;
    // The two branches number their parameters differently: station and since are $3 and $4 after
    // the key arrays, but $1 and $2 without them. The order of the calls on p has to follow the
    // SQL.
    if (!f.serial.empty()) {
        std::string starts, ids;
        if (!boardRunKeys(db, f.serial, starts, ids, error)) return std::nullopt;
        Params p;
        p.text(starts).text(ids);
        optionalText(p, f.station);
        optionalText(p, f.since);
        // The start times let the server narrow the partitions, and the run ids then pick the
        // board's own runs from others that began at the same moment.
        r = db.exec(
            std::string(columns) +
                "WHERE r.start_time = ANY($1::timestamptz[]) AND r.run_id = ANY($2::uuid[]) "
                "AND ($3::text IS NULL OR r.station = $3) "
                "AND ($4::timestamptz IS NULL OR r.start_time >= $4::timestamptz) "
                "ORDER BY r.start_time DESC, r.run_id",
            p, error);
    } else {
        Params p;
        optionalText(p, f.station);
        optionalText(p, f.since);
        r = db.exec(std::string(columns) +
                        "WHERE ($1::text IS NULL OR r.station = $1) "
                        "AND ($2::timestamptz IS NULL OR r.start_time >= $2::timestamptz) "
                        "ORDER BY r.start_time DESC, r.run_id",
                    p, error);
    }
    if (!r) return std::nullopt;
    std::vector<HistoryRow> rows(r->rows());
    for (int i = 0; i < r->rows(); ++i) {
        auto& row = rows[i];
        row.startText = r->value(i, 0);
        row.boardId = std::atoi(std::string(r->value(i, 1)).c_str());
        row.serial = r->value(i, 2);
        row.operatorName = r->value(i, 3);
        row.station = r->value(i, 4);
        row.verdict = r->value(i, 5);
        // A null here means no test failed, and the list stays empty.
        if (!r->isNull(i, 6)) row.failedTests = splitNames(r->value(i, 6));
    }
    return rows;
}

// Gives seven columns parted by tabs. The failing tests share the last one, joined by ", ", so a
// run without failures ends in "-".
std::string historyRowLine(const HistoryRow& row) {
    std::string failed;
    for (const auto& name : row.failedTests) failed += (failed.empty() ? "" : ", ") + name;
    return field(shortTime(row.startText)) + "\t" + std::to_string(row.boardId) + "\t" +
           field(row.serial) + "\t" + field(row.operatorName) + "\t" + field(row.station) + "\t" +
           field(row.verdict) + "\t" + field(failed);
}

std::optional<std::vector<BoardRun>> queryBoard(Connection& db, const std::string& serial,
                                                std::string& error) {
    std::string starts, ids;
    if (!boardRunKeys(db, serial, starts, ids, error)) return std::nullopt;
    // The test on t.result stands in the join and not in WHERE, so a run whose tests all passed
    // still comes back, as one row with null test columns.
    auto r = db.exec(
        "SELECT r.run_id, r.start_text, r.station, r.host, r.operator, r.program_version, "
        "CASE WHEN r.interrupted THEN 'interrupted' ELSE r.status END, r.board_id, "
        "t.line, t.name, t.result, t.diagnosis::text "
        "FROM runs r LEFT JOIN tests t ON t.run_id = r.run_id AND t.run_start = r.start_time "
        "AND t.result <> 0 AND t.run_start = ANY($1::timestamptz[]) "
        "WHERE r.start_time = ANY($1::timestamptz[]) AND r.run_id = ANY($2::uuid[]) "
        "ORDER BY r.start_time, r.run_id, t.line",
        Params().text(starts).text(ids), error);
    if (!r) return std::nullopt;
    std::vector<BoardRun> runs;
    for (int i = 0; i < r->rows(); ++i) {
        std::string id(r->value(i, 0));
        // The ORDER BY puts a run's rows next to each other, so comparing with the last run added
        // is enough: three failing tests arrive as three rows and become one BoardRun with three
        // entries.
        if (runs.empty() || runs.back().runId != id) {
            BoardRun run;
            run.runId = id;
            run.startText = r->value(i, 1);
            run.station = r->value(i, 2);
            run.host = r->value(i, 3);
            run.operatorName = r->value(i, 4);
            run.programVersion = r->value(i, 5);
            run.verdict = r->value(i, 6);
            run.boardId = std::atoi(std::string(r->value(i, 7)).c_str());
            runs.push_back(run);
        }
        // A null line is the row of a run without failing tests.
        if (!r->isNull(i, 8)) {
            BoardTest t;
            t.line = std::atoi(std::string(r->value(i, 8)).c_str());
            t.name = r->value(i, 9);
            t.result = std::atoll(std::string(r->value(i, 10)).c_str());
            if (!r->isNull(i, 11)) t.diagnosis = r->value(i, 11);
            runs.back().failing.push_back(t);
        }
    }
    // The failing tests' measurements that were outside their limits: what was found wrong,
    // beside the diagnosis of why.
    auto m = db.exec(
        "SELECT m.run_id, m.line, m.name, m.value, m.unit, m.low, m.high, m.plan_limit "
        "FROM measurements m WHERE m.run_start = ANY($1::timestamptz[]) "
        "AND m.run_id = ANY($2::uuid[]) AND m.status = 'failed' "
        "ORDER BY m.run_start, m.run_id, m.line, m.name",
        Params().text(starts).text(ids), error);
    if (!m) return std::nullopt;
    for (int i = 0; i < m->rows(); ++i) {
        const std::string id(m->value(i, 0));
        const int line = std::atoi(std::string(m->value(i, 1)).c_str());
        // A limit that is not set prints as nothing, so a measurement with only a lower limit ends
        // in "(low..)".
        auto limit = [&](int column) {
            return m->isNull(i, column) ? std::string()
                                        : measurementValueText(std::strtod(
                                              std::string(m->value(i, column)).c_str(), nullptr));
        };
        std::string text =
            std::string(m->value(i, 2)) + " = " +
            measurementValueText(std::strtod(std::string(m->value(i, 3)).c_str(), nullptr));
        if (!m->isNull(i, 4) && !m->value(i, 4).empty()) text += " " + std::string(m->value(i, 4));
        text += "  (" + limit(5) + ".." + limit(6) + (m->value(i, 7) == "t" ? " plan)" : ")");
        // Matched by run and line; a failed measurement whose test is not among the failing ones
        // finds no place and is left out.
        for (auto& run : runs)
            if (run.runId == id)
                for (auto& t : run.failing)
                    if (t.line == line) t.outOfLimits.push_back(text);
    }
    return runs;
}

std::string diagnosisLine(const std::string& text) {
    // No text, text that does not parse and JSON that is not an object all give "", and boardText
    // then prints no line for it.
    if (text.empty()) return {};
    auto d = nlohmann::json::parse(text, nullptr, false);
    if (!d.is_object()) return {};
    std::vector<std::string> parts;
    // A missing member, or one of another type, reads as 0 here and as "" in str below, so an
    // unusual diagnosis gives a poorer line and not an exception.
    auto num = [](const nlohmann::json& o, const char* k) {
        auto it = o.find(k);
        return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    auto str = [](const nlohmann::json& o, const char* k) {
        auto it = o.find(k);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (auto c = d.find("compares"); c != d.end() && c->is_array())
        for (const auto& t : *c) {
            if (!t.is_object()) continue;
            // Counts are held as doubles here, and "%.0f" prints them without a fraction: 3 and
            // 1024 read as "3 mismatches of 1024".
            std::string part = str(t, "area") + ": " + number(num(t, "mismatches"), "%.0f") +
                               " mismatches of " + number(num(t, "compared"), "%.0f");
            if (t.contains("firstAddress"))
                part += ", first at 0x" + number(num(t, "firstAddress"), "%08.0f");
            if (auto a = t.find("addressLine"); a != t.end() && a->is_object())
                part += ", address line " + str(*a, "verdict");
            parts.push_back(part);
        }
    if (auto c = d.find("converters"); c != d.end() && c->is_array())
        for (const auto& f : *c) {
            if (!f.is_object()) continue;
            // The offset carries its sign even when positive: a gain of 1.00012 and an offset of
            // 1.5 read as "gain 1.0001, offset +1.50 LSB".
            parts.push_back("A/D" + number(num(f, "converter"), "%.0f") + " " + str(f, "state") +
                            ": gain " + number(num(f, "gain"), "%.4f") + ", offset " +
                            number(num(f, "offsetLsb"), "%+.2f") + " LSB, noise " +
                            number(num(f, "noiseRms"), "%.2f") + " LSB rms");
        }
    if (auto i = d.find("images"); i != d.end() && i->is_object())
        parts.push_back("images " + number(num(*i, "received"), "%.0f") + " of " +
                        number(num(*i, "expected"), "%.0f") + ", longest gap " +
                        number(num(*i, "longestGapMs"), "%.1f") + " ms");
    std::string line;
    for (const auto& p : parts) line += (line.empty() ? "" : "; ") + p;
    // Strings from the JSON may hold line breaks or tabs; replacing them at the end covers all the
    // parts at once.
    for (char& ch : line)
        if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    return line;
}

std::string boardText(const std::string& serial, const std::vector<BoardRun>& runs) {
    // A set, so a station counts once: three runs on two stations read as "3 runs on 2 stations".
    std::set<std::string> stations;
    for (const auto& r : runs) stations.insert(r.station);
    std::string out = field(serial) + ": " + std::to_string(runs.size()) + " runs on " +
                      std::to_string(stations.size()) + " stations\n";
    for (const auto& r : runs) {
        out += field(shortTime(r.startText)) + "\t" + field(r.station) + "\t" + field(r.host) +
               "\t" + field(r.operatorName) + "\tboard " + std::to_string(r.boardId) + "\t" +
               field(r.verdict) + "\n";
        for (const auto& t : r.failing) {
            char hex[16];
            // Shows the low 32 bits only, so a result of -1 prints as 0xFFFFFFFF. The mask also
            // bounds the text to ten characters, which fit the buffer.
            std::snprintf(hex, sizeof hex, "0x%08llX",
                          static_cast<unsigned long long>(t.result) & 0xFFFFFFFFull);
            out += "    異常  " + field(t.name) + "  " + hex + "\n";
            for (const auto& m : t.outOfLimits) out += "          " + field(m) + "\n";
            std::string d = diagnosisLine(t.diagnosis);
            if (!d.empty()) out += "          " + d + "\n";
        }
    }
    return out;
}

}  // namespace fleet
