/*
 * Sums the mismatches of a chunk filled with one expected byte, and names the address line that
 * may explain an area's mismatches. Both compare paths reduce a chunk to a few AND and OR masks,
 * which are then folded into the running tally. The address verdict reads those accumulated masks,
 * so it belongs after the last chunk. Chunks must come in ascending order, because the last
 * address is overwritten, not compared.
 */
#include "diagnosis/data_compare.h"

#include <bit>
#include <cstring>

namespace diagnosis {

void DataCompareTally::addConstantChunk(const uint8_t* data, std::size_t count, uint8_t expected,
                                        uint32_t baseAddress, std::size_t knownMismatches) {
    if (count != 0 && knownMismatches == count) {
        // Every byte differs: only the AND and OR of what was read are left to find, eight
        // bytes at a time.
        // Sixteen bytes a lane, four lanes a step: the pass runs at cache speed.
        typedef uint64_t Lane __attribute__((vector_size(16)));
        Lane a = ~Lane{}, o = Lane{};
        std::size_t j = 0;
        for (; j + 64 <= count; j += 64) {
            Lane w[4];
            std::memcpy(w, data + j, 64);
            a &= (w[0] & w[1]) & (w[2] & w[3]);
            o |= (w[0] | w[1]) | (w[2] | w[3]);
        }
        uint64_t wAnd = a[0] & a[1], wOr = o[0] | o[1];
        for (; j + 8 <= count; j += 8) {
            uint64_t w;
            std::memcpy(&w, data + j, 8);
            wAnd &= w;
            wOr |= w;
        }
        uint8_t rAnd = 0xFF, rOr = 0;
        // Folds the eight byte positions into one byte; the position does not matter, since every
        // byte has the same expected value.
        for (int b = 0; b < 8; ++b) {
            rAnd &= static_cast<uint8_t>(wAnd >> (8 * b));
            rOr |= static_cast<uint8_t>(wOr >> (8 * b));
        }
        for (; j < count; ++j) {
            rAnd &= data[j];
            rOr |= data[j];
        }
        const uint32_t span = static_cast<uint32_t>(count - 1);
        mergeConstant(expected, rAnd, rOr, baseAddress, baseAddress, baseAddress + span,
                      static_cast<uint32_t>(count), 0, span, data[0]);
        return;
    }
    std::size_t first = 0;
    while (first < count && data[first] == expected) ++first;
    if (first == count) return;
    // The mismatch at first stops the backward scan, so it needs no bound of its own.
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
        // Matching bytes feed neutral values, all ones to an AND and 0 to an OR, so only
        // mismatches shape the masks.
        rAnd &= m ? r : uint8_t{0xFF};
        rOr |= m ? r : uint8_t{0};
        aAnd &= m ? a : ~0u;
        aOr |= m ? a : 0u;
        n += m;
    }
    mergeConstant(expected, rAnd, rOr, baseAddress, baseAddress + static_cast<uint32_t>(first),
                  baseAddress + static_cast<uint32_t>(last), n, aAnd, aOr, data[first]);
}

void DataCompareTally::mergeConstant(uint8_t expected, uint8_t rAnd, uint8_t rOr, uint32_t base,
                                     uint32_t first, uint32_t last, uint32_t n, uint32_t aAnd,
                                     uint32_t aOr, uint8_t firstValue) {
    if (mismatches == 0) {
        firstAddress = first;
        firstExpected = expected;
        firstRead = firstValue;
    }
    mismatches += n;
    lastAddress = last;
    const uint32_t e = expected;
    // With one expected value, the AND shows each bit that ever dropped and the OR each bit that
    // ever rose. Expected 0x55 with reads 0x54 and 0x51 gives rAnd 0x50 and wrongDown 0x05.
    wrongDown |= e & ~uint32_t{rAnd};
    wrongUp |= ~e & rOr & 0xFFu;
    wrongBits |= (e & ~uint32_t{rAnd}) | (~e & rOr & 0xFFu);
    expectedOnes |= e;
    expectedOnesRead1 |= e & rOr;
    expectedZeros |= ~e & 0xFFu;
    expectedZerosRead0 |= ~e & ~uint32_t{rAnd} & 0xFFu;
    readAnd &= rAnd;
    readOr |= rOr;
    // The chunk's offsets (aAnd, aOr) sit below the base, a multiple of the chunk's size.
    addressAnd &= base | aAnd;
    addressOr |= base | aOr;
}

AddressVerdict DataCompareTally::addressVerdict(uint32_t areaBytes, uint32_t& bit,
                                                uint32_t& value) const {
    if (mismatches == 0) return AddressVerdict::None;
    // An alias outranks the position test below; among several candidate bits the lowest is named.
    if (aliasChecked > 0 && aliasBits != 0) {
        bit = static_cast<uint32_t>(std::countr_zero(aliasBits));
        value = 0;
        return AddressVerdict::Alias;
    }
    if (mismatches < 2) return AddressVerdict::None;
    uint32_t lines = 0;
    // The 64-bit shift lets the loop end for areas above 2 GiB, where b reaches 32.
    for (uint32_t b = addressBitFloor(); (1ull << b) < areaBytes; ++b) lines |= 1u << b;
    // A line is fixed when it was 1 in every mismatch address or 0 in every one. Byte mismatches
    // at 0x20 and 0x3F in a 0x40-byte area leave only bit 5 fixed, with value 1.
    const uint32_t fixed = (addressAnd | ~addressOr) & lines;
    if (std::popcount(fixed) != 1) return AddressVerdict::None;
    bit = static_cast<uint32_t>(std::countr_zero(fixed));
    value = (addressAnd >> bit) & 1u;
    return AddressVerdict::OnlyWhere;
}

}  // namespace diagnosis
