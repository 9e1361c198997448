// The vector searches of the loop compare (SSE2, and AVX2 where the processor has it) against
// the portable one: the compare reports whatever the processor's path finds, so every path
// must name the same first differing word.
#include "boardtests/loopback/loop_compare_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "boardtests/loopback/loopback_tests.h"

namespace {

using loopscan::Path;

constexpr Path kPaths[] = {Path::Portable, Path::Sse2, Path::Avx2, Path::Best};
const char* nameOf(Path p) {
    return p == Path::Portable ? "portable"
           : p == Path::Sse2   ? "SSE2"
           : p == Path::Avx2   ? "AVX2"
                               : "best";
}

// The pattern's first `words` words, `offset` bytes into the buffer (so an image at any
// alignment can be searched).
struct Image {
    std::vector<uint8_t> bytes;
    std::size_t offset;
    Image(uint32_t words, std::size_t offset)
        : bytes(words * std::size_t{4} + offset + 4), offset(offset) {
        for (uint32_t k = 0; k < words; ++k) {
            const uint32_t w = LoopCompareExpectedWord(k);
            std::memcpy(data() + std::size_t{k} * 4, &w, 4);
        }
    }
    uint8_t* data() { return bytes.data() + offset; }
};

// Every path's answer, with the portable one's first: the one the others must give.
std::vector<uint32_t> answers(const uint8_t* image, uint32_t words) {
    std::vector<uint32_t> out;
    for (Path p : kPaths) out.push_back(loopscan::firstDifference(image, words, p));
    return out;
}

void expectAllPaths(const uint8_t* image, uint32_t words, uint32_t want, const char* what) {
    const auto got = answers(image, words);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want) << nameOf(kPaths[i]) << ", " << what << ", " << words << " words";
}

TEST(LoopCompareScan, TheVectorPathsAreThoseOfTheProcessor) {
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_TRUE(loopscan::hasVectorPath());
#endif
    // A machine without AVX2 tests the SSE2 path twice: say which ran.
    std::printf("the best path here uses %s\n", loopscan::hasAvx2() ? "AVX2" : "SSE2");
}

TEST(LoopCompareScan, IntactPatternsOfOddSizesAtEveryAlignmentHaveNoDifference) {
    for (uint32_t words : {0u, 1u, 7u, 8u, 9u, 255u, 256u, 257u, 511u, 1000u, 4096u + 33u})
        for (std::size_t offset = 0; offset < 4; ++offset) {
            Image image(words, offset);
            expectAllPaths(image.data(), words, words, "intact");
        }
}

TEST(LoopCompareScan, AMismatchAtEveryPositionIsFoundThere) {
    // Three whole chunks and a part of one, at an odd alignment; each word in turn differs
    // in one bit (every bit of a word in turn), and a later word differs as well.
    constexpr uint32_t kWords = 3 * 256 + 77;
    Image image(kWords, 1);
    for (uint32_t k = 0; k < kWords; ++k) {
        uint8_t* word = image.data() + std::size_t{k} * 4;
        uint8_t* later = image.data() + std::size_t{(k + 300) % kWords} * 4;
        const bool withLater = k + 300 < kWords;
        word[k % 32 / 8] ^= static_cast<uint8_t>(1u << (k % 8));
        if (withLater) later[3] ^= 0x80;
        expectAllPaths(image.data(), kWords, k, "one word changed");
        word[k % 32 / 8] ^= static_cast<uint8_t>(1u << (k % 8));
        if (withLater) later[3] ^= 0x80;
    }
    expectAllPaths(image.data(), kWords, kWords, "restored");
}

TEST(LoopCompareScan, RandomDataAndRandomDamageGiveTheSameAnswerOnEveryPath) {
    std::mt19937 random(20270104);
    std::vector<uint8_t> noise(64 * 1024 + 3);
    for (auto& b : noise) b = static_cast<uint8_t>(random());
    expectAllPaths(noise.data() + 3, 16 * 1024, 0, "random bytes");
    // Patterns with a stretch of random bytes somewhere: some words of it may match by chance.
    for (int round = 0; round < 300; ++round) {
        const uint32_t words = random() % 5000;
        Image image(words, random() % 4);
        const uint32_t from = words ? random() % words : 0;
        const uint32_t length = std::min<uint32_t>(words - from, random() % 8);
        for (uint32_t i = 0; i < length * 4; ++i)
            image.data()[std::size_t{from} * 4 + i] = static_cast<uint8_t>(random() % 4);
        const auto got = answers(image.data(), words);
        for (std::size_t i = 1; i < got.size(); ++i)
            ASSERT_EQ(got[i], got[0]) << nameOf(kPaths[i]) << ", " << words << " words, damage at "
                                      << from << " for " << length;
    }
}

TEST(LoopCompareScan, TheWholeImageAcrossItsBlockBoundaries) {
    // The pattern starts again every 0x200000 words, with the top bit from 0x400000 on.
    constexpr uint32_t kWords = 0x800000;
    Image image(kWords, 0);
    expectAllPaths(image.data(), kWords, kWords, "intact image");
    for (uint32_t k : {0x1FFFFFu, 0x200000u, 0x3FFFFFu, 0x400000u, 0x400001u, 0x7FFFFFu}) {
        uint8_t* word = image.data() + std::size_t{k} * 4;
        word[0] ^= 0x10;
        expectAllPaths(image.data(), kWords, k, "one word changed");
        word[0] ^= 0x10;
    }
}

}  // namespace
