/*
 * Turns a measurement's values into control limits, run-rule flags and capability indices, using
 * nothing but its arguments, so no state lasts between calls. Limits are computed first from a
 * baseline; the flagging pass then tests each value of a series against those fixed limits. Its
 * window helpers share one shape: a window of n values ending at index i, judged without looking
 * ahead. Rule numbers mean something only together with their rule set, so the same set must go to
 * the flagging and to the text lookup.
 */
#include "fleet/spc.h"

#include <cmath>

namespace fleet {

// Sigma comes from the mean absolute step between neighbours, so reordering the baseline changes
// it. For 10, 12, 11 the centre is 11, mrBar is (2 + 1) / 2 = 1.5 and sigma is about 1.33. A
// constant baseline gives sigma 0.
std::optional<ControlLimits> controlLimits(const std::vector<double>& baseline) {
    if (baseline.size() < 2) return std::nullopt;
    ControlLimits l;
    double sum = 0, ranges = 0;
    for (std::size_t i = 0; i < baseline.size(); ++i) {
        sum += baseline[i];
        if (i > 0) ranges += std::fabs(baseline[i] - baseline[i - 1]);
    }
    l.baselineCount = static_cast<long>(baseline.size());
    l.centre = sum / baseline.size();
    l.mrBar = ranges / (baseline.size() - 1);
    l.sigma = l.mrBar / 1.128;
    return l;
}

namespace {

// -1 below the centre, +1 above, 0 on it.
int side(double v, double centre) { return v > centre ? 1 : v < centre ? -1 : 0; }

// m of the last n points (ending at i) beyond k sigma on one side: +1 or -1 for that side.
bool beyondOnOneSide(const std::vector<double>& v, std::size_t i, int n, int m, double k,
                     const ControlLimits& l) {
    // Besides requiring a full window, this keeps the unsigned start index i + 1 - n from wrapping
    // below zero.
    if (i + 1 < static_cast<std::size_t>(n)) return false;
    // The point itself must be one of them, on the side that counts.
    int s = side(v[i], l.centre);
    // The comparison is strict: a point exactly k sigma out does not count. With sigma 0, any
    // value off the centre does.
    if (s == 0 || std::fabs(v[i] - l.centre) <= k * l.sigma) return false;
    int count = 0;
    for (std::size_t j = i + 1 - n; j <= i; ++j)
        if (side(v[j], l.centre) == s && std::fabs(v[j] - l.centre) > k * l.sigma) ++count;
    return count >= m;
}

bool sameSideRun(const std::vector<double>& v, std::size_t i, int n, const ControlLimits& l) {
    if (i + 1 < static_cast<std::size_t>(n)) return false;
    int s = side(v[i], l.centre);
    if (s == 0) return false;
    for (std::size_t j = i + 1 - n; j <= i; ++j)
        if (side(v[j], l.centre) != s) return false;
    return true;
}

// n points make n - 1 steps, all strictly in one direction; two equal neighbours end both a rise
// and a fall.
bool trend(const std::vector<double>& v, std::size_t i, int n) {
    if (i + 1 < static_cast<std::size_t>(n)) return false;
    bool up = true, down = true;
    for (std::size_t j = i + 2 - n; j <= i; ++j) {
        up = up && v[j] > v[j - 1];
        down = down && v[j] < v[j - 1];
    }
    return up || down;
}

bool alternating(const std::vector<double>& v, std::size_t i, int n) {
    if (i + 1 < static_cast<std::size_t>(n)) return false;
    // Starts at the window's third point, since each check needs two steps: 14 points give 12
    // checks. A flat step makes the product 0 and fails.
    for (std::size_t j = i + 3 - n; j <= i; ++j) {
        double a = v[j - 1] - v[j - 2], b = v[j] - v[j - 1];
        if (!(a * b < 0)) return false;
    }
    return true;
}

// A point exactly at k sigma is not within, so with sigma 0 this is false even for values on the
// centre.
bool allWithin(const std::vector<double>& v, std::size_t i, int n, double k,
               const ControlLimits& l) {
    if (i + 1 < static_cast<std::size_t>(n)) return false;
    for (std::size_t j = i + 1 - n; j <= i; ++j)
        if (std::fabs(v[j] - l.centre) >= k * l.sigma) return false;
    return true;
}

// Sides may mix here, unlike in beyondOnOneSide.
bool allOutside(const std::vector<double>& v, std::size_t i, int n, double k,
                const ControlLimits& l) {
    if (i + 1 < static_cast<std::size_t>(n)) return false;
    for (std::size_t j = i + 1 - n; j <= i; ++j)
        if (std::fabs(v[j] - l.centre) <= k * l.sigma) return false;
    return true;
}

}  // namespace

// A long run flags every point that completes a window: ten points on one side flag the 8th, 9th
// and 10th under Western Electric rule 4. Early points lack the history for the longer rules.
std::vector<std::vector<int>> flagRules(const std::vector<double>& v, const ControlLimits& l,
                                        RuleSet rules) {
    std::vector<std::vector<int>> flags(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto& f = flags[i];
        bool outside = std::fabs(v[i] - l.centre) > 3 * l.sigma;
        if (rules == RuleSet::WesternElectric) {
            if (outside) f.push_back(1);
            if (beyondOnOneSide(v, i, 3, 2, 2, l)) f.push_back(2);
            if (beyondOnOneSide(v, i, 5, 4, 1, l)) f.push_back(3);
            if (sameSideRun(v, i, 8, l)) f.push_back(4);
        } else {
            if (outside) f.push_back(1);
            if (sameSideRun(v, i, 9, l)) f.push_back(2);
            if (trend(v, i, 6)) f.push_back(3);
            if (alternating(v, i, 14)) f.push_back(4);
            if (beyondOnOneSide(v, i, 3, 2, 2, l)) f.push_back(5);
            if (beyondOnOneSide(v, i, 5, 4, 1, l)) f.push_back(6);
            if (allWithin(v, i, 15, 1, l)) f.push_back(7);
            if (allOutside(v, i, 8, 1, l)) f.push_back(8);
        }
    }
    return flags;
}

std::string ruleText(RuleSet rules, int rule) {
    static const char* const western[] = {"", "管理限界(±3σ)外", "3点中2点が2σ外(同じ側)",
                                          "5点中4点が1σ外(同じ側)", "8点連続で中心線の同じ側"};
    static const char* const nelson[] = {"",
                                         "管理限界(±3σ)外",
                                         "9点連続で中心線の同じ側",
                                         "6点連続で増加または減少",
                                         "14点連続で交互に増減",
                                         "3点中2点が2σ外(同じ側)",
                                         "5点中4点が1σ外(同じ側)",
                                         "15点連続で1σ内",
                                         "8点連続で1σ外(両側)"};
    const bool we = rules == RuleSet::WesternElectric;
    // Keeps the index inside the chosen table, whose empty slot 0 lets rule numbers index
    // directly; other numbers come back as bare digits.
    if (rule < 1 || rule > (we ? 4 : 8)) return std::to_string(rule);
    return std::string(we ? "WE" : "Nelson") + std::to_string(rule) + ": " +
           (we ? western : nelson)[rule];
}

Capability capability(double mean, double withinSigma, double overallSigma,
                      std::optional<double> low, std::optional<double> high) {
    Capability c;
    if (!low || !high || *high <= *low) return c;
    if (withinSigma > 0) {
        c.cp = (*high - *low) / (6 * withinSigma);
        // The nearer limit decides: limits 4 and 10, mean 8 and sigma 0.5 give cp 2 but cpk 2 /
        // 1.5 = 1.33. A mean outside the limits makes it negative.
        c.cpk = std::min(*high - mean, mean - *low) / (3 * withinSigma);
    }
    if (overallSigma > 0) {
        c.pp = (*high - *low) / (6 * overallSigma);
        c.ppk = std::min(*high - mean, mean - *low) / (3 * overallSigma);
    }
    return c;
}

std::string capabilityReading(double index) {
    if (index >= 1.33) return "良好";
    if (index >= 1.0) return "要注意";
    return "不足";
}

}  // namespace fleet
