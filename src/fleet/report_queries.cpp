#include "fleet/report_queries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "session/catalogue.h"

namespace fleet {
namespace {

long toLong(std::string_view v) { return std::atol(std::string(v).c_str()); }
double toDouble(std::string_view v) { return std::atof(std::string(v).c_str()); }

void optionalText(Params& p, const std::string& v) { v.empty() ? p.null() : p.text(v); }

// $1 since, $2 until (dates, or local times, of the zone $3), for a timestamptz column.
std::string inPeriod(const std::string& column) {
    return "($1::text IS NULL OR " + column + " >= ($1::timestamp AT TIME ZONE $3)) AND " +
           "($2::text IS NULL OR " + column + " < ($2::timestamp AT TIME ZONE $3))";
}

Params period(const std::string& since, const std::string& until, const std::string& zone) {
    Params p;
    optionalText(p, since);
    optionalText(p, until);
    p.text(zone);
    return p;
}

// The measurements kept as columns of converter_fits: A/D1.gain, A/D2.offset, ...
struct FitColumn {
    int converter = 0;
    const char* column = nullptr;
    const char* unit = nullptr;
};
std::optional<FitColumn> fitColumn(const std::string& name) {
    if (name.size() < 6 || name.compare(0, 3, "A/D") != 0 || (name[3] != '1' && name[3] != '2') ||
        name[4] != '.')
        return std::nullopt;
    std::string what = name.substr(5);
    FitColumn f;
    f.converter = name[3] - '0';
    if (what == "gain") {
        f.column = "gain";
        f.unit = "";
    } else if (what == "offset") {
        f.column = "offset_lsb";
        f.unit = "LSB";
    } else if (what == "noise") {
        f.column = "noise_rms";
        f.unit = "LSB";
    } else {
        return std::nullopt;
    }
    return f;
}

// The yields of rows of sums in the order the queries below give them: runs, board runs,
// station first, its passed, station last, its passed, line first, its passed, line last,
// its passed (from column `at` on).
struct Sums {
    long runs, boardRuns, sf, sfp, sl, slp, lf, lfp, ll, llp;
};
Sums sumsAt(const Result& r, int row, int at) {
    Sums s{};
    long* v[] = {&s.runs, &s.boardRuns, &s.sf, &s.sfp, &s.sl, &s.slp, &s.lf, &s.lfp, &s.ll, &s.llp};
    for (int i = 0; i < 10; ++i) *v[i] = toLong(r.value(row, at + i));
    return s;
}
const char* const kSums =
    "sum(runs), sum(board_runs), sum(station_first), sum(station_first_passed), "
    "sum(station_last), sum(station_last_passed), sum(line_first), sum(line_first_passed), "
    "sum(line_last), sum(line_last_passed)";

// Where a measurement's values are: a column of converter_fits (with the converter's state),
// or the rows of measurements with their limits.
struct Source {
    std::string table, value, usable, state, low, high;
    // The measurement's rows: the name's converter for a fit (only the external loop fits
    // converters), else the name $n and the test $n+1 (both parameters in either case, so that
    // the numbering is the same).
    std::string filter;
    int filterParameter = 0;

    // SELECT columns FROM the source WHERE its filter AND condition (the measurement named by
    // the parameters from `n` on).
    std::string select(const std::string& columns, int n, const std::string& condition) const {
        std::string name = "$" + std::to_string(n), test = "$" + std::to_string(n + 1);
        std::string where = filter;
        for (auto [from, to] :
             {std::pair<const char*, const std::string&>{"@name", name}, {"@test", test}})
            for (auto at = where.find(from); at != std::string::npos; at = where.find(from))
                where.replace(at, std::strlen(from), to);
        return "SELECT " + columns + " FROM " + table + " f WHERE " + where +
               (condition.empty() ? "" : " AND " + condition);
    }
};
Source sourceOf(const std::string& name, std::string& unit) {
    Source s;
    if (auto fit = fitColumn(name)) {
        unit = fit->unit;
        s.table = "converter_fits";
        s.value = std::string("f.") + fit->column;
        s.usable = "(f.state = 'working' AND " + s.value + " IS NOT NULL)";
        s.state = "f.state";
        s.low = s.high = "NULL::double precision";
        // The converter is the name's own digit.
        s.filter = "f.converter = " + std::to_string(fit->converter) +
                   " AND @name::text IS NOT NULL AND @test::integer IS NOT NULL";
    } else {
        s.table = "measurements";
        s.value = "f.value";
        s.usable = "true";
        s.state = "'working'";
        s.low = "f.low";
        s.high = "f.high";
        s.filter = "f.name = @name AND f.test_index = @test::integer";
    }
    return s;
}

std::optional<SpcChart> chartOf(Connection& db, const ReportOptions& o, int testIndex,
                                const std::string& name, std::string& error) {
    SpcChart c;
    c.testIndex = testIndex;
    if (testIndex >= 0 && testIndex < kCatalogueSize) c.testName = TestCatalogue[testIndex].name;
    c.name = name;
    Source src = sourceOf(name, c.unit);
    const std::string keys = "f.run_start, f.run_id, f.line";
    auto measurement = [&](Params p) {
        return std::move(p.text(name).number(static_cast<long long>(testIndex)));
    };

    // The baseline: the given period's values, or the first 25 ever stored.
    std::optional<Result> base;
    if (!o.baselineSince.empty() || !o.baselineUntil.empty()) {
        base = db.exec(src.select(src.value, 4, src.usable + " AND " + inPeriod("f.run_start")) +
                           " ORDER BY " + keys + " LIMIT 100000",
                       measurement(period(o.baselineSince, o.baselineUntil, o.timeZone)), error);
        c.baseline = (o.baselineSince.empty() ? std::string("…") : o.baselineSince) + " – " +
                     (o.baselineUntil.empty() ? std::string("…") : o.baselineUntil) + " の値";
    } else {
        // The first 25 hours with values hold the first 25 values: bounded by their end, the
        // query is planned over the months they lie in, not over every month.
        auto end = db.exec(
            "SELECT coalesce(max(hour) + interval '1 hour', 'infinity') FROM (SELECT hour FROM "
            "measurement_hours WHERE name = $1 AND test_index = $2::integer AND n > 0 ORDER BY "
            "hour LIMIT 25) h",
            measurement(Params()), error);
        if (!end) return std::nullopt;
        base = db.exec(src.select(src.value, 1, src.usable + " AND f.run_start < $3::timestamptz") +
                           " ORDER BY " + keys + " LIMIT 25",
                       measurement(Params()).text(end->value(0, 0)), error);
        c.baseline = "最初の25点";
    }
    if (!base) return std::nullopt;
    std::vector<double> baseline;
    for (int i = 0; i < base->rows(); ++i) baseline.push_back(toDouble(base->value(i, 0)));
    c.limits = controlLimits(baseline);
    if (c.limits) c.baseline += " (" + std::to_string(c.limits->baselineCount) + "点)";

    // The period's moments from the hourly summaries.
    auto moments = db.exec(
        "SELECT coalesce(sum(n), 0), coalesce(sum(sum), 0), coalesce(sum(sum_sq), 0), "
        "coalesce(sum(unusable), 0) FROM measurement_hours WHERE name = $4 AND test_index = "
        "$5::integer AND " +
            inPeriod("hour"),
        measurement(period(o.since, o.until, o.timeZone)), error);
    if (!moments) return std::nullopt;
    c.n = toLong(moments->value(0, 0));
    double sum = toDouble(moments->value(0, 1)), sumSq = toDouble(moments->value(0, 2));
    c.unusable = toLong(moments->value(0, 3));
    c.pointsInPeriod = c.n + c.unusable;
    if (c.n > 0) c.mean = sum / c.n;
    if (c.n > 1) c.overallSigma = std::sqrt(std::max(0.0, (sumSq - sum * sum / c.n) / (c.n - 1)));

    // The latest points of the period, every pass of every run, in the order run start and
    // line: a run of several passes gives a point per pass.
    // The latest pointsPerChart hours with values of the period hold the latest points: the
    // earliest of them bounds both tables to the months the points lie in.
    auto pointParams = [&] {
        return measurement(
            period(o.since, o.until, o.timeZone).number(static_cast<long long>(o.pointsPerChart)));
    };
    auto from = db.exec(
        "SELECT coalesce(min(hour), '-infinity') FROM (SELECT hour FROM "
        "measurement_hours WHERE name = $5 AND test_index = $6::integer AND n + "
        "unusable > 0 AND " +
            inPeriod("hour") + " ORDER BY hour DESC LIMIT $4) h",
        pointParams(), error);
    if (!from) return std::nullopt;
    auto points = db.exec(
        "SELECT r.serial, r.station, to_char(f.run_start AT TIME ZONE $3, 'YYYY-MM-DD HH24:MI'), "
        "extract(epoch FROM f.run_start), f.state, f.value, f.run_start, f.run_id, f.line, "
        "f.low, f.high, f.usable FROM (" +
            src.select(keys + ", " + src.state + " AS state, " + src.value + " AS value, " +
                           src.low + " AS low, " + src.high + " AS high, " + src.usable +
                           " AS usable",
                       5, inPeriod("f.run_start") + " AND f.run_start >= $7::timestamptz") +
            " ORDER BY f.run_start DESC, f.run_id DESC, f.line DESC LIMIT $4) f "
            "JOIN runs r ON r.run_id = f.run_id AND r.start_time = f.run_start AND " +
            inPeriod("r.start_time") +
            " AND r.start_time >= $7::timestamptz ORDER BY f.run_start, f.run_id, f.line",
        pointParams().text(from->value(0, 0)), error);
    if (!points) return std::nullopt;

    // The run rules look back up to 15 points: the values just before the first point drawn
    // (the period's start, or the latest points' first) count for the rules and the first
    // moving range, but are neither drawn nor flagged.
    std::vector<double> values;
    if (points->rows() > 0) {
        // The 14 hours with values before the first point's hold at least 14 values: the
        // earliest of them bounds the query to the months it needs.
        auto from = db.exec(
            "SELECT coalesce(min(hour), zorvane_hour($3::timestamptz)) FROM (SELECT hour FROM "
            "measurement_hours WHERE name = $1 AND test_index = $2::integer AND n > 0 AND hour < "
            "zorvane_hour($3::timestamptz) ORDER BY hour DESC LIMIT 14) h",
            measurement(Params()).text(points->value(0, 6)), error);
        if (!from) return std::nullopt;
        auto before =
            db.exec(src.select(src.value, 4,
                               src.usable + " AND (" + keys +
                                   ") < ($1::timestamptz, $2::uuid, $3::integer) AND f.run_start "
                                   ">= $6::timestamptz") +
                        " ORDER BY f.run_start DESC, f.run_id DESC, f.line DESC LIMIT 14",
                    measurement(Params()
                                    .text(points->value(0, 6))
                                    .text(points->value(0, 7))
                                    .text(points->value(0, 8)))
                        .text(from->value(0, 0)),
                    error);
        if (!before) return std::nullopt;
        for (int i = before->rows() - 1; i >= 0; --i)
            values.push_back(toDouble(before->value(i, 0)));
    }
    const std::size_t context = values.size();
    std::vector<std::size_t> usableAt;
    for (int i = 0; i < points->rows(); ++i) {
        SpcPoint p;
        p.serial = points->value(i, 0);
        p.station = points->value(i, 1);
        p.time = points->value(i, 2);
        p.epochSeconds = toDouble(points->value(i, 3));
        p.state = points->value(i, 4);
        p.usable = points->value(i, 11) == "t";
        // The measurement's own limits: those of its latest value.
        if (!points->isNull(i, 9)) c.lowLimit = toDouble(points->value(i, 9));
        if (!points->isNull(i, 10)) c.highLimit = toDouble(points->value(i, 10));
        if (p.usable) {
            p.value = toDouble(points->value(i, 5));
            if (!values.empty()) p.movingRange = std::fabs(p.value - values.back());
            values.push_back(p.value);
            usableAt.push_back(c.points.size());
        }
        c.points.push_back(std::move(p));
    }
    if (c.limits) {
        auto flags = flagRules(values, *c.limits, o.rules);
        for (std::size_t k = 0; k < usableAt.size(); ++k)
            c.points[usableAt[k]].rules = flags[context + k];
        c.capability = capability(c.mean, c.limits->sigma, c.overallSigma, c.lowLimit, c.highLimit);
    }
    return c;
}

}  // namespace

std::optional<SpcChart> querySpcChart(Connection& db, const ReportOptions& o, int testIndex,
                                      const std::string& name, std::string& error) {
    return chartOf(db, o, testIndex, name, error);
}

bool knownTimeZone(Connection& db, const std::string& zone, std::string& error) {
    auto r = db.exec("SELECT count(*) FROM pg_timezone_names WHERE name = $1", Params().text(zone),
                     error);
    return r && r->value(0, 0) != "0";
}

std::optional<std::vector<SpcChart>> querySpc(Connection& db, const ReportOptions& o,
                                              std::string& error) {
    // Each test's measurements with values in the period, in the catalogue's order; named
    // ones in every test that has them.
    std::string names = "{";
    for (const auto& name : o.measurements) {
        names += names.size() > 1 ? ",\"" : "\"";
        for (char ch : name) {
            if (ch == '"' || ch == '\\') names += '\\';
            names += ch;
        }
        names += '"';
    }
    names += "}";
    // The keys one by one through the primary key (a few dozen, however many hours), then
    // each one's hours of the period through it too.
    auto r = db.exec(
        "WITH RECURSIVE k AS ((SELECT name, test_index FROM measurement_hours ORDER BY name, "
        "test_index LIMIT 1) UNION ALL SELECT n.* FROM k CROSS JOIN LATERAL (SELECT m.name, "
        "m.test_index FROM measurement_hours m WHERE (m.name, m.test_index) > (k.name, "
        "k.test_index) ORDER BY m.name, m.test_index LIMIT 1) n) "
        "SELECT test_index, name FROM k WHERE (cardinality($4::text[]) = 0 OR name = "
        "ANY($4::text[])) AND EXISTS (SELECT FROM measurement_hours h WHERE h.name = k.name AND "
        "h.test_index = k.test_index AND " +
            inPeriod("h.hour") + ") ORDER BY 1, 2",
        period(o.since, o.until, o.timeZone).text(names), error);
    if (!r) return std::nullopt;
    std::vector<SpcChart> charts;
    for (int i = 0; i < r->rows(); ++i) {
        auto c = chartOf(db, o, std::atoi(std::string(r->value(i, 0)).c_str()),
                         std::string(r->value(i, 1)), error);
        if (!c) return std::nullopt;
        charts.push_back(std::move(*c));
    }
    return charts;
}

std::optional<ReportData> queryReport(Connection& db, const ReportOptions& o, std::string& error) {
    ReportData d;
    d.options = o;
    auto p = [&] { return period(o.since, o.until, o.timeZone); };

    auto stations = db.exec(std::string("SELECT station, ") + kSums + " FROM yield_hours WHERE " +
                                inPeriod("hour") + " GROUP BY 1",
                            p(), error);
    if (!stations) return std::nullopt;
    Sums line{};
    for (int i = 0; i < stations->rows(); ++i) {
        Sums s = sumsAt(*stations, i, 1);
        StationYield y;
        y.station = stations->value(i, 0);
        y.runs = s.runs;
        y.retests = s.boardRuns - s.sf;
        y.firstPass = {s.sf, s.sfp};
        y.final = {s.sl, s.slp};
        d.stationYields.push_back(y);
        line.runs += s.runs;
        line.boardRuns += s.boardRuns;
        line.sf += s.sf;
        line.lf += s.lf;
        line.lfp += s.lfp;
        line.ll += s.ll;
        line.llp += s.llp;
    }
    d.runs = line.runs;
    d.retests = line.boardRuns - line.sf;
    d.lineFirstPass = {line.lf, line.lfp};
    d.lineFinal = {line.ll, line.llp};
    d.stations = static_cast<long>(d.stationYields.size());

    // The line order: as configured, or each station's usual place in the boards' paths (its
    // mean rank among a board's stations by first run), over the period's latest 5000 boards.
    std::map<std::string, double> place;
    if (o.lineOrder.empty()) {
        auto order = db.exec(
            "WITH b AS (SELECT serial FROM yield_line_boards WHERE " + inPeriod("first_start") +
                " ORDER BY first_start DESC LIMIT 5000) SELECT station, avg(rk) FROM (SELECT "
                "s.station, rank() OVER (PARTITION BY s.serial ORDER BY s.first_start) AS rk "
                "FROM b JOIN yield_station_boards s ON s.serial = b.serial) x GROUP BY 1",
            p(), error);
        if (!order) return std::nullopt;
        for (int i = 0; i < order->rows(); ++i)
            place[std::string(order->value(i, 0))] = toDouble(order->value(i, 1));
    } else {
        for (std::size_t i = 0; i < o.lineOrder.size(); ++i) place[o.lineOrder[i]] = double(i);
    }
    auto placeOf = [&](const std::string& s) {
        auto it = place.find(s);
        return it == place.end() ? 1e9 : it->second;
    };
    std::sort(d.stationYields.begin(), d.stationYields.end(), [&](const auto& a, const auto& b) {
        double pa = placeOf(a.station), pb = placeOf(b.station);
        return pa != pb ? pa < pb : a.station < b.station;
    });
    // The rolled throughput yield: the product of the stations' first-pass yields.
    if (!d.stationYields.empty()) {
        double rty = 1;
        bool all = true;
        for (const auto& s : d.stationYields) {
            if (auto r = s.firstPass.rate())
                rty *= *r;
            else
                all = false;
        }
        if (all) d.rolledYield = rty;
    }

    // The boards of the period: those whose last run on the line lies in it, the final
    // yield's boards, counted by the hours (the whole line's boards for an open period).
    d.boards = line.ll;

    // Per day, each station and the line; every day from the first to the last is listed.
    auto days = db.exec(
        std::string("SELECT to_char((hour AT TIME ZONE $3)::date, 'YYYY-MM-DD'), station, ") +
            kSums + " FROM yield_hours WHERE " + inPeriod("hour") + " GROUP BY 1, 2 ORDER BY 1, 2",
        p(), error);
    if (!days) return std::nullopt;
    std::map<std::string, DayYield> lineDays;
    for (int i = 0; i < days->rows(); ++i) {
        Sums s = sumsAt(*days, i, 2);
        DayYield y;
        y.day = days->value(i, 0);
        y.station = days->value(i, 1);
        y.runs = s.runs;
        y.retests = s.boardRuns - s.sf;
        y.firstPass = {s.sf, s.sfp};
        y.final = {s.sl, s.slp};
        d.days.push_back(y);
        DayYield& l = lineDays[y.day];
        l.day = y.day;
        l.runs += s.runs;
        l.retests += s.boardRuns - s.sf;
        l.firstPass.boards += s.lf;
        l.firstPass.passed += s.lfp;
        l.final.boards += s.ll;
        l.final.passed += s.llp;
    }
    for (auto& [day, y] : lineDays) d.days.push_back(y);
    if (!lineDays.empty()) {
        d.firstDay = lineDays.begin()->first;
        d.lastDay = lineDays.rbegin()->first;
    }

    for (auto [column, target] : {std::pair<const char*, std::vector<GroupYield>*>{"lot", &d.lots},
                                  {"work_order", &d.workOrders}}) {
        auto groups =
            db.exec(std::string("SELECT ") + column + ", " + kSums + " FROM yield_hours WHERE " +
                        column + " <> '' AND " + inPeriod("hour") + " GROUP BY 1 ORDER BY 1",
                    p(), error);
        if (!groups) return std::nullopt;
        for (int i = 0; i < groups->rows(); ++i) {
            Sums s = sumsAt(*groups, i, 1);
            target->push_back({std::string(groups->value(i, 0)),
                               s.runs,
                               s.boardRuns - s.sf,
                               {s.lf, s.lfp},
                               {s.ll, s.llp}});
        }
    }

    auto failing = db.exec("SELECT name, sum(failures) FROM failing_hours WHERE " +
                               inPeriod("hour") + " GROUP BY 1 ORDER BY 2 DESC, 1 LIMIT 25",
                           p(), error);
    if (!failing) return std::nullopt;
    for (int i = 0; i < failing->rows(); ++i)
        d.failing.push_back({std::string(failing->value(i, 0)), toLong(failing->value(i, 1))});

    auto hours = db.exec(
        "SELECT station, extract(hour FROM hour AT TIME ZONE $3)::int, sum(runs) FROM "
        "yield_hours WHERE " +
            inPeriod("hour") + " GROUP BY 1, 2 ORDER BY 1, 2",
        p(), error);
    if (!hours) return std::nullopt;
    for (int i = 0; i < hours->rows(); ++i)
        d.hours.push_back({std::string(hours->value(i, 0)),
                           std::atoi(std::string(hours->value(i, 1)).c_str()),
                           toLong(hours->value(i, 2))});

    if (o.withCharts) {
        auto charts = querySpc(db, o, error);
        if (!charts) return std::nullopt;
        d.charts = std::move(*charts);
    }
    return d;
}

}  // namespace fleet
