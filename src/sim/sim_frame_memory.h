#pragma once
// Frame memory (four 32 MiB banks) and the DSP program loader of the simulated board.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "sim/sim_component.h"

inline constexpr uint32_t kSimFrameBankBytes = 0x2000000;
inline constexpr uint32_t kSimFrameBankCount = 4;
inline constexpr int32_t SIM_ERROR_FILE = 0x02;  // DSP program file missing or unreadable

class SimFrameMemory : public SimComponent {
  public:
    explicit SimFrameMemory(SimBoard& board) : SimComponent(board) {}
    ~SimFrameMemory() override;

    void configure(platform::IniFile& scenario) override;
    void onClose() override;

    // A transfer that does not fit inside the bank is refused with SIM_ERROR_BAD_ARGUMENT.
    int32_t read(uint32_t bank, uint32_t offset, uint32_t count, uint8_t* buffer);
    int32_t write(uint32_t bank, uint32_t offset, uint32_t count, const uint8_t* buffer);
    // Loads a DSP program file: 0, BOARD_ERROR_DSP_DOWNLOAD for a bad format,
    // SIM_ERROR_FILE for a file that cannot be read.
    int32_t downloadDsp(const std::string& path);

  private:
    uint8_t* bankData(uint32_t bank);  // allocated on first use; lock held
    // Copies between the bank and a buffer through its address decoding (lock held).
    void copyOut(uint32_t bank, uint8_t* data, uint32_t offset, uint32_t count, uint8_t* buffer);
    void copyIn(uint32_t bank, uint8_t* data, uint32_t offset, uint32_t count,
                const uint8_t* buffer);
    bool configureFaults(platform::IniFile& scenario);
    std::mutex lock_;
    std::array<uint8_t*, kSimFrameBankCount> banks_{};
    // [corrupt] frameMemory: stuck bytes that always read back with their value.
    std::map<std::pair<uint32_t, uint32_t>, uint8_t> stuck_;
    // [board] deadBank: banks that keep nothing and read 0xFF (no device answers).
    uint32_t deadBanks_ = 0;
    // [board] stuckDataBit = BANK:BIT:0|1: per bank, the data bits of every byte that read
    // a fixed level.
    std::array<uint8_t, kSimFrameBankCount> stuckMask_{}, stuckLevel_{};
    // [board] addressAlias = BANK:BIT: a shorted address line; the decoder ignores that bit,
    // so both halves of the bank reach the same cells (0: none).
    std::array<uint32_t, kSimFrameBankCount> aliasBit_{};
};

// Checks a DSP program file's format; true when a board would accept it.
bool validDspProgram(const std::string& text);
