/*
 * Pins down how test results become measurements with a verdict. Values are built by judgedValue
 * or shownValue, or drawn from a diagnosis as JSON by appendDiagnosisMeasurements, and
 * applyPlanLimits can then judge them anew in place. The JSON form is checked in both directions
 * because names, limits and verdicts have to survive being written and read. Most tests run a
 * table of cases through one function and print the failing case's input.
 */
#include "diagnosis/measurement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "boardlib/result_codes.h"
#include "boardlib/test_outcome.h"
#include "diagnosis/diagnosis.h"
#include "platform/json.h"

namespace {

// Returns a pointer into ms, valid while the vector is unchanged, or null when no measurement has
// that name; the tests also use the null to prove absence.
const Measurement* find(const std::vector<Measurement>& ms, const std::string& name) {
    for (const auto& m : ms)
        if (m.name == name) return &m;
    return nullptr;
}

}  // namespace

TEST(TestOutcome, EachResultCodeHasItsOutcome) {
    struct Case {
        int32_t result;
        TestOutcome outcome;
    } cases[] = {
        {0, TestOutcome::Passed},
        {RESULT_ABORTED, TestOutcome::Cancelled},
        {RESULT_DATA_MISMATCH, TestOutcome::Failed},
        {RESULT_OUT_OF_TOLERANCE, TestOutcome::Failed},
        {RESULT_OUTSIDE_LIMITS, TestOutcome::Failed},
        {RESULT_INVALID_ARGUMENT, TestOutcome::Error},
        {RESULT_TIMEOUT, TestOutcome::Error},
        {RESULT_EVENT_MISSING, TestOutcome::Error},
        {8, TestOutcome::Error},     // no working memory
        {0x21, TestOutcome::Error},  // a board library code
        {1, TestOutcome::Error},
        {-1, TestOutcome::Error},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcomeOfResult(c.result), c.outcome) << c.result;
        // Going from outcome to name and back must end at the same outcome, which also proves that
        // the outcomes in the table have distinct names.
        EXPECT_EQ(outcomeNamed(outcomeName(c.outcome)), c.outcome);
    }
    EXPECT_EQ(outcomeName(TestOutcome::Skipped), std::string("skipped"));
    // Names are matched with their case: the lower-case spelling is the valid one, and a capital
    // letter gives no outcome.
    EXPECT_FALSE(outcomeNamed("Passed"));
}

TEST(Measurement, LimitsGiveTheComparisonAndTheVerdict) {
    struct Case {
        double value;
        // Which limits are present picks the comparison: high alone is LE, low alone GE, both
        // GELE, two equal ones EQ, none None. The bounds belong to the range, so 108 and 132 pass
        // in 108 to 132 while 107 and 133 fail.
        std::optional<double> low, high;
        Comparison comparison;
        MeasurementStatus status;
    } cases[] = {
        {0, std::nullopt, 0.0, Comparison::LE, MeasurementStatus::Passed},
        {1, std::nullopt, 0.0, Comparison::LE, MeasurementStatus::Failed},
        {3, std::nullopt, 3.0, Comparison::LE, MeasurementStatus::Passed},
        {108, 108.0, 132.0, Comparison::GELE, MeasurementStatus::Passed},
        {132, 108.0, 132.0, Comparison::GELE, MeasurementStatus::Passed},
        {107, 108.0, 132.0, Comparison::GELE, MeasurementStatus::Failed},
        {133, 108.0, 132.0, Comparison::GELE, MeasurementStatus::Failed},
        {0.97, 0.97, std::nullopt, Comparison::GE, MeasurementStatus::Passed},
        {5, 5.0, 5.0, Comparison::EQ, MeasurementStatus::Passed},
        {4, 5.0, 5.0, Comparison::EQ, MeasurementStatus::Failed},
        {4, std::nullopt, std::nullopt, Comparison::None, MeasurementStatus::None},
    };
    for (const auto& c : cases) {
        Measurement m = judgedValue("x", c.value, "counts", c.low, c.high);
        EXPECT_EQ(m.comparison, c.comparison) << c.value;
        EXPECT_EQ(m.status, c.status) << c.value;
        // The optionals are tested for presence, not for their number, so a limit of 0.0 still
        // expects the source Part.
        EXPECT_EQ(m.limitSource, c.low || c.high ? LimitSource::Part : LimitSource::None);
    }
}

TEST(Measurement, JsonRoundTripsAndRefusesWhatIsNoMeasurement) {
    std::vector<Measurement> ms = {
        judgedValue("A/D1.pixel384", 121, "counts", 108.0, 132.0),
        judgedValue("bank2.differingBytes", 33554432, "bytes", std::nullopt, 0.0),
        shownValue("A/D1.gain", 1.004123, ""),
        shownValue("duration", 0.25, "s"),
        judgedValue("A/D1.gain", 1.08, "", 0.97, 1.03, LimitSource::Plan),
    };
    for (const auto& m : ms) {
        platform::Json json = measurementJson(m);
        Measurement back;
        // Parsing the dumped text, instead of reusing the Json object, also covers what writing
        // the numbers as text does to them.
        ASSERT_TRUE(measurementFromJson(platform::Json::parse(json.dump()), back)) << json.dump();
        EXPECT_EQ(back.name, m.name);
        EXPECT_DOUBLE_EQ(back.value, m.value);
        EXPECT_EQ(back.unit, m.unit);
        EXPECT_EQ(back.low, m.low);
        EXPECT_EQ(back.high, m.high);
        EXPECT_EQ(back.comparison, m.comparison);
        EXPECT_EQ(back.status, m.status);
        EXPECT_EQ(back.limitSource, m.limitSource);
    }
    // Counts stay integers in the text.
    EXPECT_EQ(measurementJson(ms[1]).dump(),
              R"({"name":"bank2.differingBytes","value":33554432,"unit":"bytes","high":0,)"
              R"("comparison":"LE","status":"failed","limits":"part"})");
    // One case for each reason to refuse: no name, no value, a value given as text, an unknown
    // status, an unknown comparison, a limit given as text, and an array in place of an object.
    for (const char* bad :
         {R"({"value":1})", R"({"name":"x"})", R"({"name":"x","value":"1"})",
          R"({"name":"x","value":1,"status":"ok"})", R"({"name":"x","value":1,"comparison":"LT"})",
          R"({"name":"x","value":1,"low":"0"})", R"([1])"}) {
        Measurement m;
        EXPECT_FALSE(measurementFromJson(platform::Json::parse(bad), m)) << bad;
    }
}

TEST(Measurement, TheDiagnosisGivesFitsCheckPointsAndCounts) {
    diagnosis::TestDiagnosis d;
    auto& bank = d.compares.emplace_back();
    bank.area = "bank 2";
    bank.comparedWords = 16;
    // Adds offsets 1, 5, 9 and 13, each expecting 0x00 and reading 0x20. That makes four differing
    // bytes, a first offset of 1 and a stuck-at-1 mask of 0x20.
    for (uint32_t a = 0; a < 16; a += 4) bank.add(a + 1, 0x00, 0x20);  // bit 5 stuck at 1
    auto& scan = d.compares.emplace_back();
    scan.area = "scan bank 5";
    // Words were compared and no difference is added, so this area must yield a passed count of 0
    // and not be left out.
    scan.comparedWords = 16;
    auto& image = d.compares.emplace_back();
    image.area = "pass 3,4 image 1";
    // With four-byte words the count is given as differingWords in words, where the other two
    // areas count bytes.
    image.wordBytes = 4;
    diagnosis::ConverterFit fit;
    fit.converter = 2;
    fit.gain = 0.997;
    fit.offsetLsb = 0.6;
    fit.noiseRms = 0.51;
    // Pixel 0 reads 5 against a limit of 3 and fails; pixel 384 reads 120 within 108 to 132 and
    // passes. The last number matches the distance to the nearer limit: 3 - 5 = -2 and 132 - 120 =
    // 12.
    fit.points = {{0, 5, 0, 3, -2}, {384, 120, 108, 132, 12}};
    d.converters.push_back(fit);
    d.images = diagnosis::ImageFlow{30, 29, 35.5, nullptr};

    std::vector<Measurement> ms;
    appendDiagnosisMeasurements(diagnosis::diagnosisJson(d), ms);
    struct Expect {
        const char* name;
        double value;
        const char* unit;
        MeasurementStatus status;
    } expects[] = {
        {"bank2.differingBytes", 4, "bytes", MeasurementStatus::Failed},
        {"bank2.firstDifferingOffset", 1, "bytes", MeasurementStatus::None},
        {"bank2.stuckAt1Bits", 0x20, "mask", MeasurementStatus::None},
        {"bank2.stuckAt0Bits", 0, "mask", MeasurementStatus::None},
        {"scanBank5.differingBytes", 0, "bytes", MeasurementStatus::Passed},
        {"pass3,4.image1.differingWords", 0, "words", MeasurementStatus::Passed},
        {"A/D2.pixel0", 5, "counts", MeasurementStatus::Failed},
        {"A/D2.pixel384", 120, "counts", MeasurementStatus::Passed},
        {"A/D2.gain", 0.997, "", MeasurementStatus::None},
        {"A/D2.offset", 0.6, "LSB", MeasurementStatus::None},
        {"A/D2.noise", 0.51, "LSB", MeasurementStatus::None},
        {"images.received", 29, "images", MeasurementStatus::None},
        {"images.longestGap", 35.5, "ms", MeasurementStatus::None},
    };
    for (const auto& e : expects) {
        const Measurement* m = find(ms, e.name);
        // Stops the test on a missing name, since the next lines dereference m.
        ASSERT_TRUE(m) << e.name;
        EXPECT_DOUBLE_EQ(m->value, e.value) << e.name;
        EXPECT_EQ(m->unit, e.unit) << e.name;
        EXPECT_EQ(m->status, e.status) << e.name;
    }
    // Pixel 0 has its zero limit alone; a healthy area names no offset or bits.
    EXPECT_EQ(find(ms, "A/D2.pixel0")->comparison, Comparison::LE);
    EXPECT_FALSE(find(ms, "A/D2.pixel0")->low);
    EXPECT_EQ(find(ms, "A/D2.pixel384")->comparison, Comparison::GELE);
    EXPECT_FALSE(find(ms, "scanBank5.firstDifferingOffset"));
    EXPECT_FALSE(find(ms, "scanBank5.stuckAt1Bits"));
    EXPECT_FALSE(find(ms, "images.notNotifiedNoRequest"));
}

TEST(Measurement, PlanLimitsJudgeTheNamedMeasurementsOnly) {
    std::vector<Measurement> ms = {shownValue("A/D1.gain", 1.004, ""),
                                   shownValue("A/D2.gain", 1.05, ""),
                                   judgedValue("A/D1.pixel0", 1, "counts", std::nullopt, 3.0)};
    // An empty plan changes no verdict and returns false.
    EXPECT_FALSE(applyPlanLimits(ms, {}));
    EXPECT_EQ(ms[0].status, MeasurementStatus::None);
    // The gain of 1.05 lies above 1.03 and fails, 1.004 passes, and "other" names no measurement
    // in the list, which must not disturb the rest.
    PlanLimits limits = {{"A/D1.gain", 0.97, 1.03}, {"A/D2.gain", 0.97, 1.03}, {"other", 0.0, 1.0}};
    EXPECT_TRUE(applyPlanLimits(ms, limits));
    EXPECT_EQ(ms[0].status, MeasurementStatus::Passed);
    EXPECT_EQ(ms[0].limitSource, LimitSource::Plan);
    EXPECT_EQ(ms[1].status, MeasurementStatus::Failed);
    EXPECT_EQ(ms[2].limitSource, LimitSource::Part);
    // A plan's limit takes the place of the test's own on that measurement.
    EXPECT_FALSE(applyPlanLimits(ms, {{"A/D1.pixel0", std::nullopt, 1.0}}));
    // The call above returns false although ms[1] still holds its failed verdict, so the result
    // speaks for the limits of that call alone. The value 1 meets the new high of 1.0 exactly.
    EXPECT_EQ(ms[2].limitSource, LimitSource::Plan);
    EXPECT_EQ(*ms[2].high, 1.0);
}

TEST(Measurement, LimitRangesOfAPlan) {
    using R = std::pair<std::optional<double>, std::optional<double>>;
    struct Case {
        const char* text;
        // Empty when the text is no range. Otherwise a missing side is an open end, and a single
        // number sets both ends, so "0" means exactly 0. A range without any bound, a reversed one
        // such as "3..1", and "nan" are all refused.
        std::optional<R> range;
    } cases[] = {
        {"0.97..1.03", R{0.97, 1.03}},
        {" 0.97 .. 1.03 ", R{0.97, 1.03}},
        {"..3", R{std::nullopt, 3.0}},
        {"-14..", R{-14.0, std::nullopt}},
        {"0", R{0.0, 0.0}},
        {"+2..5", R{2.0, 5.0}},
        {"..", std::nullopt},
        {"", std::nullopt},
        {"3..1", std::nullopt},
        {"a..b", std::nullopt},
        {"1..2..3", std::nullopt},
        {"1,5", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseLimitRange(c.text), c.range) << c.text;
}

TEST(Measurement, ValueTextKeepsIntegersWhole) {
    EXPECT_EQ(measurementValueText(33554432), "33554432");
    EXPECT_EQ(measurementValueText(-14), "-14");
    // Fractions are cut to six significant digits. The same cut would turn the whole number
    // 33554432 into 3.35544e+07, which is why integers are written out in full.
    EXPECT_EQ(measurementValueText(1.004123), "1.00412");
    EXPECT_EQ(measurementValueText(0.25), "0.25");
}
