#pragma once
// The loop compare's search for the first differing word of a compare image. Both 32 MB
// images of a pass are searched while the scan waits, so the search runs at what one core
// reads: with AVX2 where the processor has it, else SSE2, else word by word. Kept apart so
// the tests can hold every path to the portable one.
#include <cstdint>

namespace loopscan {

enum class Path {
    Portable,  // word by word: any compiler, any processor
    Sse2,      // 16 bytes a load (every x86-64 processor)
    Avx2,      // 32 bytes a load, where the processor has AVX2 (else as Sse2)
    Best,      // the fastest this processor has
};

// Whether Path::Sse2 and Path::Avx2 have a vector implementation in this build.
bool hasVectorPath();
// Whether Path::Avx2 (and so Path::Best) uses AVX2 on this processor.
bool hasAvx2();

// The index of the first of `words` words at image (any alignment) that differs from
// LoopCompareExpectedWord, or `words` when none does. Every path gives the same index.
uint32_t firstDifference(const uint8_t* image, uint32_t words, Path path = Path::Best);

}  // namespace loopscan
