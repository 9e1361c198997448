/*
 * Stores the simulated frame memory and applies the configured hardware faults to transfers.
 * Address aliasing acts on both reads and writes, and a dead bank drops writes; stuck bits and
 * stuck bytes are put into the reader's buffer, leaving the stored cells alone. Banks are
 * allocated when first touched and freed on close, with one lock around their use. The DSP loader
 * checks a program's format and sets the board's loaded flag, which SimDsp consults before it runs
 * commands.
 */
#include "sim/sim_frame_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/file_read.h"
#include "platform/ini_file.h"
#include "sim/scenario_values.h"
#include "sim/sim_board.h"

SimFrameMemory::~SimFrameMemory() {
    for (auto*& b : banks_) {
        std::free(b);
        b = nullptr;
    }
}

bool SimFrameMemory::configureFaults(platform::IniFile& scenario) {
    if (auto* e = scenario.take("board", "deadBank")) {
        auto banks = parseScenarioNumbers(e->value, 0, kSimFrameBankCount - 1);
        if (!banks) {
            scenario.fail(e->line, "deadBank takes frame memory banks 0-3 separated by commas");
            return false;
        }
        // One bit per bank: banks 0 and 2 give 0b101.
        for (uint32_t bank : *banks) deadBanks_ |= 1u << bank;
    }
    if (auto* e = scenario.take("board", "stuckDataBit")) {
        for (const auto& item : parseScenarioTriples(e->value)) {
            const auto& [text, bank, bit, level] = item;
            if (!bank || *bank >= kSimFrameBankCount || !bit || *bit > 7 || !level || *level > 1) {
                scenario.fail(e->line, "stuckDataBit item \"" + text +
                                           "\" needs BANK:BIT:LEVEL with a bank 0-3, a bit 0-7 "
                                           "and a level 0 or 1");
                return false;
            }
            // The mask says which bits are stuck, the level what they read as. Several items may
            // add bits to the same bank.
            stuckMask_[*bank] |= static_cast<uint8_t>(1u << *bit);
            if (*level) stuckLevel_[*bank] |= static_cast<uint8_t>(1u << *bit);
        }
    }
    if (auto* e = scenario.take("board", "addressAlias")) {
        std::istringstream items(e->value);
        std::string item;
        while (items >> item) {
            auto colon = item.find(':');
            auto bank = platform::parseStrictUint(item.substr(0, colon));
            auto bit = colon == std::string::npos
                           ? std::nullopt
                           : platform::parseStrictUint(item.substr(colon + 1));
            // A 32 MiB bank has address bits 0 to 24. Bit 0 is not accepted, and 0 in aliasBit_
            // stands for no alias.
            if (!bank || *bank >= kSimFrameBankCount || !bit || *bit < 1 || *bit > 24) {
                scenario.fail(e->line, "addressAlias item \"" + item +
                                           "\" needs BANK:BIT with a bank 0-3 and an address bit "
                                           "1-24");
                return false;
            }
            // One ignored bit per bank; a later item for the same bank replaces the earlier one.
            aliasBit_[*bank] = *bit;
        }
    }
    return true;
}

void SimFrameMemory::configure(platform::IniFile& scenario) {
    if (!configureFaults(scenario)) return;
    auto* e = scenario.take("corrupt", "frameMemory");
    if (!e) return;
    for (const auto& item : parseScenarioTriples(e->value)) {
        const auto& [text, bank, offset, byte] = item;
        if (!bank || *bank >= kSimFrameBankCount || !offset || *offset >= kSimFrameBankBytes ||
            !byte || *byte > 0xFF) {
            scenario.fail(e->line, "frameMemory item \"" + text +
                                       "\" needs BANK:OFFSET:BYTE with a bank 0-3, an offset below "
                                       "0x2000000 and a byte 0-0xFF");
            return;
        }
        // Keyed by the offset the host asks for, not by the cell it decodes to, so an aliased
        // address does not show the stuck byte as well.
        stuck_[{*bank, *offset}] = static_cast<uint8_t>(*byte);
    }
}

// The configured faults survive; just the contents go. The null pointers make bankData() allocate
// fresh zeroed banks after a reopening and keep the destructor from freeing twice.
void SimFrameMemory::onClose() {
    // Frame memory keeps its content only while the board is powered and open.
    std::lock_guard guard(lock_);
    for (auto*& b : banks_) {
        std::free(b);
        b = nullptr;
    }
}

// Returns null when the allocation fails; read() and write() turn that into SIM_ERROR_NOT_READY.
// The caller has already checked the bank number.
uint8_t* SimFrameMemory::bankData(uint32_t bank) {
    // calloc maps pages lazily: an idle or lightly used bank costs little memory.
    if (!banks_[bank]) banks_[bank] = static_cast<uint8_t*>(std::calloc(kSimFrameBankBytes, 1));
    return banks_[bank];
}

int32_t SimFrameMemory::read(uint32_t bank, uint32_t offset, uint32_t count, uint8_t* buffer) {
    // Comparing count with the space left avoids the overflow that offset + count could have.
    // Offset 0x1FFFFFF with count 2 is refused as one byte is left; offset 0x2000000 passes with
    // count 0.
    if (bank >= kSimFrameBankCount || offset > kSimFrameBankBytes ||
        count > kSimFrameBankBytes - offset)
        return SIM_ERROR_BAD_ARGUMENT;
    // Tested before the buffer, so an empty transfer may pass a null pointer.
    if (count == 0) return 0;
    if (!buffer) return SIM_ERROR_BAD_ARGUMENT;
    std::lock_guard guard(lock_);
    // A dead bank still reports success, so the host notices it by the data. Leaving here also
    // avoids allocating the bank.
    if (deadBanks_ & (1u << bank)) {
        std::memset(buffer, 0xFF, count);
        return 0;
    }
    uint8_t* data = bankData(bank);
    if (!data) return SIM_ERROR_NOT_READY;
    copyOut(bank, data, offset, count, buffer);
    // With bit 3 stuck high, mask and level are both 0x08 and a stored 0x12 reads as 0x1A.
    if (const uint8_t mask = stuckMask_[bank]) {
        const uint8_t level = stuckLevel_[bank];
        for (uint32_t i = 0; i < count; ++i)
            buffer[i] = static_cast<uint8_t>((buffer[i] & ~mask) | level);
    }
    // The map is ordered by bank, then offset, so the walk visits just the entries inside the
    // transfer. It runs after the stuck bits, so a stuck byte keeps its exact value.
    for (auto it = stuck_.lower_bound({bank, offset});
         it != stuck_.end() && it->first.first == bank &&
         it->first.second < offset + static_cast<uint64_t>(count);
         ++it)
        buffer[it->first.second - offset] = it->second;
    return 0;
}

int32_t SimFrameMemory::write(uint32_t bank, uint32_t offset, uint32_t count,
                              const uint8_t* buffer) {
    if (bank >= kSimFrameBankCount || offset > kSimFrameBankBytes ||
        count > kSimFrameBankBytes - offset)
        return SIM_ERROR_BAD_ARGUMENT;
    if (count == 0) return 0;
    if (!buffer) return SIM_ERROR_BAD_ARGUMENT;
    std::lock_guard guard(lock_);
    // The data is dropped without an error, as read() will return 0xFF for this bank.
    if (deadBanks_ & (1u << bank)) return 0;
    uint8_t* data = bankData(bank);
    if (!data) return SIM_ERROR_NOT_READY;
    copyIn(bank, data, offset, count, buffer);
    return 0;
}

namespace {

// Runs of a transfer that the address decoding keeps contiguous: with address bit `bit`
// ignored, each run of 2^bit bytes lands at its offset with that bit cleared.
template <typename Copy>
void decodedRuns(uint32_t aliasBit, uint32_t offset, uint32_t count, Copy copy) {
    // Unaliased banks need a single copy of the whole transfer.
    if (aliasBit == 0) return copy(offset, 0u, count);
    const uint32_t run = 1u << aliasBit;
    for (uint32_t done = 0; done < count;) {
        const uint32_t at = offset + done;
        // The piece ends at the next run boundary or at the end of the transfer. With bit 4,
        // offset 0x0E and count 6, two bytes go to 0x0E, then four at 0x10 decode to 0x00. n is at
        // least 1, so the loop ends.
        const uint32_t n = std::min(count - done, run - (at & (run - 1)));
        copy(at & ~run, done, n);
        done += n;
    }
}

}  // namespace

// In the callback, cell is the offset in the bank and at the offset in the buffer; they differ
// once a transfer crosses into an aliased run.
void SimFrameMemory::copyOut(uint32_t bank, uint8_t* data, uint32_t offset, uint32_t count,
                             uint8_t* buffer) {
    decodedRuns(aliasBit_[bank], offset, count, [&](uint32_t cell, uint32_t at, uint32_t n) {
        std::memcpy(buffer + at, data + cell, n);
    });
}

void SimFrameMemory::copyIn(uint32_t bank, uint8_t* data, uint32_t offset, uint32_t count,
                            const uint8_t* buffer) {
    decodedRuns(aliasBit_[bank], offset, count, [&](uint32_t cell, uint32_t at, uint32_t n) {
        std::memcpy(data + cell, buffer + at, n);
    });
}

// Reads the text line by line, summing the words until the END line confirms the sum.
bool validDspProgram(const std::string& text) {
    // Format: a first line "ZV2DSP 1", then hexadecimal program words separated by blanks or
    // line ends, and a last line "END <checksum>", the checksum being the sum of the words
    // modulo 2^32 in hexadecimal. Lines starting with ';' are comments; lines of blanks are
    // empty lines. Nothing but those may follow the END line.
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != "ZV2DSP 1") return false;
    uint32_t sum = 0;
    std::size_t words = 0;
    bool ended = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        std::istringstream tokens(line);
        std::string token;
        if (!(tokens >> token)) continue;  // blanks and tabs only
        // Reached just by lines with content, so comments and blanks may still follow END.
        if (ended) return false;
        if (token == "END") {
            std::string checksum, extra;
            // A program without words is refused, as is anything after the checksum on its line.
            if (!(tokens >> checksum) || words == 0 || (tokens >> extra)) return false;
            auto value = platform::parseStrictUint("0x" + checksum);
            if (!value || *value != sum) return false;
            ended = true;
            continue;
        }
        do {
            auto word = platform::parseStrictUint("0x" + token);
            // At most eight digits, so a word fits 32 bits and excess leading zeros are refused.
            if (!word || token.size() > 8) return false;
            // Unsigned wraparound gives the modulo: FFFFFFFF and 2 add up to 1.
            sum += *word;
            ++words;
        } while (tokens >> token);
    }
    // A file cut off before its END line is invalid.
    return ended;
}

int32_t SimFrameMemory::downloadDsp(const std::string& path) {
    // Cleared first, so a failed download leaves the board without a program even if one was
    // loaded before.
    board_.setDspProgramLoaded(false);
    auto text = platform::readWholeFile(path);
    if (!text) return SIM_ERROR_FILE;
    if (!validDspProgram(*text)) return BOARD_ERROR_DSP_DOWNLOAD;
    board_.setDspProgramLoaded(true);
    return 0;
}
