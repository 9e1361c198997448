// The run rules and the capability indices on series made to complete each rule exactly at
// their last point: centre 0, σ 1, so each value reads as its distance in σ.
#include "fleet/spc.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using fleet::RuleSet;

struct RuleCase {
    const char* what;
    RuleSet rules;
    std::vector<double> values;
    std::vector<int> lastFlags;  // the rules the last point completes
};

TEST(SpcRules, EachRuleFiresOnTheSeriesThatCompletesIt) {
    fleet::ControlLimits l;
    l.centre = 0;
    l.sigma = 1;
    // Near misses stand beside the hits: 3.0 is not beyond 3σ, and a first value of -0.1 leaves
    // only seven on one side. In the last case 3.5 is beyond 3σ and, with 2.5, makes two of three
    // beyond 2σ, so rules 1 and 5 are both flagged.
    const RuleCase cases[] = {
        {"WE1: beyond 3σ", RuleSet::WesternElectric, {0.1, -0.2, 3.2}, {1}},
        {"WE1: on 3σ is inside", RuleSet::WesternElectric, {0.1, -0.2, 3.0}, {}},
        {"WE2: 2 of 3 beyond 2σ, one side", RuleSet::WesternElectric, {2.5, 0.3, 2.1}, {2}},
        {"WE2: the two on opposite sides", RuleSet::WesternElectric, {-2.5, 0.3, 2.1}, {}},
        {"WE3: 4 of 5 beyond 1σ", RuleSet::WesternElectric, {1.5, 1.2, 0.2, 1.1, 1.3}, {3}},
        {"WE4: 8 on one side",
         RuleSet::WesternElectric,
         {0.1, 0.2, 0.3, 0.1, 0.2, 0.4, 0.1, 0.2},
         {4}},
        {"WE4: 7 are not enough",
         RuleSet::WesternElectric,
         {-0.1, 0.2, 0.3, 0.1, 0.2, 0.4, 0.1, 0.2},
         {}},
        {"Nelson 2: 9 on one side",
         RuleSet::Nelson,
         {-0.3, -0.2, -0.1, -0.4, -0.2, -0.3, -0.1, -0.2, -0.3},
         {2}},
        {"Nelson 3: 6 rising", RuleSet::Nelson, {-0.5, -0.3, -0.1, 0.1, 0.3, 0.5}, {3}},
        {"Nelson 4: 14 alternating",
         RuleSet::Nelson,
         {0.1, -0.1, 0.1, -0.1, 0.1, -0.1, 0.1, -0.1, 0.1, -0.1, 0.1, -0.1, 0.1, -0.1},
         {4}},
        {"Nelson 7: 15 within 1σ",
         RuleSet::Nelson,
         {0.5, 0.2, -0.3, 0.4, 0.1, -0.2, 0.3, -0.4, 0.2, 0.1, -0.1, 0.3, -0.2, 0.1, -0.3},
         {7}},
        {"Nelson 8: 8 beyond 1σ on both sides",
         RuleSet::Nelson,
         {1.5, -1.5, 1.2, -1.2, 1.4, -1.3, 1.1, -1.6},
         {8}},
        {"Nelson 1 and 5 at once", RuleSet::Nelson, {0, 2.5, 3.5}, {1, 5}},
    };
    for (const auto& c : cases) {
        auto flags = fleet::flagRules(c.values, l, c.rules);
        // flagRules gives a list of rules for each value. The sizes are compared first because
        // back() needs a result that is not empty.
        ASSERT_EQ(flags.size(), c.values.size()) << c.what;
        EXPECT_EQ(flags.back(), c.lastFlags) << c.what;
    }
}

TEST(SpcLimits, FromTheBaselineInItsOrderAndTheCapabilityAgainstBothLimits) {
    // Mean 10, moving ranges 1, 2, 1: MR̄ 4/3, σ̂ = MR̄ / 1.128.
    auto l = fleet::controlLimits({9, 10, 12, 11, 8 + 0.0});
    ASSERT_TRUE(l);
    EXPECT_DOUBLE_EQ(l->centre, 10);
    // The ranges are between neighbours in the order given: 9 to 10, 10 to 12, 12 to 11 and 11 to
    // 8 give 1, 2, 1 and 3, so mrBar is 1.75 and sigma about 1.55. Sorting the values first would
    // change them.
    EXPECT_DOUBLE_EQ(l->mrBar, (1 + 2 + 1 + 3) / 4.0);
    EXPECT_DOUBLE_EQ(l->sigma, l->mrBar / 1.128);
    // A single value has no neighbour, so there is no moving range and no limits.
    EXPECT_FALSE(fleet::controlLimits({1.0}));

    // cp and cpk use the first sigma, 0.5, while pp and ppk use the second, 1.0. cp is (14 - 8) /
    // (6 × 0.5) = 2; cpk takes the nearer limit, 10.5 - 8 = 2.5, over 3 × 0.5.
    auto c = fleet::capability(10.5, 0.5, 1.0, 8.0, 14.0);
    EXPECT_DOUBLE_EQ(*c.cp, 6.0 / 3.0);
    EXPECT_DOUBLE_EQ(*c.cpk, 2.5 / 1.5);
    EXPECT_DOUBLE_EQ(*c.pp, 1.0);
    EXPECT_DOUBLE_EQ(*c.ppk, 2.5 / 3.0);
    // Without a lower limit cpk is empty, even though the upper one is given.
    EXPECT_FALSE(fleet::capability(10, 0.5, 1, std::nullopt, 14.0).cpk);
    // Each bound belongs to the better reading: 1.33 is already 良好 and 1.0 already 要注意.
    EXPECT_EQ(fleet::capabilityReading(1.33), "良好");
    EXPECT_EQ(fleet::capabilityReading(1.0), "要注意");
    EXPECT_EQ(fleet::capabilityReading(0.99), "不足");
}

}  // namespace
