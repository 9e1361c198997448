/*
 * Builds the fleet report as a single HTML string: fleetReportHtml writes the page around the
 * charts, and each chart builder returns one complete svg element. The builders share small markup
 * helpers and a Frame that fixes margins and plot area in pixels. SVG's y grows downward, so each
 * vertical scale is flipped and a larger value gets a smaller y. Nothing is kept between calls;
 * the content comes from ReportData, whose lists may be empty. Their order matters: yield lines
 * join cells in the order given, and the fit chart takes its time range from the first and last
 * fit.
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

std::string esc(const std::string& s) { return record::escapeMarkup(s); }

// format must consume exactly one double. Output longer than 63 characters is cut, not overrun.
std::string fmt(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

std::string px(double v) { return fmt("%.1f", v); }

const char* const kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
// The index wraps at ten, so an eleventh series shares the first one's colour.
std::string colour(std::size_t i) { return kColours[i % 10]; }

// The defaults leave a plot area of 650 by 240 inside 860 by 300. The plot size is computed on
// each call, so a chart may change the margins after construction, but has to do so before it
// draws with them.
struct Frame {
    double width = 860, height = 300, left = 60, right = 150, top = 20, bottom = 40;
    double plotW() const { return width - left - right; }
    double plotH() const { return height - top - bottom; }
};

// Leaves the element open: a builder must append the closing tag on every path, including its
// early return for empty data. The viewBox repeats the pixel size, so one drawing unit is one
// pixel. id is written unescaped and has to be a plain literal.
std::string svgOpen(const std::string& id, const Frame& f, const std::string& label) {
    return "<svg id=\"" + id + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(f.width) +
           "\" height=\"" + px(f.height) + "\" viewBox=\"0 0 " + px(f.width) + " " + px(f.height) +
           "\" role=\"img\" aria-label=\"" + esc(label) + "\">\n";
}

// Only s is escaped. anchor and extra go into the tag as they are, so both must be literals, and
// extra needs its own leading space.
std::string text(double x, double y, const std::string& s, const char* anchor = "start",
                 const char* extra = "") {
    return "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\" text-anchor=\"" + anchor + "\"" + extra +
           ">" + esc(s) + "</text>\n";
}

std::string axes(const Frame& f, double lo, double hi, const char* format) {
    std::string s = "<g class=\"axis\">";
    s += "<line x1=\"" + px(f.left) + "\" y1=\"" + px(f.top) + "\" x2=\"" + px(f.left) +
         "\" y2=\"" + px(f.top + f.plotH()) + "\"/>";
    s += "<line x1=\"" + px(f.left) + "\" y1=\"" + px(f.top + f.plotH()) + "\" x2=\"" +
         px(f.left + f.plotW()) + "\" y2=\"" + px(f.top + f.plotH()) + "\"/>";
    for (int i = 0; i <= 4; ++i) {
        double v = lo + (hi - lo) * i / 4;
        // i = 0 falls on the bottom line and i = 4 on the top one. With the default frame and a
        // range of 0 to 100, the grid line for 25 sits at 20 + 240 * 0.75 = 200.
        double y = f.top + f.plotH() * (1 - i / 4.0);
        s += "<line class=\"grid\" x1=\"" + px(f.left) + "\" y1=\"" + px(y) + "\" x2=\"" +
             px(f.left + f.plotW()) + "\" y2=\"" + px(y) + "\"/>";
        s += text(f.left - 6, y + 4, fmt(format, v), "end");
    }
    return s + "</g>\n";
}

std::string legend(const Frame& f, const std::vector<std::string>& names) {
    std::string s;
    // Names past the twelfth get no entry, though their series are still drawn. Entry i takes
    // colour(i), so the caller must pass the names in the order in which it coloured its series.
    for (std::size_t i = 0; i < names.size() && i < 12; ++i) {
        double y = f.top + 14 * i;
        s += "<rect x=\"" + px(f.width - f.right + 12) + "\" y=\"" + px(y) +
             "\" width=\"10\" height=\"10\" fill=\"" + colour(i) + "\"/>";
        s += text(f.width - f.right + 26, y + 9, names[i]);
    }
    return s;
}

std::string empty(const Frame& f) {
    return text(f.width / 2, f.height / 2, "データなし", "middle", " class=\"empty\"");
}

std::string yieldChart(const ReportData& d) {
    Frame f;
    std::string s = svgOpen("yield-chart", f, "first-pass yield per day and station");
    // The sets remove duplicates and sort, which the lower_bound below depends on. Sorting days as
    // text gives time order because queryReport formats them as YYYY-MM-DD.
    std::set<std::string> daySet, stationSet;
    for (const auto& c : d.yield) {
        daySet.insert(c.day);
        stationSet.insert(c.station);
    }
    std::vector<std::string> days(daySet.begin(), daySet.end()),
        stations(stationSet.begin(), stationSet.end());
    s += axes(f, 0, 100, "%.0f%%");
    if (days.empty()) return s + empty(f) + "</svg>\n";
    auto xOf = [&](std::size_t i) {
        // A lone day goes to the middle, since days.size() - 1 would be a zero divisor. Otherwise
        // days are spaced evenly by index, so a day without any cell leaves no gap.
        return f.left + (days.size() == 1 ? f.plotW() / 2 : f.plotW() * i / (days.size() - 1));
    };
    for (std::size_t st = 0; st < stations.size(); ++st) {
        std::string points;
        std::string dots;
        for (const auto& c : d.yield) {
            // A cell with no boards has no yield and would divide by zero below.
            if (c.station != stations[st] || c.boards == 0) continue;
            std::size_t i = std::lower_bound(days.begin(), days.end(), c.day) - days.begin();
            // For 45 passed of 50 boards, y = 20 + 240 * (1 - 0.9) = 44, near the top.
            double y = f.top + f.plotH() * (1 - double(c.passed) / c.boards);
            points += px(xOf(i)) + "," + px(y) + " ";
            dots += "<circle class=\"yield-point\" cx=\"" + px(xOf(i)) + "\" cy=\"" + px(y) +
                    "\" r=\"3\" fill=\"" + colour(st) + "\"><title>" + esc(c.station) + " " +
                    esc(c.day) + ": " + std::to_string(c.passed) + "/" + std::to_string(c.boards) +
                    "</title></circle>";
        }
        s += "<polyline fill=\"none\" stroke=\"" + colour(st) + "\" points=\"" + points + "\"/>" +
             dots + "\n";
    }
    // Thins the day labels so they don't overlap: 30 days give a step of 3 and 10 labels. The max
    // keeps the step from being 0, which would loop forever, when there are fewer than 8 days.
    std::size_t step = std::max<std::size_t>(1, days.size() / 8);
    for (std::size_t i = 0; i < days.size(); i += step)
        s += text(xOf(i), f.top + f.plotH() + 16, days[i], "middle");
    return s + legend(f, stations) + "</svg>\n";
}

std::string paretoChart(const ReportData& d) {
    Frame f;
    // The names slant below the bars and need a deep bottom margin. The height grows by the same
    // 80, so the plot area stays 240 high.
    f.bottom = 120;
    f.height = 380;
    std::string s = svgOpen("pareto-chart", f, "failing tests ranked");
    // top starts at 1 so that neither the axis range nor the bar heights can divide by zero.
    long total = 0, top = 1;
    for (const auto& t : d.failing) {
        total += t.count;
        top = std::max(top, t.count);
    }
    s += axes(f, 0, static_cast<double>(top), "%.0f");
    if (d.failing.empty()) return s + empty(f) + "</svg>\n";
    // The slot is shared out as 10% gap, 80% bar, 10% gap: 25 tests give slots of 26 and bars of
    // 20.8.
    double slot = f.plotW() / d.failing.size();
    std::string cumulative;
    long running = 0;
    for (std::size_t i = 0; i < d.failing.size(); ++i) {
        const auto& t = d.failing[i];
        double h = f.plotH() * t.count / top;
        double x = f.left + slot * i + slot * 0.1;
        s += "<rect class=\"pareto-bar\" x=\"" + px(x) + "\" y=\"" + px(f.top + f.plotH() - h) +
             "\" width=\"" + px(slot * 0.8) + "\" height=\"" + px(h) + "\" fill=\"" + colour(0) +
             "\"><title>" + esc(t.name) + ": " + std::to_string(t.count) + "</title></rect>";
        running += t.count;
        // The curve has its own scale, 0 to 100% over the full plot height, while the bars are
        // scaled to the largest count. Counts 6, 3 and 1 give bars of 240, 120 and 40, and curve
        // points at 60%, 90% and 100%. The total covers just the tests in the list, so the curve
        // ends at 100%.
        cumulative +=
            px(x + slot * 0.4) + "," + px(f.top + f.plotH() * (1 - double(running) / total)) + " ";
        double lx = x + slot * 0.4, ly = f.top + f.plotH() + 10;
        s += "<text x=\"" + px(lx) + "\" y=\"" + px(ly) + "\" transform=\"rotate(40 " + px(lx) +
             " " + px(ly) + ")\">" + esc(t.name) + "</text>\n";
    }
    s += "<polyline class=\"pareto-cumulative\" fill=\"none\" stroke=\"" + colour(3) +
         "\" points=\"" + cumulative + "\"/>";
    s += text(f.left + f.plotW() + 8, f.top + 10, "累積 100%", "start", " fill=\"#d62728\"");
    return s + "</svg>\n";
}

std::string fitChart(const ReportData& d, bool gain) {
    Frame f;
    std::string id = gain ? "gain-chart" : "offset-chart";
    std::string s =
        svgOpen(id, f, gain ? "A/D gain per board over time" : "A/D offset per board over time");
    // Must come before front() and back(), which are undefined on an empty vector.
    if (d.fits.empty()) return s + axes(f, 0, 1, "%.2f") + empty(f) + "</svg>\n";
    // Holds only while the fits are in time order, which queryReport's final ORDER BY run_start
    // provides.
    double t0 = d.fits.front().epochSeconds, t1 = d.fits.back().epochSeconds;
    // With a single moment in the data the range would be zero and xOf would divide by it.
    if (t1 <= t0) t1 = t0 + 1;
    std::map<int, std::vector<double>> byConverter;
    double lo = 1e300, hi = -1e300;
    for (const auto& p : d.fits) {
        double v = gain ? p.gain : p.offsetLsb;
        byConverter[p.converter].push_back(v);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // The band: each converter's mean ± 3 standard deviations over the page's boards.
    std::map<int, std::pair<double, double>> bands;
    for (auto& [c, values] : byConverter) {
        double mean = 0, var = 0;
        for (double v : values) mean += v;
        mean /= values.size();
        for (double v : values) var += (v - mean) * (v - mean);
        // Sample deviation, dividing by n - 1, so one value alone gets 0 instead of a division by
        // zero. Gains 0.98, 1.00 and 1.02 give a deviation of 0.02 and a band from 0.94 to 1.06.
        double sd = values.size() > 1 ? std::sqrt(var / (values.size() - 1)) : 0;
        bands[c] = {mean - 3 * sd, mean + 3 * sd};
        // The scale has to hold the bands as well as the points, or a band could reach outside the
        // plot.
        lo = std::min(lo, mean - 3 * sd);
        hi = std::max(hi, mean + 3 * sd);
    }
    // Equal values leave no range for yOf to divide by. A constant 1.0 becomes 0.5 to 1.5 before
    // the padding.
    if (hi - lo < 1e-9) {
        lo -= 0.5;
        hi += 0.5;
    }
    double pad = (hi - lo) * 0.05;
    lo -= pad;
    hi += pad;
    s += axes(f, lo, hi, gain ? "%.4f" : "%.2f");
    auto yOf = [&](double v) { return f.top + f.plotH() * (1 - (v - lo) / (hi - lo)); };
    auto xOf = [&](double t) { return f.left + f.plotW() * (t - t0) / (t1 - t0); };
    std::vector<std::string> names;
    std::size_t i = 0;
    std::map<int, std::size_t> colourOf;
    for (auto& [c, band] : bands) {
        // One index serves the band, its points and its legend entry, so names must grow in step
        // with i.
        colourOf[c] = i;
        names.push_back("A/D" + std::to_string(c) + " ±3σ");
        // The band's upper value has the smaller y and so gives the rectangle's top edge. The
        // height is at least 0.5, which keeps a band of zero width visible.
        s += "<rect class=\"band\" x=\"" + px(f.left) + "\" y=\"" + px(yOf(band.second)) +
             "\" width=\"" + px(f.plotW()) + "\" height=\"" +
             px(std::max(0.5, yOf(band.first) - yOf(band.second))) + "\" fill=\"" + colour(i) +
             "\" fill-opacity=\"0.12\"/>\n";
        ++i;
    }
    for (const auto& p : d.fits) {
        double v = gain ? p.gain : p.offsetLsb;
        auto& band = bands[p.converter];
        bool outside = v < band.first || v > band.second;
        s += "<circle class=\"fit-point\" cx=\"" + px(xOf(p.epochSeconds)) + "\" cy=\"" +
             px(yOf(v)) + "\" r=\"" + (outside ? "3.5" : "2") + "\" fill=\"" +
             (outside ? std::string("#d62728") : colour(colourOf[p.converter])) + "\"><title>" +
             esc(p.serial) + " A/D" + std::to_string(p.converter) + " " +
             fmt(gain ? "%.5f" : "%.3f", v) + "</title></circle>";
    }
    s += "\n";
    for (int k = 0; k <= 4; ++k) {
        double t = t0 + (t1 - t0) * k / 4;
        // The five labels divide the time range evenly and show UTC dates, so a short range
        // repeats the same date.
        std::time_t tt = static_cast<std::time_t>(t);
        std::tm tm{};
        gmtime_r(&tt, &tm);
        char day[16];
        std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
        s += text(xOf(t), f.top + f.plotH() + 16, day, "middle");
    }
    return s + legend(f, names) + "</svg>\n";
}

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
    // One row of 28 per station, so three stations give a height of 20 + 40 + 84 = 144. The max
    // leaves one row's room for the message when there are none.
    f.height = f.top + f.bottom + cell * std::max<std::size_t>(1, stations.size());
    f.width = f.left + f.right + cell * 24;
    std::string s = svgOpen("hour-chart", f, "runs per station and hour");
    if (stations.empty()) return s + empty(f) + "</svg>\n";
    for (std::size_t r = 0; r < stations.size(); ++r)
        s += text(f.left - 6, f.top + cell * r + cell * 0.65, stations[r], "end");
    for (int h = 0; h < 24; ++h)
        s += text(f.left + cell * h + cell / 2, f.top + cell * stations.size() + 16,
                  std::to_string(h), "middle");
    for (const auto& c : d.hours) {
        // The station is always found, because the sorted vector was built from these same cells.
        std::size_t r =
            std::lower_bound(stations.begin(), stations.end(), c.station) - stations.begin();
        // The opacity starts at 0.1 so that a cell with few runs still shows: 5 runs against a top
        // of 50 give 0.19. An hour without a cell is left blank.
        double level = double(c.runs) / top;
        s += "<rect class=\"hour-cell\" x=\"" + px(f.left + cell * c.hour) + "\" y=\"" +
             px(f.top + cell * r) + "\" width=\"" + px(cell - 2) + "\" height=\"" + px(cell - 2) +
             "\" fill=\"#1f77b4\" fill-opacity=\"" + fmt("%.2f", 0.1 + 0.9 * level) + "\"><title>" +
             esc(c.station) + " " + std::to_string(c.hour) + "時: " + std::to_string(c.runs) +
             "</title></rect>";
    }
    return s + "\n</svg>\n";
}

}  // namespace

// An open end of the window is shown as an ellipsis. The class names in the style block are those
// the chart builders write, so a rename has to be made in both places. The policy permits inline
// styles and blocks scripts and loaded resources.
std::string fleetReportHtml(const ReportData& d) {
    std::string window = (d.since.empty() ? std::string("…") : d.since) + " – " +
                         (d.until.empty() ? std::string("…") : d.until);
    std::string s =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n<title>ZorvaneTP fleet report</title>\n<style>\n"
        "body{font-family:sans-serif;margin:24px;color:#222}h1{font-size:22px}"
        "h2{font-size:17px;margin-top:28px}svg{display:block;background:#fff;border:1px solid #ddd}"
        ".axis line{stroke:#444}.axis line.grid{stroke:#e4e4e4}text{font-size:11px;fill:#333}"
        "table.totals td{padding:2px 12px 2px 0}.empty{font-size:14px;fill:#888}\n"
        "</style>\n</head>\n<body>\n<h1>ZorvaneTP fleet report</h1>\n";
    s += "<table class=\"totals\" id=\"totals\"><tr><td>期間</td><td>" + esc(window) +
         "</td></tr><tr><td>runs</td><td id=\"total-runs\">" + std::to_string(d.runs) +
         "</td></tr><tr><td>boards</td><td>" + std::to_string(d.boards) +
         "</td></tr><tr><td>stations</td><td>" + std::to_string(d.stations) +
         "</td></tr></table>\n";
    s += "<h2>First-pass yield per day and station</h2>\n<p>A board's first run counts.</p>\n" +
         yieldChart(d);
    s += "<h2>Failing tests (Pareto)</h2>\n" + paretoChart(d);
    s += "<h2>A/D converter fit per board over time</h2>\n<p>Each board's latest fit";
    if (d.boardsSeen > d.boardsDrawn)
        s += " (an even sample: " + std::to_string(d.boardsDrawn) + " of " +
             std::to_string(d.boardsSeen) + " boards)";
    s += "; the band is the mean ± 3σ of the boards shown, points outside it are red.</p>\n";
    s += "<h3>Gain</h3>\n" + fitChart(d, true) + "<h3>Offset (LSB)</h3>\n" + fitChart(d, false);
    s += "<h2>Runs per station and hour</h2>\n" + hourChart(d);
    s += "</body>\n</html>\n";
    return s;
}

}  // namespace fleet
