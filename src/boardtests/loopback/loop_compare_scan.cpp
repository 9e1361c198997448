#include "boardtests/loopback/loop_compare_scan.h"

#include <cstddef>
#include <cstring>

#include "boardtests/loopback/loopback_tests.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#include <immintrin.h>
// The C library has already asked the processor what it has; asking it again through
// __builtin_cpu_supports would start every process with a second round of CPUID, which a
// virtual machine answers slowly. (Its header is C that GCC alone takes in C++.)
#if defined(__GLIBC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define ZORVANE_GLIBC_CPU_FEATURES 1
#endif
#define ZORVANE_LOOPSCAN_VECTOR 1
#endif

namespace loopscan {

namespace {

// Whole chunks are checked without a branch per word; the first chunk with a difference is
// then searched word by word. A chunk starts at a multiple of its size, which divides the
// 0x200000-word blocks of the pattern, so its expected words are its first one plus 0, 1, 2...
constexpr uint32_t kChunkWords = 256;
constexpr std::size_t kChunkBytes = kChunkWords * 4;

const uint8_t* chunkAt(const uint8_t* image, uint32_t chunk) {
    return image + static_cast<std::size_t>(chunk) * kChunkBytes;
}

uint32_t wordAt(const uint8_t* image, uint32_t k) {
    uint32_t w;
    std::memcpy(&w, image + static_cast<std::size_t>(k) * 4, 4);
    return w;
}

// The first of `chunks` whole chunks that holds a difference, or `chunks`.
uint32_t firstDifferingChunkPortable(const uint8_t* image, uint32_t chunks) {
    for (uint32_t c = 0; c < chunks; ++c) {
        const uint8_t* p = chunkAt(image, c);
        const uint32_t base = LoopCompareExpectedWord(c * kChunkWords);
        uint32_t diff = 0;
        for (uint32_t i = 0; i < kChunkWords; ++i) {
            uint32_t w;
            std::memcpy(&w, p + i * 4, 4);
            diff |= w ^ (base + i);
        }
        if (diff != 0) return c;
    }
    return chunks;
}

#ifdef ZORVANE_LOOPSCAN_VECTOR
// Four loads a step into four accumulators, so the loads never wait on one another; each
// lane's expected word moves on by the step's width.
uint32_t firstDifferingChunkSse2(const uint8_t* image, uint32_t chunks) {
    const __m128i step = _mm_set1_epi32(16);
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    for (uint32_t c = 0; c < chunks; ++c) {
        const uint8_t* p = chunkAt(image, c);
        const __m128i base = _mm_add_epi32(
            _mm_set1_epi32(static_cast<int>(LoopCompareExpectedWord(c * kChunkWords))), lanes);
        __m128i e0 = base, e1 = _mm_add_epi32(base, _mm_set1_epi32(4));
        __m128i e2 = _mm_add_epi32(base, _mm_set1_epi32(8));
        __m128i e3 = _mm_add_epi32(base, _mm_set1_epi32(12));
        __m128i d0 = _mm_setzero_si128(), d1 = d0, d2 = d0, d3 = d0;
        for (uint32_t i = 0; i < kChunkWords / 16; ++i, p += 64) {
            const auto* v = reinterpret_cast<const __m128i*>(p);
            d0 = _mm_or_si128(d0, _mm_xor_si128(_mm_loadu_si128(v), e0));
            d1 = _mm_or_si128(d1, _mm_xor_si128(_mm_loadu_si128(v + 1), e1));
            d2 = _mm_or_si128(d2, _mm_xor_si128(_mm_loadu_si128(v + 2), e2));
            d3 = _mm_or_si128(d3, _mm_xor_si128(_mm_loadu_si128(v + 3), e3));
            e0 = _mm_add_epi32(e0, step);
            e1 = _mm_add_epi32(e1, step);
            e2 = _mm_add_epi32(e2, step);
            e3 = _mm_add_epi32(e3, step);
        }
        const __m128i d = _mm_or_si128(_mm_or_si128(d0, d1), _mm_or_si128(d2, d3));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) != 0xFFFF) return c;
    }
    return chunks;
}

__attribute__((target("avx2"))) uint32_t firstDifferingChunkAvx2(const uint8_t* image,
                                                                 uint32_t chunks) {
    const __m256i step = _mm256_set1_epi32(32);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (uint32_t c = 0; c < chunks; ++c) {
        const uint8_t* p = chunkAt(image, c);
        const __m256i base = _mm256_add_epi32(
            _mm256_set1_epi32(static_cast<int>(LoopCompareExpectedWord(c * kChunkWords))), lanes);
        __m256i e0 = base, e1 = _mm256_add_epi32(base, _mm256_set1_epi32(8));
        __m256i e2 = _mm256_add_epi32(base, _mm256_set1_epi32(16));
        __m256i e3 = _mm256_add_epi32(base, _mm256_set1_epi32(24));
        __m256i d0 = _mm256_setzero_si256(), d1 = d0, d2 = d0, d3 = d0;
        for (uint32_t i = 0; i < kChunkWords / 32; ++i, p += 128) {
            // (No lambda: it would not inherit the function's target.)
            const auto* v = reinterpret_cast<const __m256i*>(p);
            d0 = _mm256_or_si256(d0, _mm256_xor_si256(_mm256_loadu_si256(v), e0));
            d1 = _mm256_or_si256(d1, _mm256_xor_si256(_mm256_loadu_si256(v + 1), e1));
            d2 = _mm256_or_si256(d2, _mm256_xor_si256(_mm256_loadu_si256(v + 2), e2));
            d3 = _mm256_or_si256(d3, _mm256_xor_si256(_mm256_loadu_si256(v + 3), e3));
            e0 = _mm256_add_epi32(e0, step);
            e1 = _mm256_add_epi32(e1, step);
            e2 = _mm256_add_epi32(e2, step);
            e3 = _mm256_add_epi32(e3, step);
        }
        const __m256i d = _mm256_or_si256(_mm256_or_si256(d0, d1), _mm256_or_si256(d2, d3));
        if (!_mm256_testz_si256(d, d)) return c;
    }
    return chunks;
}

bool processorHasAvx2() {
#ifdef ZORVANE_GLIBC_CPU_FEATURES
    return CPU_FEATURE_ACTIVE(AVX2);
#else
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#endif
}
#endif

uint32_t firstDifferingChunk(const uint8_t* image, uint32_t chunks, Path path) {
#ifdef ZORVANE_LOOPSCAN_VECTOR
    if ((path == Path::Avx2 || path == Path::Best) && processorHasAvx2())
        return firstDifferingChunkAvx2(image, chunks);
    if (path != Path::Portable) return firstDifferingChunkSse2(image, chunks);
#else
    (void)path;
#endif
    return firstDifferingChunkPortable(image, chunks);
}

}  // namespace

bool hasVectorPath() {
#ifdef ZORVANE_LOOPSCAN_VECTOR
    return true;
#else
    return false;
#endif
}

bool hasAvx2() {
#ifdef ZORVANE_LOOPSCAN_VECTOR
    return processorHasAvx2();
#else
    return false;
#endif
}

uint32_t firstDifference(const uint8_t* image, uint32_t words, Path path) {
    const uint32_t chunks = words / kChunkWords;
    for (uint32_t k = firstDifferingChunk(image, chunks, path) * kChunkWords; k < words; ++k)
        if (wordAt(image, k) != LoopCompareExpectedWord(k)) return k;
    return words;
}

}  // namespace loopscan
