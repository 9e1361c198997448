/*
 * Models the DSP mailbox: a write to the address register selects a word, and data register
 * accesses then store or fetch that word. A data write at DSP_COMMAND also looks up the handler
 * registered for the value and runs it on the writing thread. One mutex covers the address, the
 * words and the handlers.
 */
#include "sim/sim_dsp.h"

#include "boardlib/dsp_mailbox.h"
#include "sim/sim_board.h"

void SimDsp::onCommand(uint32_t code, CommandHandler handler) {
    std::lock_guard guard(lock_);
    handlers_[code] = std::move(handler);
}

uint32_t SimDsp::word(uint32_t address) const {
    std::lock_guard guard(lock_);
    auto it = words_.find(address);
    return it == words_.end() ? 0 : it->second;
}

void SimDsp::setWord(uint32_t address, uint32_t value) {
    std::lock_guard guard(lock_);
    words_[address] = value;
}

bool SimDsp::writeRegister(uint32_t offset, uint32_t value) {
    if (offset == MAC_DSP_ADR_90) {
        std::lock_guard guard(lock_);
        address_ = value;
        return true;
    }
    if (offset != MAC_DSP_ADR_94) return false;
    CommandHandler handler;
    {
        std::lock_guard guard(lock_);
        words_[address_] = value;
        if (address_ != DSP_COMMAND || !board_.dspProgramLoaded()) return true;
        auto it = handlers_.find(value);
        if (it == handlers_.end()) return true;
        // Copied so that it can run after lock_ is released: a handler such as the external loop's
        // reads its operands through word(), which takes the same non-recursive mutex.
        handler = it->second;
    }
    handler(value);
    return true;
}

bool SimDsp::readRegister(uint32_t offset, uint32_t& value) {
    if (offset == MAC_DSP_ADR_90) {
        std::lock_guard guard(lock_);
        value = address_;
        return true;
    }
    if (offset != MAC_DSP_ADR_94) return false;
    if (!board_.dspProgramLoaded()) {
        value = 0;
        return true;
    }
    std::lock_guard guard(lock_);
    auto it = words_.find(address_);
    value = it == words_.end() ? 0 : it->second;
    return true;
}

// handlers_ is kept, because components register their commands once, at construction.
void SimDsp::onReset() {
    std::lock_guard guard(lock_);
    words_.clear();
    address_ = 0;
}

void SimDsp::onClose() { onReset(); }
