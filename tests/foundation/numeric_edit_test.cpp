/*
 * Checks how the text of a numeric edit becomes a 32-bit number and how numbers are shown again. A
 * table drives parseNumericEdit in base 10 and 16, and plain tests cover the length limit and the
 * two formatters. Text without leading digits gives 0 instead of an error.
 */
#include "platform/numeric_edit.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct Case {
    const char* text;
    int base;
    uint32_t expected;
};

// GoogleTest finds this through the namespace of Case. Without it, a row would be printed as raw
// bytes, pointer included.
void PrintTo(const Case& c, std::ostream* out) { *out << '"' << c.text << "\" base " << c.base; }

class NumericEditTest : public ::testing::TestWithParam<Case> {};

TEST_P(NumericEditTest, ConvertsAsTheEditsDo) {
    const Case& c = GetParam();
    EXPECT_EQ(platform::parseNumericEdit(c.text, c.base), c.expected)
        << '"' << c.text << "\" base " << c.base;
}

// Values from 2^32 up stop at 0xFFFFFFFF instead of wrapping, while -2 does wrap, to 0xFFFFFFFE.
// In base 10, 0x10 ends at the x and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, NumericEditTest,
    ::testing::Values(Case{"", 10, 0}, Case{"abc", 10, 0}, Case{"0", 10, 0}, Case{"3x", 10, 3},
                      Case{" 12", 10, 12}, Case{"\t 7", 10, 7}, Case{"+5", 10, 5},
                      Case{"-1", 10, 0xFFFFFFFFu}, Case{"-2", 16, 0xFFFFFFFEu},
                      Case{"4294967295", 10, 0xFFFFFFFFu}, Case{"4294967296", 10, 0xFFFFFFFFu},
                      Case{"99999999999", 10, 0xFFFFFFFFu}, Case{"-99999999999", 10, 0xFFFFFFFFu},
                      Case{"1ff", 16, 0x1ff}, Case{"0x1FF", 16, 0x1ff}, Case{"0X10", 16, 0x10},
                      Case{"0x", 16, 0}, Case{"0xg", 16, 0}, Case{"xyz", 16, 0},
                      Case{"ffffffff", 16, 0xFFFFFFFFu}, Case{"100000000", 16, 0xFFFFFFFFu},
                      Case{"0x10", 10, 0}, Case{"12 34", 10, 12},
                      // Only the first 15 characters count: the 16th digit is not read.
                      Case{"000000000000001", 10, 1}, Case{"0000000000000012", 10, 1}));

TEST(NumericEdit, BlanksCountTowardsTheFifteenCharacters) {
    // Here the digit is the 15th character; one more blank pushes it out.
    EXPECT_EQ(platform::parseNumericEdit(std::string(14, ' ') + "5", 10), 5u);
    EXPECT_EQ(platform::parseNumericEdit(std::string(15, ' ') + "5", 10), 0u);
}

TEST(NumericEditFormat, ShowsLowerCaseWithoutPrefixOrZeros) {
    EXPECT_EQ(platform::formatHex(0x1FF), "1ff");
    EXPECT_EQ(platform::formatHex(0), "0");
    EXPECT_EQ(platform::formatDecimal(3000), "3000");
}

}  // namespace
