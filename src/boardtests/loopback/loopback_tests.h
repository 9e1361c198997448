#pragma once
// Tests of catalogue entries 3 and 4 (their notification handlers belong to LoopbackArea).
#include <cstdint>

class TestContext;
class LoopbackArea;

int32_t LoopCompareTest(TestContext& context, LoopbackArea& area);
int32_t LoopImageTest(TestContext& context, LoopbackArea& area);

// The image index set into scan bank `bank` on its free notification number k (0 to 6).
uint32_t LoopImageRotation(uint32_t bank, uint32_t k);

// The expected word at word index k of a looped compare image (32 MB, 0x800000 words).
inline uint32_t LoopCompareExpectedWord(uint32_t k) {
    return ((k >> 22) ? 0x80000000u : 0u) | (k & 0x1FFFFF);
}

// Checks one compare image word by word. Only `availableBytes` (at most 32 MB) are read;
// words beyond them count as zero. Returns true and the byte offset, expected and found
// word of the first difference, or false when all 0x800000 words match.
bool FindLoopCompareMismatch(const uint8_t* image, uint32_t availableBytes, uint32_t& address,
                             uint32_t& expected, uint32_t& found);
