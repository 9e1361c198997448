#pragma once
// Statistical process control of one measurement: an individuals and moving-range chart with
// limits from a baseline, the run rules that flag its points, and the capability indices
// against the measurement's own limits. Pure arithmetic, no database.
#include <optional>
#include <string>
#include <vector>

namespace fleet {

enum class RuleSet { WesternElectric, Nelson };

// The limits of an individuals chart: centre ± 3σ̂ with σ̂ = MR̄ / 1.128, taken from the
// baseline's values in their order and kept from then on.
struct ControlLimits {
    double centre = 0, sigma = 0, mrBar = 0;
    long baselineCount = 0;
    double lower() const { return centre - 3 * sigma; }
    double upper() const { return centre + 3 * sigma; }
    double mrUpper() const { return 3.267 * mrBar; }  // D4 for ranges of two
};
// Nothing when fewer than two values.
std::optional<ControlLimits> controlLimits(const std::vector<double>& baseline);

// For each value, the numbers of the rules it completes (1-based, as the rule set numbers
// them), in time order.
std::vector<std::vector<int>> flagRules(const std::vector<double>& values,
                                        const ControlLimits& limits, RuleSet rules);
// "1: 管理限界外" and so on: what a rule number says, for the page and the alarms.
std::string ruleText(RuleSet rules, int rule);

struct Capability {
    std::optional<double> cp, cpk, pp, ppk;
};
// Cp and Cpk from the within spread σ̂, Pp and Ppk from the overall standard deviation, both
// about the period's mean; only where the measurement has a low and a high limit.
Capability capability(double mean, double withinSigma, double overallSigma,
                      std::optional<double> low, std::optional<double> high);
// ≥ 1.33 良好, 1.00–1.33 要注意, < 1.00 不足.
std::string capabilityReading(double index);

}  // namespace fleet
