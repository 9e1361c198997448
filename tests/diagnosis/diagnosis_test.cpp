/*
 * Runs the converter fit, the compare tally and the diagnosis report on synthetic data whose right
 * answer is known beforehand. The fit tests build a 512-sample line from a chosen gain, offset and
 * noise and expect those numbers back, or a named failure state. The tally tests feed mismatches
 * one at a time or by whole chunks and check that the routes agree and that bit and address
 * verdicts follow. The last test carries one stuck bit through the tally into the JSON text and
 * the operator's lines. Random data comes from fixed seeds, so a failure repeats.
 */
#include "diagnosis/diagnosis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "diagnosis/converter_fit.h"
#include "diagnosis/data_compare.h"
#include "platform/json.h"

using namespace diagnosis;

namespace {

// A converter line as the external loop reads it: gain and offset on the ideal ramp, Gaussian
// noise, rounded and clipped to 8 bits.
std::vector<uint8_t> rampLine(double gain, double offset, double sigma, uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<uint8_t> line(512);
    for (int i = 0; i < 512; ++i) {
        // With sigma 0 the generator is not drawn from, so the line is the same for every seed.
        double v = gain * i * kIdealCountsPerPixel + offset + (sigma > 0 ? noise(gen) : 0.0);
        // std::lround returns long, so the limits are long too; std::clamp needs one common type.
        // Clipping comes before the cast because a value such as 262 would otherwise wrap to 6.
        line[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
    return line;
}

}  // namespace

TEST(ConverterFit, RecoversGainOffsetAndNoiseOfASyntheticRamp) {
    struct Case {
        double gain, offset, sigma;
    } cases[] = {
        {1.0, 0.0, 0.0},  {1.004, 0.3, 0.5},
        {0.92, 4.0, 0.8}, {1.08, -6.5, 0.5},  // the low end clips at 0 and is left out of the fit
        {1.3, 2.0, 1.0},                      // the top end clips at 255 past pixel 600: none here
    };
    for (const auto& c : cases) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            // Five seeds per case keep a pass from resting on one lucky noise sequence.
            auto line = rampLine(c.gain, c.offset, c.sigma, seed);
            ConverterFit fit = fitConverter(1, line.data(), 512, 12);
            EXPECT_EQ(fit.state, ConverterState::Working);
            EXPECT_NEAR(fit.gain, c.gain, 0.01 * c.gain) << c.gain << " " << c.offset;
            EXPECT_NEAR(fit.offsetLsb, c.offset, 0.2) << c.gain << " " << c.offset;
            // Rounding alone leaves 1/sqrt(12) of a count.
            const double expectedNoise = std::sqrt(c.sigma * c.sigma + 1.0 / 12);
            // Two independent errors add as squares: sigma 0 leaves 0.29 of a count, sigma 0.5
            // gives 0.58 and sigma 1 gives 1.04.
            EXPECT_NEAR(fit.noiseRms, expectedNoise, 0.15) << c.sigma;
        }
    }
}

TEST(ConverterFit, CheckPointMarginsAndTheLargestDeviation) {
    auto line = rampLine(1.0, 0.0, 0.0, 1);
    line[128] = 0x1A;  // 14 below the reference 0x28: 2 outside a band of 12
    ConverterFit fit = fitConverter(2, line.data(), 512, 12);
    ASSERT_EQ(fit.points.size(), 5u);
    EXPECT_EQ(fit.points[0].pixel, 0);
    // Pixel 0 has an upper limit of 3 although the band passed in is 12.
    EXPECT_EQ(fit.points[0].high, 3);
    EXPECT_EQ(fit.points[1].pixel, 128);
    // The margin is the band minus the distance, 12 - 14 = -2, so a negative value means the point
    // fails.
    EXPECT_EQ(fit.points[1].margin, -2);
    EXPECT_EQ(fit.points[4].pixel, 511);
    EXPECT_EQ(fit.maxDeviationPixel, 128);
    // The deviation keeps its sign, reading minus ideal: 26 - 40 = -14. Rounding at the other
    // pixels stays within half a count and cannot compete.
    EXPECT_NEAR(fit.maxDeviation, -14.0, 1e-9);
}

// A line that never changes has no slope to fit, so its value decides the state: 0 is dead, 255
// saturated, anything between stuck. The steep ramp shows that a line needs no constant start to
// count as saturated.
TEST(ConverterFit, ConstantOrClippedLinesNameTheConverterDeadStuckOrSaturated) {
    struct Case {
        std::vector<uint8_t> line;
        ConverterState state;
        int value;
    } cases[] = {
        {std::vector<uint8_t>(512, 0), ConverterState::Dead, 0},
        {std::vector<uint8_t>(512, 0x47), ConverterState::Stuck, 0x47},
        {std::vector<uint8_t>(512, 255), ConverterState::Saturated, 255},
        {rampLine(40.0, 0.0, 0.0, 1), ConverterState::Saturated, 255},  // clipped from pixel 21
    };
    for (const auto& c : cases) {
        ConverterFit fit = fitConverter(1, c.line.data(), 512, 12);
        EXPECT_EQ(fit.state, c.state) << c.value;
        EXPECT_EQ(fit.stuckValue, c.value);
    }
    // The control case: a normal noisy ramp must not fall into any of the failure states.
    EXPECT_EQ(fitConverter(1, rampLine(1.0, 0, 0.5, 3).data(), 512, 12).state,
              ConverterState::Working);
}

// ---- Compare tally ----

TEST(DataCompareTally, StuckBitsAndWrongBitsOverTheMismatches) {
    DataCompareTally t;
    t.wordBytes = 4;
    // Bit 4 always reads 1 where 0 was expected; bit 9 once reads 0 and once 1.
    t.add(0x100, 0x00000000, 0x00000010);
    // Here bit 9 reads 0 where 1 was expected; the next call reads 1 where 0 was expected. Having
    // been seen both ways, it is wrong but not stuck.
    t.add(0x200, 0x00000200, 0x00000010);
    t.add(0x300, 0x00000000, 0x00000210);
    EXPECT_EQ(t.mismatches, 3u);
    // The union of expected XOR read over the three calls: 0x10 | 0x210 | 0x210.
    EXPECT_EQ(t.wrongBits, 0x210u);
    EXPECT_EQ(t.stuckAtOne(), 0x10u);
    EXPECT_EQ(t.stuckAtZero(), 0u);
    EXPECT_EQ(t.firstAddress, 0x100u);
    EXPECT_EQ(t.lastAddress, 0x300u);
    EXPECT_FALSE(t.singleStuckBit());
}

TEST(DataCompareTally, TheConstantChunkPassAgreesWithWordByWord) {
    std::vector<uint8_t> chunk(0x100000, 0x56);
    std::mt19937 gen(9);
    // A random byte may happen to be 0x56 and an index may repeat, so the true mismatch count is
    // below or equal to 5000. The slow loop therefore tests every byte instead of assuming a
    // number.
    for (int i = 0; i < 5000; ++i) chunk[gen() % chunk.size()] = static_cast<uint8_t>(gen());
    DataCompareTally fast, slow;
    fast.addConstantChunk(chunk.data(), chunk.size(), 0x56, 0x300000);
    for (uint32_t j = 0; j < chunk.size(); ++j)
        if (chunk[j] != 0x56) slow.add(0x300000 + j, 0x56, chunk[j]);
    EXPECT_EQ(fast.mismatches, slow.mismatches);
    EXPECT_EQ(fast.firstAddress, slow.firstAddress);
    EXPECT_EQ(fast.lastAddress, slow.lastAddress);
    EXPECT_EQ(fast.wrongBits, slow.wrongBits);
    EXPECT_EQ(fast.stuckAtZero(), slow.stuckAtZero());
    EXPECT_EQ(fast.stuckAtOne(), slow.stuckAtOne());
    EXPECT_EQ(fast.addressAnd, slow.addressAnd);
    EXPECT_EQ(fast.addressOr, slow.addressOr);
}

TEST(DataCompareTally, AWhollyDifferingChunkSummedByWordsAgreesWithTheBytePass) {
    std::vector<uint8_t> chunk(0x100000, 0xFF);
    // One odd byte in a uniform chunk: 0xF7 still differs from 0x55, but its bit 3 reads 0. A word
    // pass that skipped it would keep bit 3 in readAnd and disagree with the byte pass.
    chunk[77] = 0xF7;
    DataCompareTally words, bytes;
    // The extra last argument passes the mismatch count, here the whole chunk, and selects the
    // summing by words; the call below omits it.
    words.addConstantChunk(chunk.data(), chunk.size(), 0x55, 0x1F00000, chunk.size());
    bytes.addConstantChunk(chunk.data(), chunk.size(), 0x55, 0x1F00000);
    EXPECT_EQ(words.mismatches, bytes.mismatches);
    EXPECT_EQ(words.firstAddress, bytes.firstAddress);
    EXPECT_EQ(words.lastAddress, bytes.lastAddress);
    EXPECT_EQ(words.wrongBits, bytes.wrongBits);
    EXPECT_EQ(words.stuckAtOne(), bytes.stuckAtOne());
    EXPECT_EQ(words.readAnd, bytes.readAnd);
    EXPECT_EQ(words.addressAnd, bytes.addressAnd);
    EXPECT_EQ(words.addressOr, bytes.addressOr);
}

TEST(DataCompareTally, AddressLineVerdicts) {
    constexpr uint32_t kArea = 0x10000;
    std::vector<uint8_t> expected(kArea);
    std::mt19937 gen(4);
    for (auto& b : expected) b = static_cast<uint8_t>(gen());
    // Gives the tally the expected content of a neighbouring address and refuses addresses outside
    // the area, which flipping an address bit could otherwise reach.
    auto at = [&](uint32_t a, uint32_t& v) {
        if (a >= kArea) return false;
        v = expected[a];
        return true;
    };

    // Address bit 9 shorted: cells with the bit clear hold what belongs with it set.
    DataCompareTally alias;
    for (uint32_t a = 0; a < kArea; ++a) {
        // For example, address 0x0010 returns the content of 0x0210. Where both cells happen to
        // hold the same byte there is no mismatch to add.
        uint8_t read = (a & 0x200) ? expected[a] : expected[a | 0x200];
        if (read != expected[a]) alias.addWithNeighbours(a, expected[a], read, kArea, at);
    }
    uint32_t bit = 0, value = 0;
    EXPECT_EQ(alias.addressVerdict(kArea, bit, value), AddressVerdict::Alias);
    EXPECT_EQ(bit, 9u);

    // Mismatches only where address bit 14 is 1 (a dead half), nothing else in common.
    DataCompareTally half;
    // The two ranges are exactly the addresses with bit 14 set; bit 15 takes both values across
    // them, so it cannot be named instead. XOR with 0xFF makes every cell differ.
    for (uint32_t a = 0x4000; a < 0x8000; ++a) half.add(a, expected[a], expected[a] ^ 0xFF);
    for (uint32_t a = 0xC000; a < kArea; ++a) half.add(a, expected[a], expected[a] ^ 0xFF);
    EXPECT_EQ(half.addressVerdict(kArea, bit, value), AddressVerdict::OnlyWhere);
    EXPECT_EQ(bit, 14u);
    EXPECT_EQ(value, 1u);

    // A stuck data bit over the whole area names no address line.
    DataCompareTally data;
    // Bit 3 is clear in random cells all over the area, so the mismatches show both values of
    // every address bit.
    for (uint32_t a = 0; a < kArea; ++a)
        if (!(expected[a] & 8)) data.addWithNeighbours(a, expected[a], expected[a] | 8, kArea, at);
    EXPECT_EQ(data.addressVerdict(kArea, bit, value), AddressVerdict::None);
    EXPECT_TRUE(data.singleStuckBit());
}

TEST(Diagnosis, ReportAndLinesNameTheFault) {
    TestDiagnosis d;
    d.compareAreaBytes = 0x2000000;
    DataCompareTally& t = d.compares.emplace_back();
    t.area = "bank 0";
    t.comparedWords = 0x2000000;
    std::vector<uint8_t> chunk(0x100000, 0x5D);  // 0x55 with bit 3 stuck at 1
    for (uint32_t c = 0; c < 32; ++c)
        t.addConstantChunk(chunk.data(), chunk.size(), 0x55, c * 0x100000);
    std::string flat;
    // Spaces and line breaks are dropped so that the searches below do not depend on the JSON
    // layout.
    for (char ch : platform::jsonText(diagnosisJson(d), false))
        if (ch != ' ' && ch != '\n') flat += ch;
    // 32 chunks of 0x100000 bytes, all of them wrong: 32 * 1048576 = 33554432.
    EXPECT_NE(flat.find("\"mismatches\":33554432"), std::string::npos) << flat;
    EXPECT_NE(flat.find("\"stuckAt1\":[3]"), std::string::npos) << flat;
    auto lines = describeDiagnosis(d);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "  誤りビット 3  1固着 3");
}
