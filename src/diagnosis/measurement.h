#pragma once
// A measurement: one number a test judged or showed, with its unit and, where it has them, its
// limits and their verdict. The tests report their own through their context; the converter
// fits, the compares' counts and the image flows come from the diagnosis, and every test has
// its duration. The runner keeps them with the executed test; the record, the report, the
// exports and the database carry them unchanged.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json_fwd.h"

// How a value is held against its limits (the names the record and the database use).
enum class Comparison { None, EQ, GE, LE, GELE };
// None: no limit applies, the value is only shown.
enum class MeasurementStatus { None, Passed, Failed };
// Where a measurement's limits came from: the test's own check, or the plan's [Limits].
enum class LimitSource { None, Part, Plan };

struct Measurement {
    std::string name;  // stable: "A/D1.pixel384", "bank2.differingBytes", "counter1"
    double value = 0;
    std::string unit;  // "counts", "bytes", "s", "" for a ratio or a mask
    std::optional<double> low, high;
    Comparison comparison = Comparison::None;
    MeasurementStatus status = MeasurementStatus::None;
    LimitSource limitSource = LimitSource::None;

    bool failed() const { return status == MeasurementStatus::Failed; }
};

// A value only shown.
Measurement shownValue(std::string name, double value, std::string unit);
// A value held against low and high (either may be absent), judged now.
Measurement judgedValue(std::string name, double value, std::string unit, std::optional<double> low,
                        std::optional<double> high, LimitSource source = LimitSource::Part);
// Sets the limits (and the comparison they make) and judges the value against them.
void setLimits(Measurement& m, std::optional<double> low, std::optional<double> high,
               LimitSource source);

const char* comparisonName(Comparison c);
const char* statusName(MeasurementStatus s);  // "passed", "failed", "none"
const char* limitSourceName(LimitSource s);   // "part", "plan", "none"
std::optional<Comparison> comparisonNamed(std::string_view name);
std::optional<MeasurementStatus> statusNamed(std::string_view name);
std::optional<LimitSource> limitSourceNamed(std::string_view name);

// The value as text: integers as they are, other values to six significant places at most,
// with a point in every locale.
std::string measurementValueText(double value);

// One measurement as the record's JSON object, and back (false for an object that is not one:
// a wrong type, an unknown comparison, status or source).
platform::Json measurementJson(const Measurement& m);
bool measurementFromJson(const platform::Json& json, Measurement& m);

// A compared area's name as the start of its measurements' names, words run together in camel
// case and a number ending its part: "bank 2" -> "bank2", "scan bank 5" -> "scanBank5",
// "pass 3,2 image 1" -> "pass3,2.image1".
std::string measurementArea(std::string_view area);

// The measurements a diagnosis holds (its JSON form, as the record keeps it): the converters'
// fits and check points, each compared area's differing count, first differing offset and
// stuck bits, and an image flow's counts. Records of earlier formats get theirs the same way.
void appendDiagnosisMeasurements(const platform::Json& diagnosis, std::vector<Measurement>& out);

// A line's own limits for measurements by name ([Limits] of a plan).
struct PlanLimit {
    std::string name;
    std::optional<double> low, high;
};
using PlanLimits = std::vector<PlanLimit>;
// Puts the plan's limits on the measurements they name, in place of any of the test's own
// (whose verdict the test's result already holds). True when one of them is outside.
bool applyPlanLimits(std::vector<Measurement>& measurements, const PlanLimits& limits);
// "LOW..HIGH", either side may be empty ("..1.03"), or one number for both. nullopt for
// anything else, or a low above the high.
std::optional<std::pair<std::optional<double>, std::optional<double>>> parseLimitRange(
    std::string_view text);
