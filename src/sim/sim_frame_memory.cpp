#include "sim/sim_frame_memory.h"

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

void SimFrameMemory::configure(platform::IniFile& scenario) {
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
        stuck_[{*bank, *offset}] = static_cast<uint8_t>(*byte);
    }
}

void SimFrameMemory::onClose() {
    // Frame memory keeps its content only while the board is powered and open.
    std::lock_guard guard(lock_);
    for (auto*& b : banks_) {
        std::free(b);
        b = nullptr;
    }
}

uint8_t* SimFrameMemory::bankData(uint32_t bank) {
    // calloc maps pages lazily: an idle or lightly used bank costs little memory.
    if (!banks_[bank]) banks_[bank] = static_cast<uint8_t*>(std::calloc(kSimFrameBankBytes, 1));
    return banks_[bank];
}

int32_t SimFrameMemory::read(uint32_t bank, uint32_t offset, uint32_t count, uint8_t* buffer) {
    if (bank >= kSimFrameBankCount || offset > kSimFrameBankBytes ||
        count > kSimFrameBankBytes - offset)
        return SIM_ERROR_BAD_ARGUMENT;
    if (count == 0) return 0;
    if (!buffer) return SIM_ERROR_BAD_ARGUMENT;
    std::lock_guard guard(lock_);
    uint8_t* data = bankData(bank);
    if (!data) return SIM_ERROR_NOT_READY;
    std::memcpy(buffer, data + offset, count);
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
    uint8_t* data = bankData(bank);
    if (!data) return SIM_ERROR_NOT_READY;
    std::memcpy(data + offset, buffer, count);
    return 0;
}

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
        if (ended) return false;
        if (token == "END") {
            std::string checksum, extra;
            if (!(tokens >> checksum) || words == 0 || (tokens >> extra)) return false;
            auto value = platform::parseStrictUint("0x" + checksum);
            if (!value || *value != sum) return false;
            ended = true;
            continue;
        }
        do {
            auto word = platform::parseStrictUint("0x" + token);
            if (!word || token.size() > 8) return false;
            sum += *word;
            ++words;
        } while (tokens >> token);
    }
    return ended;
}

int32_t SimFrameMemory::downloadDsp(const std::string& path) {
    board_.setDspProgramLoaded(false);
    auto text = platform::readWholeFile(path);
    if (!text) return SIM_ERROR_FILE;
    if (!validDspProgram(*text)) return BOARD_ERROR_DSP_DOWNLOAD;
    board_.setDspProgramLoaded(true);
    return 0;
}
