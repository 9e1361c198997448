#pragma once
// The board's DSP as the host sees it through the mailbox registers 0x90 (address) and
// 0x94 (data): a store of mailbox words, and the test program's command dispatch. Until a
// program is downloaded (and again after a reset) commands are ignored and words read 0.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "sim/sim_component.h"

class SimDsp : public SimComponent {
  public:
    // Runs on the thread that wrote the command word (the caller's); long work must move to
    // a thread of the component's own.
    using CommandHandler = std::function<void(uint32_t code)>;

    explicit SimDsp(SimBoard& board) : SimComponent(board) {}

    // Components register the commands they carry out when they are constructed.
    void onCommand(uint32_t code, CommandHandler handler);

    uint32_t word(uint32_t address) const;
    void setWord(uint32_t address, uint32_t value);

    bool writeRegister(uint32_t offset, uint32_t value) override;
    bool readRegister(uint32_t offset, uint32_t& value) override;
    void onReset() override;
    void onClose() override;

  private:
    mutable std::mutex lock_;
    uint32_t address_ = 0;
    std::map<uint32_t, uint32_t> words_;
    std::map<uint32_t, CommandHandler> handlers_;
};
