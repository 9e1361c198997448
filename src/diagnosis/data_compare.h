#pragma once
// What the mismatches of one compared area (a frame memory bank, a scan bank, a looped image)
// say about the fault: which data bits were wrong and in which direction, where the mismatches
// lie, and whether an address line explains them. Filled while the test compares, from data
// it already holds; nothing here touches the board.
#include <cstddef>
#include <cstdint>
#include <string>

namespace diagnosis {

// What the addresses of the mismatches point at.
enum class AddressVerdict {
    None,
    Alias,      // the data read is what belongs at the address with that bit flipped
    OnlyWhere,  // every mismatch lies where the address bit has one value
};

struct DataCompareTally {
    std::string area;        // "bank 2", "scan bank 5", "image 1"
    uint32_t areaIndex = 0;  // the bank's or image's number
    uint32_t wordBytes = 1;  // 1 for byte compares, 4 for word compares
    uint64_t comparedWords = 0;
    uint64_t mismatches = 0;                     // mismatching words (bytes when wordBytes is 1)
    uint64_t loggedMismatches = 0;               // those the log shows (a bounded log shows fewer)
    uint32_t firstAddress = 0, lastAddress = 0;  // byte offsets inside the area
    uint32_t firstExpected = 0, firstRead = 0;

    // Bit masks over all mismatches.
    uint32_t wrongBits = 0;               // OR of expected XOR read
    uint32_t wrongUp = 0, wrongDown = 0;  // read 1 where 0 was expected, and the reverse
    uint32_t expectedOnes = 0;            // bits expected 1 in some mismatch
    uint32_t expectedOnesRead1 = 0;       // ... and read 1 there
    uint32_t expectedZeros = 0;           // bits expected 0 in some mismatch
    uint32_t expectedZerosRead0 = 0;
    uint32_t readAnd = ~0u, readOr = 0;  // of the words read at mismatches
    uint32_t addressAnd = ~0u, addressOr = 0;

    // Address bits whose flip explains every mismatch checked so far (see addWithNeighbours).
    uint32_t aliasBits = 0;
    uint32_t aliasChecked = 0;

    // One mismatching word at byte offset `address`.
    void add(uint32_t address, uint32_t expected, uint32_t read) {
        if (mismatches == 0) {
            firstAddress = address;
            firstExpected = expected;
            firstRead = read;
        }
        ++mismatches;
        lastAddress = address;
        const uint32_t mask = wordMask();
        wrongBits |= (expected ^ read) & mask;
        wrongUp |= ~expected & read & mask;
        wrongDown |= expected & ~read & mask;
        expectedOnes |= expected;
        expectedOnesRead1 |= expected & read;
        expectedZeros |= ~expected & mask;
        expectedZerosRead0 |= ~expected & ~read & mask;
        readAnd &= read;
        readOr |= read;
        addressAnd &= address;
        addressOr |= address;
    }

    // A mismatch that also looks at the data expected at the addresses one address bit away
    // (expectedAt(address) gives it, or false when that address lies outside the area). Only
    // the first few mismatches are looked at this way: they settle the question cheaply.
    template <typename ExpectedAt>
    void addWithNeighbours(uint32_t address, uint32_t expected, uint32_t read, uint32_t areaBytes,
                           ExpectedAt expectedAt) {
        add(address, expected, read);
        if (aliasChecked >= kAliasSamples) return;
        uint32_t explains = 0;
        for (uint32_t bit = addressBitFloor(); (1ull << bit) < areaBytes; ++bit) {
            uint32_t other = address ^ (1u << bit);
            uint32_t value = 0;
            if (expectedAt(other, value) && value == read) explains |= 1u << bit;
        }
        aliasBits = aliasChecked == 0 ? explains : (aliasBits & explains);
        ++aliasChecked;
    }

    // Every byte of a chunk compared with one value: the compare of a filled bank. Counts the
    // mismatches in one vectorisable pass; the caller has already counted them for its log.
    // knownMismatches, when the caller has counted them and every byte differs, lets a dead
    // or stuck chunk be summed a word at a time.
    void addConstantChunk(const uint8_t* data, std::size_t count, uint8_t expected,
                          uint32_t baseAddress, std::size_t knownMismatches = 0);

    // Wrong in one direction only, and never right where the other level was expected.
    uint32_t stuckAtZero() const {
        return wrongDown & ~wrongUp & expectedOnes & ~expectedOnesRead1;
    }
    uint32_t stuckAtOne() const {
        return wrongUp & ~wrongDown & expectedZeros & ~expectedZerosRead0;
    }
    // Every compared word mismatched, every one read the same value (readAnd), and more than
    // one bit was wrong: no device answers (one wrong bit is a stuck bit, said above).
    bool constantRead() const {
        return mismatches != 0 && mismatches == comparedWords && readAnd == readOr &&
               (wrongBits & (wrongBits - 1)) != 0;
    }

    AddressVerdict addressVerdict(uint32_t areaBytes, uint32_t& bit, uint32_t& value) const;
    // Folds a constant-expected stretch of a chunk at `base` into the masks (first/last: its
    // first and last mismatching address; aAnd/aOr: the AND and OR of its offsets inside the
    // chunk).
    void mergeConstant(uint8_t expected, uint8_t rAnd, uint8_t rOr, uint32_t base, uint32_t first,
                       uint32_t last, uint32_t n, uint32_t aAnd, uint32_t aOr, uint8_t firstValue);
    // One data bit, always wrong the same way, explains every mismatch. Where the pattern is
    // the address itself (the loop's counting words), such a bit and an alias of the address
    // bit that carries it give the same data: then both are named.
    bool singleStuckBit() const {
        return wrongBits != 0 && (wrongBits & (wrongBits - 1)) == 0 &&
               ((stuckAtZero() | stuckAtOne()) == wrongBits);
    }

    uint32_t wordMask() const { return wordBytes >= 4 ? ~0u : (1u << (8 * wordBytes)) - 1; }
    uint32_t addressBitFloor() const { return wordBytes >= 4 ? 2 : wordBytes == 2 ? 1 : 0; }

    static constexpr uint32_t kAliasSamples = 64;
};

}  // namespace diagnosis
