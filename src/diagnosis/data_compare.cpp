#include "diagnosis/data_compare.h"

#include <bit>

namespace diagnosis {

void DataCompareTally::addConstantChunk(const uint8_t* data, std::size_t count, uint8_t expected,
                                        uint32_t baseAddress) {
    std::size_t first = 0;
    while (first < count && data[first] == expected) ++first;
    if (first == count) return;
    std::size_t last = count - 1;
    while (data[last] == expected) --last;

    // Branch-free over the stretch between the first and the last mismatch, so a dead bank
    // costs a fraction of the compare that found it.
    uint8_t rAnd = 0xFF, rOr = 0;
    uint32_t aAnd = ~0u, aOr = 0, n = 0;
    for (std::size_t j = first; j <= last; ++j) {
        const uint8_t r = data[j];
        const bool m = r != expected;
        const uint32_t a = static_cast<uint32_t>(j);
        rAnd &= m ? r : uint8_t{0xFF};
        rOr |= m ? r : uint8_t{0};
        aAnd &= m ? a : ~0u;
        aOr |= m ? a : 0u;
        n += m;
    }
    if (mismatches == 0) {
        firstAddress = baseAddress + static_cast<uint32_t>(first);
        firstExpected = expected;
        firstRead = data[first];
    }
    mismatches += n;
    lastAddress = baseAddress + static_cast<uint32_t>(last);
    const uint32_t e = expected;
    wrongBits |= (e & ~uint32_t{rAnd}) | (~e & rOr & 0xFFu);
    expectedOnes |= e;
    expectedOnesRead1 |= e & rOr;
    expectedZeros |= ~e & 0xFFu;
    expectedZerosRead0 |= ~e & ~uint32_t{rAnd} & 0xFFu;
    readAnd &= rAnd;
    readOr |= rOr;
    // The chunk's offsets share the base's high bits; the base is a multiple of the chunk.
    addressAnd &= baseAddress | aAnd;
    addressOr |= baseAddress | aOr;
}

AddressVerdict DataCompareTally::addressVerdict(uint32_t areaBytes, uint32_t& bit,
                                                uint32_t& value) const {
    if (mismatches == 0) return AddressVerdict::None;
    if (aliasChecked > 0 && aliasBits != 0) {
        bit = static_cast<uint32_t>(std::countr_zero(aliasBits));
        value = 0;
        return AddressVerdict::Alias;
    }
    if (mismatches < 2) return AddressVerdict::None;
    uint32_t lines = 0;
    for (uint32_t b = addressBitFloor(); (1ull << b) < areaBytes; ++b) lines |= 1u << b;
    const uint32_t fixed = (addressAnd | ~addressOr) & lines;
    if (std::popcount(fixed) != 1) return AddressVerdict::None;
    bit = static_cast<uint32_t>(std::countr_zero(fixed));
    value = (addressAnd >> bit) & 1u;
    return AddressVerdict::OnlyWhere;
}

}  // namespace diagnosis
