/*
 * Turns a ReportData into one HTML page held in a single string. The page function appends tables
 * and charts from top to bottom; each chart function opens its own svg element, maps values to
 * coordinates with a Frame and, for value axes, the rounded range from niceTicks, and closes the
 * element on each of its return paths. Yields, limits and rule hits arrive already worked out, so
 * the code here formats and places them. Nothing is kept between calls, and absent data becomes a
 * placeholder or a dash instead of an error.
 */
#include "fleet/fleet_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "record/record_export.h"

namespace fleet {
namespace {

// Serials, station names and test names pass through here on their way into the page. The result
// lands both in element text and inside double-quoted attributes.
std::string esc(const std::string& s) { return record::escapeMarkup(s); }

// The format must consume exactly one double, since nothing checks it against the argument. Output
// longer than 63 characters is cut by snprintf.
std::string fmt(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// Coordinates keep a tenth of an SVG unit, so 123.456 is written as 123.5. Measured values go
// through num instead, which keeps more of them.
std::string px(double v) { return fmt("%.1f", v); }
// Six significant digits without trailing zeros: 3.3000001 becomes 3.3, and 0.0000123 becomes
// 1.23e-05.
std::string num(double v) { return fmt("%.6g", v); }

// The rate is a fraction, so 0.94 is shown as 94.0%. When it has no value a dash appears, which
// keeps "no data" distinct from 0.0%.
std::string percent(const Yield& y) {
    auto r = y.rate();
    return r ? fmt("%.1f%%", *r * 100) : std::string("—");
}
std::string fraction(const Yield& y) {
    return std::to_string(y.passed) + "/" + std::to_string(y.boards);
}
// Yields two cells, so a heading above it needs colspan 2, and a row that spans a table with two
// such yields must count four columns for them.
std::string yieldCell(const Yield& y) {
    return "<td class=\"num\">" + percent(y) + "</td><td class=\"num\">" + fraction(y) + "</td>";
}

const char* const kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b",
                                "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#393b79"};
// The divisor must stay equal to the length of kColours. Index 10 takes the first colour again, so
// an eleventh station shares its colour with the first.
std::string colour(std::size_t i) { return kColours[i % 10]; }

// The outer size and margins of a chart; with the defaults the plot area is 640 by 240. The wide
// right margin holds the legend or the labels of the control limits, and charts change the fields
// before they call svgOpen, which writes the size out.
struct Frame {
    double width = 860, height = 300, left = 70, right = 150, top = 20, bottom = 40;
    double plotW() const { return width - left - right; }
    double plotH() const { return height - top - bottom; }
};

// Leaves the element open, so the caller has to append the closing tag. The id goes in unescaped
// and must be unique on the page; the label is escaped here.
std::string svgOpen(const std::string& id, const Frame& f, const std::string& label) {
    return "<svg id=\"" + id + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(f.width) +
           "\" height=\"" + px(f.height) + "\" viewBox=\"0 0 " + px(f.width) + " " + px(f.height) +
           "\" role=\"img\" aria-label=\"" + esc(label) + "\">\n";
}

// Escapes s but inserts extra as it stands. Extra therefore has to begin with a space and hold
// attributes that are already fit for markup.
std::string text(double x, double y, const std::string& s, const char* anchor = "start",
                 const std::string& extra = "") {
    return "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\" text-anchor=\"" + anchor + "\"" + extra +
           ">" + esc(s) + "</text>\n";
}

// Ticks at round values (1, 2 or 5 times a power of ten) covering lo..hi; integer steps
// only where the values are counts.
struct Ticks {
    // The ends are multiples of step at or beyond the data's extremes, not the extremes
    // themselves. Charts scale by these ends so that points and grid lines agree.
    double lo = 0, hi = 1, step = 1;
    int decimals = 0;
    std::vector<double> values;
};
// Wanted is a target for the number of intervals, not a promise. For 0 to 7 with 5 wanted, raw is
// 1.4 and power is 1, so the step becomes 2 and the axis runs 0, 2, 4, 6, 8.
Ticks niceTicks(double lo, double hi, int wanted, bool integers) {
    // A range without extent would put a zero into the logarithm below, so it is widened first:
    // 100 to 100 becomes 95 to 105, and 0 to 0 becomes -1 to 1.
    if (!(hi > lo)) {
        double pad = lo == 0 ? 1 : std::fabs(lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    double raw = (hi - lo) / std::max(1, wanted);
    double power = std::pow(10, std::floor(std::log10(raw)));
    double step = power;
    // Raw lies between one and ten times power, so the first multiple that reaches it is the
    // smallest round step that does. The final 10 catches cases such as raw 7, where 5 is too
    // small.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    // Counts have no values between whole numbers: a highest count of 1 with 5 wanted gives a step
    // of 0.2, which is raised to 1.
    if (integers) step = std::max(1.0, std::round(step));
    Ticks t;
    t.step = step;
    t.lo = std::floor(lo / step) * step;
    t.hi = std::ceil(hi / step) * step;
    // Just enough decimals to tell neighbouring ticks apart: a step of 0.05 gives 1.3, rounded up
    // to 2. The small subtraction keeps a step of 0.1 at one decimal when the logarithm comes out
    // a hair above 1.
    t.decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    // Repeated addition gathers rounding error, so the bound has a small margin that keeps the
    // last tick. Rounding to a multiple of step then removes the drift from the stored value.
    for (double v = t.lo; v <= t.hi + step * 1e-6; v += step)
        t.values.push_back(std::round(v / step) * step);
    return t;
}
// Builds the format first, for example "%.2f" for two decimals, and then applies it. The doubled
// percent sign is what leaves a single one in the built format.
std::string tickLabel(const Ticks& t, double v) {
    char f[16];
    std::snprintf(f, sizeof f, "%%.%df", t.decimals);
    return fmt(f, v);
}

// The vertical axis with its grid; each label carries the value it stands at.
std::string yAxis(const Frame& f, const Ticks& t, const std::string& suffix = "") {
    std::string s = "<g class=\"axis\">";
    s += "<line x1=\"" + px(f.left) + "\" y1=\"" + px(f.top) + "\" x2=\"" + px(f.left) +
         "\" y2=\"" + px(f.top + f.plotH()) + "\"/>";
    s += "<line x1=\"" + px(f.left) + "\" y1=\"" + px(f.top + f.plotH()) + "\" x2=\"" +
         px(f.left + f.plotW()) + "\" y2=\"" + px(f.top + f.plotH()) + "\"/>";
    for (double v : t.values) {
        // SVG coordinates grow downwards, hence the 1 minus: t.lo lands on the bottom line and
        // t.hi at the top. The chart functions repeat this formula for their points, so a change
        // here has to be made there too.
        double y = f.top + f.plotH() * (1 - (v - t.lo) / (t.hi - t.lo));
        s += "<line class=\"grid\" x1=\"" + px(f.left) + "\" y1=\"" + px(y) + "\" x2=\"" +
             px(f.left + f.plotW()) + "\" y2=\"" + px(y) + "\"/>";
        // The 4 moves the text baseline down so that the label looks centred on its grid line. The
        // data attributes record the value and the height at which it was drawn.
        s += text(f.left - 6, y + 4, tickLabel(t, v) + suffix, "end",
                  " class=\"tick-y\" data-value=\"" + num(v) + "\" data-at=\"" + px(y) + "\"");
    }
    return s + "</g>\n";
}

// The two lists run in parallel, so colours needs an entry for each name drawn. Rows are 14 units
// apart and stop after 14 entries; later series are still plotted but go unnamed here.
std::string legend(const Frame& f, const std::vector<std::string>& names,
                   const std::vector<std::string>& colours) {
    std::string s;
    for (std::size_t i = 0; i < names.size() && i < 14; ++i) {
        double y = f.top + 14 * i;
        s += "<rect x=\"" + px(f.width - f.right + 12) + "\" y=\"" + px(y) +
             "\" width=\"10\" height=\"10\" fill=\"" + colours[i] + "\"/>";
        s += text(f.width - f.right + 26, y + 9, names[i]);
    }
    return s;
}

// Adds only the message. The caller still has to close the svg element.
std::string empty(const Frame& f) {
    return text(f.width / 2, f.height / 2, "データなし", "middle", " class=\"empty\"");
}

// Calendar days as numbers, so that days without runs keep their place on an axis.
long dayNumber(const std::string& day) {
    int y = 0, m = 0, d = 0;
    // Text that does not parse as three numbers becomes day 0, with no error for the caller to
    // see.
    if (std::sscanf(day.c_str(), "%d-%d-%d", &y, &m, &d) != 3) return 0;
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end. Day 0 is thus 1 March of year 0; 2024-02-29 gives 739250 and
    // 2024-03-01 gives 739251.
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    // The term with 153 gives the days before a month counted from March: 0 for March, 31 for
    // April, 61 for May.
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}
// The inverse of dayNumber, with the same origin, so the two must change together. For 739251 the
// era is 5 and the day within it 8766, which leads to year 24 of the era and day 0 of that year:
// 2024-03-01.
std::string dayText(long n) {
    long z = n, era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    // Takes out the leap days already passed so that a plain division by 365 finds the year: 8766
    // less 6 is 8760, which is exactly 24 years.
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are still counted from March here; 10 and 11 turn back into January and February, and
    // the year is raised by one for them when printed.
    long mp = (5 * doy + 2) / 153, d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%04ld-%02ld-%02ld", y + (m <= 2), m, d);
    return buffer;
}

// First-pass yield per day: the line and each station, one line each, broken where a day
// has no first runs.
std::string dailyYieldChart(const ReportData& d) {
    Frame f;
    std::string s = svgOpen("yield-chart", f, "日別の初回合格率 (FPY)");
    Ticks t = niceTicks(0, 100, 5, true);
    s += yAxis(f, t, "%");
    if (d.firstDay.empty()) return s + empty(f) + "</svg>\n";
    long first = dayNumber(d.firstDay), last = dayNumber(d.lastDay);
    // At least 1, so that a period of a single day does not divide by zero. That one day is drawn
    // in the middle of the plot.
    long span = std::max(1L, last - first);
    auto xOf = [&](long day) {
        return first == last ? f.left + f.plotW() / 2
                             : f.left + f.plotW() * double(day - first) / span;
    };
    // Scaled by a fixed 100 and not by t, which works because niceTicks returns exactly 0 to 100
    // for this range.
    auto yOf = [&](double v) { return f.top + f.plotH() * (1 - v / 100); };
    // An empty station name marks the figures of the whole line. It comes first, so k == 0 selects
    // the line's dark, thicker stroke and its label.
    std::vector<std::string> series{""};
    for (const auto& st : d.stationYields) series.push_back(st.station);
    std::vector<std::string> names, colours;
    for (std::size_t k = 0; k < series.size(); ++k) {
        std::map<long, Yield> byDay;
        // Days with no first runs are left out, which both avoids a division by zero below and
        // creates the gap that breaks the path.
        for (const auto& y : d.days)
            if (y.station == series[k] && y.firstPass.boards > 0)
                byDay[dayNumber(y.day)] = y.firstPass;
        std::string c = k == 0 ? std::string("#222") : colour(k - 1);
        std::string path, dots;
        long previous = 0;
        bool open = false;
        for (const auto& [day, y] : byDay) {
            double v = 100.0 * y.passed / y.boards;
            // "L" joins a point to the one before only if that was the previous calendar day;
            // otherwise "M" starts a new piece. Points on days 1, 2 and 4 give one segment and a
            // lone dot.
            path += (open && day == previous + 1 ? " L" : " M") + px(xOf(day)) + " " + px(yOf(v));
            open = true;
            previous = day;
            dots += "<circle class=\"yield-point\" cx=\"" + px(xOf(day)) + "\" cy=\"" + px(yOf(v)) +
                    "\" r=\"3\" fill=\"" + c + "\" data-value=\"" + num(v) + "\"><title>" +
                    esc(k == 0 ? "ライン" : series[k]) + " " + dayText(day) + ": " + fraction(y) +
                    "</title></circle>";
        }
        // A station without points gets no legend entry. Its colour is still used up, because
        // colours follow the position in stationYields and not the number of series drawn.
        if (path.empty()) continue;
        s += "<path fill=\"none\" stroke=\"" + c + "\" stroke-width=\"" + (k == 0 ? "2" : "1.2") +
             "\" d=\"" + path + "\"/>" + dots + "\n";
        names.push_back(k == 0 ? "ライン" : series[k]);
        colours.push_back(c);
    }
    // Keeps date labels from crowding: 30 days give a step of 3 and ten labels, while up to 15
    // days are labelled one by one.
    long step = std::max(1L, (span + 1) / 8);
    for (long day = first; day <= last; day += step)
        s += text(xOf(day), f.top + f.plotH() + 16, dayText(day).substr(5), "middle",
                  " class=\"tick-x\" data-day=\"" + dayText(day) + "\"");
    return s + legend(f, names, colours) + "</svg>\n";
}

// Bars are drawn in the order of d.failing; nothing is sorted here, so the falling shape of the
// chart depends on the order of the input.
std::string paretoChart(const ReportData& d) {
    Frame f;
    // The names below the bars are turned by 40 degrees and need the deeper margin. The height
    // grows with it, so the plot area stays 240 high.
    f.bottom = 130;
    f.height = 390;
    std::string s = svgOpen("pareto-chart", f, "不良テストのパレート図");
    // Starting top at 1 gives the axis a usable range even when there are no failing tests.
    long total = 0, top = 1;
    for (const auto& t : d.failing) {
        total += t.count;
        top = std::max(top, t.count);
    }
    Ticks t = niceTicks(0, static_cast<double>(top), 5, true);
    s += yAxis(f, t);
    if (d.failing.empty()) return s + empty(f) + "</svg>\n";
    auto yOf = [&](double v) { return f.top + f.plotH() * (1 - (v - t.lo) / (t.hi - t.lo)); };
    double slot = f.plotW() / d.failing.size();
    std::string cumulative;
    long running = 0;
    for (std::size_t i = 0; i < d.failing.size(); ++i) {
        const auto& ft = d.failing[i];
        // A bar fills the middle 80% of its slot. Adding another 0.4 of a slot to x gives the
        // centre, where the cumulative point and the name are placed.
        double x = f.left + slot * i + slot * 0.1;
        s += "<rect class=\"pareto-bar\" x=\"" + px(x) + "\" y=\"" + px(yOf(ft.count)) +
             "\" width=\"" + px(slot * 0.8) + "\" height=\"" + px(yOf(0) - yOf(ft.count)) +
             "\" fill=\"" + colour(0) + "\" data-value=\"" + std::to_string(ft.count) +
             "\"><title>" + esc(ft.name) + ": " + std::to_string(ft.count) + "</title></rect>";
        running += ft.count;
        // The cumulative line has its own scale, the full plot height being 100%, and does not
        // follow the count axis. Counts of 5, 3 and 2 put its points at 50%, 80% and 100%.
        cumulative +=
            px(x + slot * 0.4) + "," + px(f.top + f.plotH() * (1 - double(running) / total)) + " ";
        double lx = x + slot * 0.4, ly = f.top + f.plotH() + 10;
        s += "<text x=\"" + px(lx) + "\" y=\"" + px(ly) + "\" transform=\"rotate(40 " + px(lx) +
             " " + px(ly) + ")\">" + esc(ft.name) + "</text>\n";
    }
    s += "<polyline class=\"pareto-cumulative\" fill=\"none\" stroke=\"#d62728\" points=\"" +
         cumulative + "\"/>";
    s += text(f.left + f.plotW() + 8, f.top + 10, "累積 100%", "start", " fill=\"#d62728\"");
    return s + "</svg>\n";
}

// The individuals chart of one measurement: its points in order, a line per board where a
// board has several, the centre and control limits, flagged points in red with their rule,
// and unusable values (dead or unfit converters) as crosses along the bottom.
// The test, then the measurement: `duration` is every test's, each its own chart.
std::string chartTitle(const SpcChart& c) {
    std::string test = c.testName.empty() ? "試験 " + std::to_string(c.testIndex) : c.testName;
    return test + " — " + c.name;
}

std::string individualsChart(const SpcChart& c, RuleSet rules, const std::string& id) {
    Frame f;
    f.height = 280;
    std::string s = svgOpen(id, f, chartTitle(c) + " の個別値管理図");
    // Deliberately inverted bounds: if neither a usable point nor a limit narrows them, lo stays
    // above hi, and the test below draws an empty chart.
    double lo = 1e300, hi = -1e300;
    for (const auto& p : c.points)
        if (p.usable) {
            lo = std::min(lo, p.value);
            hi = std::max(hi, p.value);
        }
    // The limits widen the range so that their lines stay inside the plot even when all points lie
    // well within them.
    if (c.limits) {
        lo = std::min(lo, c.limits->lower());
        hi = std::max(hi, c.limits->upper());
    }
    if (lo > hi) {
        s += yAxis(f, niceTicks(0, 1, 4, false));
        return s + empty(f) + "</svg>\n";
    }
    Ticks t = niceTicks(lo, hi, 5, false);
    s += yAxis(f, t, c.unit.empty() ? "" : " " + c.unit);
    auto yOf = [&](double v) { return f.top + f.plotH() * (1 - (v - t.lo) / (t.hi - t.lo)); };
    std::size_t n = c.points.size();
    // Spacing follows the position in the list and not the time, so a long pause between runs
    // takes no extra room. Unusable points keep their place too. A single point is centred.
    auto xOf = [&](std::size_t i) {
        return n <= 1 ? f.left + f.plotW() / 2 : f.left + f.plotW() * double(i) / (n - 1);
    };
    if (c.limits) {
        for (auto [v, cls, label] :
             {std::tuple<double, const char*, const char*>{c.limits->centre, "centre-line", "CL"},
              {c.limits->upper(), "control-limit", "UCL"},
              {c.limits->lower(), "control-limit", "LCL"}}) {
            s += "<line class=\"" + std::string(cls) + "\" x1=\"" + px(f.left) + "\" y1=\"" +
                 px(yOf(v)) + "\" x2=\"" + px(f.left + f.plotW()) + "\" y2=\"" + px(yOf(v)) +
                 "\" data-value=\"" + num(v) + "\"/>";
            s += text(f.left + f.plotW() + 4, yOf(v) + 4, std::string(label) + " " + num(v));
        }
    }
    // A line through each board's own points.
    std::map<std::string, std::vector<std::size_t>> byBoard;
    // Points without a serial cannot be tied to a board, so they are drawn but never joined.
    for (std::size_t i = 0; i < n; ++i)
        if (c.points[i].usable && !c.points[i].serial.empty())
            byBoard[c.points[i].serial].push_back(i);
    // Drawn before the circles, because later SVG elements cover earlier ones and the points
    // should stay visible on top of the lines.
    for (const auto& [serial, at] : byBoard) {
        if (at.size() < 2) continue;
        std::string points;
        for (std::size_t i : at) points += px(xOf(i)) + "," + px(yOf(c.points[i].value)) + " ";
        s += "<polyline class=\"board-line\" fill=\"none\" stroke=\"#9ab\" points=\"" + points +
             "\"><title>" + esc(serial) + "</title></polyline>";
    }
    s += "\n";
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = c.points[i];
        if (!p.usable) {
            // With no value to scale, the cross sits at a fixed height just above the bottom line,
            // at the point's own place in the order.
            double x = xOf(i), y = f.top + f.plotH() - 6;
            s += "<path class=\"unusable-point\" d=\"M" + px(x - 4) + " " + px(y - 4) + " L" +
                 px(x + 4) + " " + px(y + 4) + " M" + px(x - 4) + " " + px(y + 4) + " L" +
                 px(x + 4) + " " + px(y - 4) + "\" stroke=\"#555\"><title>" + esc(p.serial) + " " +
                 esc(p.time) + ": " + esc(p.state) + "(値なし)</title></path>";
            continue;
        }
        std::string why;
        // Each rule begins with the separator because the text follows directly after the value in
        // the tooltip.
        for (int r : p.rules) why += " / " + ruleText(rules, r);
        bool flagged = !p.rules.empty();
        s += "<circle class=\"spc-point" + std::string(flagged ? " flagged" : "") + "\" cx=\"" +
             px(xOf(i)) + "\" cy=\"" + px(yOf(p.value)) + "\" r=\"" + (flagged ? "3.5" : "2.2") +
             "\" fill=\"" + (flagged ? "#d62728" : "#1f77b4") + "\" data-value=\"" + num(p.value) +
             "\"><title>" + esc(p.serial) + " " + esc(p.station) + " " + esc(p.time) + ": " +
             num(p.value) + why + "</title></circle>";
    }
    s += "\n";
    // About six date labels: 60 points give a step of 10 and labels at 0, 10 and so on up to 50.
    // Fewer than 12 points are each labelled.
    std::size_t step = std::max<std::size_t>(1, n / 6);
    for (std::size_t i = 0; i < n; i += step)
        s += text(xOf(i), f.top + f.plotH() + 16, c.points[i].time.substr(0, 10), "middle",
                  " class=\"tick-x\"");
    return s + "</svg>\n";
}

// Uses the same width and the same spacing by index as individualsChart, so a moving range stands
// directly below the point it belongs to. Points that have no moving range leave their place free.
std::string movingRangeChart(const SpcChart& c, const std::string& id) {
    Frame f;
    f.height = 170;
    std::string s = svgOpen(id, f, chartTitle(c) + " の移動範囲管理図");
    double hi = c.limits ? c.limits->mrUpper() : 0;
    std::size_t n = c.points.size();
    for (const auto& p : c.points)
        if (p.movingRange) hi = std::max(hi, *p.movingRange);
    // If there are no limits and the ranges are all zero or absent, the axis falls back to 0 to 1.
    Ticks t = niceTicks(0, hi > 0 ? hi : 1, 3, false);
    s += yAxis(f, t);
    auto yOf = [&](double v) { return f.top + f.plotH() * (1 - (v - t.lo) / (t.hi - t.lo)); };
    auto xOf = [&](std::size_t i) {
        return n <= 1 ? f.left + f.plotW() / 2 : f.left + f.plotW() * double(i) / (n - 1);
    };
    if (c.limits) {
        for (auto [v, label] : {std::pair<double, const char*>{c.limits->mrBar, "MR̄"},
                                {c.limits->mrUpper(), "UCL"}}) {
            s += "<line class=\"control-limit\" x1=\"" + px(f.left) + "\" y1=\"" + px(yOf(v)) +
                 "\" x2=\"" + px(f.left + f.plotW()) + "\" y2=\"" + px(yOf(v)) + "\"/>";
            s += text(f.left + f.plotW() + 4, yOf(v) + 4, std::string(label) + " " + num(v));
        }
    }
    std::string points;
    for (std::size_t i = 0; i < n; ++i)
        if (c.points[i].movingRange) {
            double v = *c.points[i].movingRange;
            points += px(xOf(i)) + "," + px(yOf(v)) + " ";
            s += "<circle class=\"mr-point\" cx=\"" + px(xOf(i)) + "\" cy=\"" + px(yOf(v)) +
                 "\" r=\"1.8\" fill=\"#1f77b4\" data-value=\"" + num(v) + "\"/>";
        }
    // Reached with the axis, and perhaps the limit lines, already drawn; the message is then
    // placed over them.
    if (points.empty()) return s + empty(f) + "</svg>\n";
    s += "<polyline fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"0.8\" points=\"" + points +
         "\"/>\n";
    return s + "</svg>\n";
}

std::string capabilityCell(const std::optional<double>& v) {
    if (!v) return "<td class=\"num\">—</td>";
    std::string reading = capabilityReading(*v);
    // The comparison depends on the exact wording returned by capabilityReading. Any text other
    // than these two is styled as bad, so a changed wording there has to be repeated here.
    const char* cls = reading == "良好" ? "good" : reading == "要注意" ? "warn" : "bad";
    return "<td class=\"num " + std::string(cls) + "\">" + fmt("%.2f", *v) + " (" + reading +
           ")</td>";
}

// The index makes the section's id unique, and the two charts derive theirs from it: section spc-0
// holds spc-0-i and spc-0-mr.
std::string spcSection(const SpcChart& c, RuleSet rules, std::size_t index) {
    std::string id = "spc-" + std::to_string(index);
    std::string s = "<section class=\"spc\" id=\"" + id + "\" data-test=\"" +
                    std::to_string(c.testIndex) + "\" data-name=\"" + esc(c.name) + "\">\n<h3>" +
                    esc(chartTitle(c)) + (c.unit.empty() ? "" : " [" + esc(c.unit) + "]") +
                    "</h3>\n";
    s += "<table class=\"figures\"><tr><th>期間の値</th><td class=\"num\" data-figure=\"n\">" +
         std::to_string(c.n) +
         "</td><th>値なし(不動作・不適合)</th><td class=\"num\" "
         "data-figure=\"unusable\">" +
         std::to_string(c.unusable) + "</td></tr>";
    s += "<tr><th>平均</th><td class=\"num\" data-figure=\"mean\">" + num(c.mean) +
         "</td><th>σ (全体)</th><td class=\"num\" data-figure=\"overall-sigma\">" +
         num(c.overallSigma) + "</td></tr>";
    // Without control limits these rows are left out, and the row after them states the reason in
    // place of the baseline.
    if (c.limits) {
        s += "<tr><th>CL</th><td class=\"num\" data-figure=\"centre\">" + num(c.limits->centre) +
             "</td><th>σ̂ = MR̄/1.128</th><td class=\"num\" data-figure=\"sigma\">" +
             num(c.limits->sigma) + "</td></tr>";
        s += "<tr><th>UCL</th><td class=\"num\" data-figure=\"ucl\">" + num(c.limits->upper()) +
             "</td><th>LCL</th><td class=\"num\" data-figure=\"lcl\">" + num(c.limits->lower()) +
             "</td></tr>";
    }
    s += "<tr><th>管理限界の基準</th><td colspan=\"3\">" +
         esc(c.limits ? c.baseline : "基準期間の値が2点未満のため管理限界なし") + "</td></tr>";
    // Both specification limits must be present to be shown. With only one of them the row reads
    // as having none.
    s += "<tr><th>規格</th><td colspan=\"3\">" +
         (c.lowLimit && c.highLimit ? num(*c.lowLimit) + " – " + num(*c.highLimit)
                                    : std::string("上下限なし (Cp・Cpk は求めない)")) +
         "</td></tr>";
    s += "<tr><th>Cp</th>" + capabilityCell(c.capability.cp) + "<th>Cpk</th>" +
         capabilityCell(c.capability.cpk) + "</tr><tr><th>Pp</th>" +
         capabilityCell(c.capability.pp) + "<th>Ppk</th>" + capabilityCell(c.capability.ppk) +
         "</tr></table>\n";
    // The figures in the table and the plotted points can cover different amounts of data, so a
    // note tells the reader when only part of the period's points is drawn.
    if (c.pointsInPeriod > static_cast<long>(c.points.size()))
        s += "<p>期間の " + std::to_string(c.pointsInPeriod) + " 点のうち最新の " +
             std::to_string(c.points.size()) + " 点を描いています。</p>\n";
    s += individualsChart(c, rules, id + "-i") + movingRangeChart(c, id + "-mr");
    std::string flagged;
    for (const auto& p : c.points) {
        if (p.rules.empty()) continue;
        std::string why;
        for (int r : p.rules) why += (why.empty() ? "" : " / ") + ruleText(rules, r);
        flagged += "<tr class=\"flagged-point\"><td>" + esc(p.time) + "</td><td>" + esc(p.serial) +
                   "</td><td>" + esc(p.station) + "</td><td class=\"num\">" + num(p.value) +
                   "</td><td>" + esc(why) + "</td></tr>";
    }
    // The sentence that no point broke a rule appears only when limits exist. Without them the
    // section says nothing about rules.
    if (!flagged.empty())
        s += "<table class=\"flags\"><tr><th>時刻</th><th>基板ID</th><th>ステーション</th>"
             "<th>値</th><th>ルール</th></tr>" +
             flagged + "</table>\n";
    else if (c.limits)
        s += "<p>ルールに該当する点はありません。</p>\n";
    return s + "</section>\n";
}

// One row per station and one column per hour. The rows are in the order of the set, that is by
// name, not in line order as in the yield table.
std::string hourChart(const ReportData& d) {
    std::set<std::string> stationSet;
    long top = 1;
    for (const auto& c : d.hours) {
        stationSet.insert(c.station);
        top = std::max(top, c.runs);
    }
    std::vector<std::string> stations(stationSet.begin(), stationSet.end());
    Frame f;
    f.left = 140;
    f.right = 20;
    double cell = 28;
    // At least one row of height is kept so that the message for missing data has room. Three
    // stations give 20 + 40 + 84 = 144.
    f.height = f.top + f.bottom + cell * std::max<std::size_t>(1, stations.size());
    f.width = f.left + f.right + cell * 24;
    std::string s = svgOpen("hour-chart", f, "ステーション別・時間帯別の実行数");
    if (stations.empty()) return s + empty(f) + "</svg>\n";
    for (std::size_t r = 0; r < stations.size(); ++r)
        s += text(f.left - 6, f.top + cell * r + cell * 0.65, stations[r], "end");
    for (int h = 0; h < 24; ++h)
        s += text(f.left + cell * h + cell / 2, f.top + cell * stations.size() + 16,
                  std::to_string(h), "middle");
    for (const auto& c : d.hours) {
        // The binary search needs the vector sorted, which copying from a set ensures. Each
        // station in d.hours was put into that set, so the search finds it.
        std::size_t r =
            std::lower_bound(stations.begin(), stations.end(), c.station) - stations.begin();
        // Shading is relative to the busiest cell of this chart. The opacity starts at 0.1, so a
        // cell with 1 run against a top of 100 is still faintly visible at 0.11.
        double level = double(c.runs) / top;
        s += "<rect class=\"hour-cell\" x=\"" + px(f.left + cell * c.hour) + "\" y=\"" +
             px(f.top + cell * r) + "\" width=\"" + px(cell - 2) + "\" height=\"" + px(cell - 2) +
             "\" fill=\"#1f77b4\" fill-opacity=\"" + fmt("%.2f", 0.1 + 0.9 * level) + "\"><title>" +
             esc(c.station) + " " + std::to_string(c.hour) + "時: " + std::to_string(c.runs) +
             "</title></rect>";
        // Above 0.55 the cell is dark enough that the count switches to the white text class
        // defined in kStyle.
        s += text(f.left + cell * c.hour + cell / 2 - 1, f.top + cell * r + cell * 0.62,
                  std::to_string(c.runs), "middle",
                  level > 0.55 ? " class=\"cell-count light\"" : " class=\"cell-count\"");
    }
    return s + "\n</svg>\n";
}

// The id is inserted as it stands, while the heading and the group keys are escaped. Each row
// fills seven columns, three single cells and two yields of two cells, which is what the colspan
// of the empty row counts.
std::string groupTable(const std::string& id, const std::string& heading,
                       const std::vector<GroupYield>& groups) {
    std::string s = "<table class=\"yields\" id=\"" + id + "\"><tr><th>" + esc(heading) +
                    "</th><th>実行数</th><th>再試験</th><th colspan=\"2\">FPY</th>"
                    "<th colspan=\"2\">最終歩留まり</th></tr>";
    for (const auto& g : groups)
        s += "<tr data-key=\"" + esc(g.key) + "\"><td>" + esc(g.key) + "</td><td class=\"num\">" +
             std::to_string(g.runs) + "</td><td class=\"num\">" + std::to_string(g.retests) +
             "</td>" + yieldCell(g.firstPass) + yieldCell(g.final) + "</tr>";
    if (groups.empty()) s += "<tr><td colspan=\"7\">データなし</td></tr>";
    return s + "</table>\n";
}

// The charts are inline, so these rules reach into them. Axis, centre and limit lines carry no
// stroke of their own and would be invisible without their class here, so class names must be
// changed in both places. The print rules keep a table or chart from being split across pages.
const char* const kStyle =
    "body{font-family:'IPAGothic','IPAPGothic',sans-serif;margin:24px;color:#222}"
    "h1{font-size:22px}h2{font-size:17px;margin-top:28px;border-bottom:1px solid #ccc}"
    "h3{font-size:14px;margin:18px 0 6px}"
    "svg{display:block;background:#fff;border:1px solid #ddd;max-width:100%;height:auto}"
    ".axis line{stroke:#444}.axis line.grid{stroke:#e4e4e4}text{font-size:11px;fill:#333}"
    "text.cell-count{font-size:9px}text.cell-count.light{fill:#fff}"
    ".centre-line{stroke:#2ca02c}.control-limit{stroke:#d62728;stroke-dasharray:5 3}"
    "table{border-collapse:collapse;margin:6px 0}td,th{padding:2px 10px;border:1px solid #ddd;"
    "font-size:12px;text-align:left}td.num{text-align:right;font-variant-numeric:tabular-nums}"
    "td.good{color:#1a7f37}td.warn{color:#9a6700}td.bad{color:#cf222e;font-weight:bold}"
    ".empty{font-size:14px;fill:#888}p.note{font-size:12px;color:#555}"
    "@media print{@page{size:A4;margin:12mm}body{margin:0}h2{break-after:avoid}"
    "section.spc,svg,table{break-inside:avoid}svg{width:100%}}\n";

}  // namespace

std::string fleetReportHtml(const ReportData& d) {
    const auto& o = d.options;
    std::string zone = o.timeZone;
    // The period actually covered by runs, shown as one date when first and last day are equal.
    // The requested range is shown separately and may be wider.
    std::string period = d.firstDay.empty()
                             ? std::string("実行なし")
                             : d.firstDay + (d.lastDay != d.firstDay ? " – " + d.lastDay : "");
    // The until date is exclusive, so the text names it as "up to the day before".
    std::string asked = (o.since.empty() ? std::string("最初") : o.since) + " から " +
                        (o.until.empty() ? std::string("最後まで") : o.until + " の前日まで");
    // The policy forbids scripts and any loaded resource; only inline styles are let through,
    // which the style element just below needs. A linked font, image or stylesheet would not load.
    std::string s =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n<title>ZorvaneTP 品質レポート</title>\n<style>\n";
    s += kStyle;
    s += "</style>\n</head>\n<body>\n<h1>ZorvaneTP 品質レポート</h1>\n";
    s += "<table class=\"totals\" id=\"totals\">";
    s += "<tr><th>期間</th><td id=\"period\">" + esc(period) + "</td></tr>";
    s += "<tr><th>指定</th><td>" + esc(asked) + "</td></tr>";
    s += "<tr><th>時間帯</th><td id=\"time-zone\">" + esc(zone) +
         " (日付と時刻はすべてこの時間帯)</td></tr>";
    s += "<tr><th>実行数</th><td class=\"num\" id=\"total-runs\">" + std::to_string(d.runs) +
         "</td></tr>";
    s += "<tr><th>基板数</th><td class=\"num\" id=\"total-boards\">" + std::to_string(d.boards) +
         "</td></tr>";
    s += "<tr><th>ステーション数</th><td class=\"num\" id=\"total-stations\">" +
         std::to_string(d.stations) + "</td></tr>";
    s += "<tr><th>再試験数</th><td class=\"num\" id=\"total-retests\">" +
         std::to_string(d.retests) + "</td></tr>";
    s += "<tr><th>ラインの FPY (初回合格率)</th><td class=\"num\" id=\"line-fpy\">" +
         percent(d.lineFirstPass) + " (" + fraction(d.lineFirstPass) + ")</td></tr>";
    s += "<tr><th>最終歩留まり</th><td class=\"num\" id=\"line-final\">" + percent(d.lineFinal) +
         " (" + fraction(d.lineFinal) + ")</td></tr>";
    // Multiplied by 100 as in percent(), and a dash stands for a product that could not be given.
    s += "<tr><th>RTY (通過率の積)</th><td class=\"num\" id=\"rty\">" +
         (d.rolledYield ? fmt("%.1f%%", *d.rolledYield * 100) : std::string("—")) + "</td></tr>";
    s += "</table>\n";
    s +=
        "<p class=\"note\">FPY: 基板のそのステーションでの最初の実行が正常終了した割合(ラインは基板の"
        "最初の実行)。最終歩留まり: 基板の最後の実行が正常終了した割合。再試験: 基板の2回目以降の実行。"
        "中断・キャンセル・中止で終わった実行は合格に数えません。</p>\n";

    s += "<h2>ステーション別の歩留まり (ライン順)</h2>\n";
    s += "<table class=\"yields\" id=\"station-yields\"><tr><th>ステーション</th><th>実行数</th>"
         "<th>再試験</th><th colspan=\"2\">FPY</th><th colspan=\"2\">最終歩留まり</th></tr>";
    for (const auto& y : d.stationYields)
        s += "<tr data-station=\"" + esc(y.station) + "\"><td>" + esc(y.station) +
             "</td><td class=\"num\">" + std::to_string(y.runs) + "</td><td class=\"num\">" +
             std::to_string(y.retests) + "</td>" + yieldCell(y.firstPass) + yieldCell(y.final) +
             "</tr>";
    if (d.stationYields.empty()) s += "<tr><td colspan=\"7\">データなし</td></tr>";
    s += "</table>\n";

    s += "<h2>日別の FPY</h2>\n" + dailyYieldChart(d);
    s +=
        "<table class=\"yields\" id=\"daily-yields\"><tr><th>日付</th><th>実行数</th>"
        "<th>再試験</th><th colspan=\"2\">ラインの FPY</th><th colspan=\"2\">最終歩留まり</th></tr>";
    if (!d.firstDay.empty()) {
        // Holds pointers into d.days, which stays unchanged for the whole call. Only the entries
        // with an empty station, the figures of the line, are kept.
        std::map<std::string, const DayYield*> line;
        for (const auto& y : d.days)
            if (y.station.empty()) line[y.day] = &y;
        // Walks the calendar and not the data, so a day without runs still gets a row. The lookup
        // is by text, so a day must be written with padding, as in 2024-03-01, to match what
        // dayText produces.
        for (long day = dayNumber(d.firstDay); day <= dayNumber(d.lastDay); ++day) {
            std::string t = dayText(day);
            auto it = line.find(t);
            if (it == line.end()) {
                s += "<tr data-day=\"" + t + "\"><td>" + t +
                     "</td><td colspan=\"6\">実行なし</td></tr>";
                continue;
            }
            const DayYield& y = *it->second;
            s += "<tr data-day=\"" + t + "\"><td>" + t + "</td><td class=\"num\">" +
                 std::to_string(y.runs) + "</td><td class=\"num\">" + std::to_string(y.retests) +
                 "</td>" + yieldCell(y.firstPass) + yieldCell(y.final) + "</tr>";
        }
    } else {
        s += "<tr><td colspan=\"7\">データなし</td></tr>";
    }
    s += "</table>\n";

    s += "<h2>ロット別・作業指示別の歩留まり</h2>\n<p class=\"note\">--meta lot=… と "
         "workOrder=… の値ごと。FPY と最終歩留まりはラインのもの。</p>\n";
    s += groupTable("lot-yields", "ロット", d.lots) +
         groupTable("work-order-yields", "作業指示", d.workOrders);

    s += "<h2>不良テスト (パレート図)</h2>\n" + paretoChart(d);
    s += "<table id=\"failing-tests\"><tr><th>テスト</th><th>不良数</th></tr>";
    for (const auto& f : d.failing)
        s += "<tr><td>" + esc(f.name) + "</td><td class=\"num\">" + std::to_string(f.count) +
             "</td></tr>";
    if (d.failing.empty()) s += "<tr><td colspan=\"2\">データなし</td></tr>";
    s += "</table>\n";

    // The formula in this note is plain text. The limits themselves come with each chart, so a
    // change in how they are calculated has to be carried over here by hand.
    s += "<h2>測定値の管理図 (I-MR)</h2>\n<p class=\"note\">点は実行の開始順、1回の実行の各パスが"
         "1点。同じ基板の点は線で結んでいます。管理限界は基準の値から求めて固定(平均 ± 3σ̂、σ̂ = "
         "MR̄/1.128)。赤い点はルール(" +
         std::string(o.rules == RuleSet::Nelson ? "Nelson" : "Western Electric") +
         ")に該当。× は不動作・不適合の変換器で、どの統計にも含めません。</p>\n";
    if (d.charts.empty()) s += "<p>データなし</p>\n";
    for (std::size_t i = 0; i < d.charts.size(); ++i) s += spcSection(d.charts[i], o.rules, i);

    s += "<h2>ステーション別・時間帯別の実行数</h2>\n" + hourChart(d);
    s += "</body>\n</html>\n";
    return s;
}

}  // namespace fleet
