#pragma once
// The simulated board: the default implementation of the board library. It behaves like a
// fitted board with its test jig, delivers its hooks from threads of its own, and takes
// its faults from a scenario file so that every failure path can be driven from outside.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "boardlib/board_library.h"

namespace platform {
class IniFile;
}

class SimComponent;
class SimDsp;
class SimFrameMemory;
class SimStreaming;
class SimSignals;
class SimExternalLoop;
class SimNtsc;

// Codes of the simulated library beyond those the callers know.
inline constexpr int32_t SIM_ERROR_INVALID_HANDLE = 0x06;
inline constexpr int32_t SIM_ERROR_BAD_REGISTER = 0x20;
inline constexpr int32_t SIM_ERROR_BAD_ARGUMENT = 0x21;
inline constexpr int32_t SIM_ERROR_NOT_READY = 0x22;
inline constexpr uint32_t SIM_OPEN_ERROR_OTHER_OPEN = 0x1F;  // one board at a time

inline constexpr uint32_t kSimScanArea0Bytes = 0x2000000;  // scan banks 0-3
inline constexpr uint32_t kSimScanArea1Bytes = 0x1800000;  // scan banks 4-6
inline constexpr uint32_t kSimLastRegister = 0x11C;

// Test only: a [fault] entry whose call ends the program instead of returning, to try the
// program's crash handling. "crash" stores through a null pointer, "abort" aborts as a failed
// assertion does, "overflow" recurses until the stack runs out, "throw" throws an exception
// that nothing catches.
enum class SimCrash { None, NullStore, Abort, StackOverflow, Throw };

class SimBoard : public BoardLibrary {
  public:
    // Reads the scenario file (an empty path gives a healthy board with IDs 0 and 1).
    // Returns null and sets error ("FILE:LINE: problem") for a bad file.
    static std::unique_ptr<SimBoard> create(const std::string& scenarioPath, std::string& error);
    // The same from the text of a scenario file; name stands for the file in messages.
    static std::unique_ptr<SimBoard> createFromText(std::string_view text, const std::string& name,
                                                    std::string& error);
    ~SimBoard() override;

    BoardHandle BoardOpen(int32_t boardId, ImageNotifyHookFn imageHook, ScanDataFreeHookFn freeHook,
                          DspInterruptHookFn dspHook, uint32_t reserved, uint8_t** area0,
                          uint8_t** area1, uint32_t* errorCode) override;
    int32_t BoardClose(BoardHandle handle) override;
    int32_t BoardDownloadDsp(BoardHandle handle, const std::string& path) override;
    int32_t BoardReadRegister(BoardHandle handle, uint32_t offset, uint32_t* value) override;
    int32_t BoardWriteRegister(BoardHandle handle, uint32_t offset, uint32_t value) override;
    int32_t BoardSetStreamBuffer(BoardHandle handle, uint32_t scanBank, uint32_t bankLoop,
                                 uint32_t bankRing, uint32_t ringDepth) override;
    int32_t BoardSetScanData(BoardHandle handle, uint32_t scanBank, uint32_t byteCount) override;
    int32_t BoardPrepareScan(BoardHandle handle, uint32_t mode1, uint32_t mode2, uint32_t mode3,
                             uint32_t mode4) override;
    int32_t BoardRequestImage(BoardHandle handle, uint32_t arg1, uint32_t arg2) override;
    int32_t BoardGetScanErrorInfo(BoardHandle handle, uint32_t* notRequested,
                                  uint32_t* hookBlocked) override;
    int32_t BoardClearImageRequests(BoardHandle handle) override;
    int32_t BoardStopScan(BoardHandle handle, uint32_t mode, uint32_t arg) override;
    int32_t BoardReset(BoardHandle handle) override;
    int32_t BoardReadFrameMemory(BoardHandle handle, uint32_t bank, uint32_t offset, uint32_t count,
                                 uint8_t* buffer) override;
    int32_t BoardWriteFrameMemory(BoardHandle handle, uint32_t bank, uint32_t offset,
                                  uint32_t count, const uint8_t* buffer) override;
    void BoardReleaseScanData(BoardHandle handle) override;

    // ---- Services for the components (any thread) ----

    bool isOpen() const { return open_.load(); }
    // Host scan data area of a scan bank (0-6): its first byte, or null while closed.
    uint8_t* scanBankHostData(uint32_t scanBank);
    static uint32_t scanBankFrameBank(uint32_t scanBank) { return scanBank < 4 ? 2 : 3; }
    static uint32_t scanBankFrameOffset(uint32_t scanBank) { return (scanBank % 4) * 0x800000u; }

    uint32_t registerValue(uint32_t offset) const;
    void setRegisterValue(uint32_t offset, uint32_t value);
    std::array<uint32_t, 4> preparedScanModes() const;

    // Delivers one image from a board thread: consumes a pending request and calls the
    // image hook, or counts the image in the scan error information when none is pending.
    // Returns true when the hook was called. Does nothing with deliverImages = off.
    bool deliverImage(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const uint8_t* image);
    uint32_t pendingImageRequests() const { return pendingRequests_.load(); }
    void notifyScanDataFree(uint32_t scanBank);
    void notifyDspInterrupt(uint32_t status);

    SimDsp& dsp() { return *dsp_; }
    SimFrameMemory& frameMemory() { return *frameMemory_; }
    SimStreaming& streaming() { return *streaming_; }
    SimSignals& jig() { return *signals_; }
    SimExternalLoop& externalLoop() { return *externalLoop_; }
    SimNtsc& ntsc() { return *ntsc_; }

    // Set by a successful DSP download, cleared by reset and close.
    bool dspProgramLoaded() const { return dspLoaded_.load(); }
    void setDspProgramLoaded(bool loaded) { dspLoaded_ = loaded; }

  private:
    static std::unique_ptr<SimBoard> createFrom(platform::IniFile& file, std::string& error);
    // The close itself: threads stopped, hooks dropped, scan areas freed.
    void closeBoard();
    SimBoard();
    bool configure(platform::IniFile& scenario);
    // Counts the call and returns the scripted code of a [fault] entry that applies.
    std::optional<int32_t> fault(const char* operation,
                                 std::optional<uint32_t> offset = std::nullopt);
    bool validHandle(BoardHandle handle) const;
    void stopInterruptTimer();

    struct Fault {
        std::string operation;
        std::optional<uint32_t> offset;
        std::optional<uint32_t> nth;
        int32_t code = 0;
        SimCrash crash = SimCrash::None;  // test only: the call ends the program instead
    };

    mutable std::mutex lock_;
    std::set<int32_t> fitted_{0, 1};
    std::set<int32_t> duplicated_;
    std::vector<Fault> faults_;
    std::map<std::string, uint32_t> callCounts_;
    std::map<std::pair<std::string, uint32_t>, uint32_t> registerCallCounts_;

    std::atomic<bool> open_{false};
    int32_t openId_ = -1;
    BoardHandle handle_ = 0;
    uint32_t nextHandleSerial_ = 1;
    ImageNotifyHookFn imageHook_ = nullptr;
    ScanDataFreeHookFn freeHook_ = nullptr;
    DspInterruptHookFn dspHook_ = nullptr;
    uint8_t* area0_ = nullptr;
    uint8_t* area1_ = nullptr;

    std::array<uint32_t, kSimLastRegister / 4 + 1> registers_{};
    std::map<uint32_t, uint32_t> initialRegisters_;
    std::array<uint32_t, 4> prepared_{};
    std::atomic<uint32_t> pendingRequests_{0};
    std::atomic<uint32_t> notRequested_{0};
    std::atomic<uint32_t> hookBlocked_{0};
    uint32_t initialNotRequested_ = 0;
    uint32_t initialHookBlocked_ = 0;
    std::atomic<bool> inImageHook_{false};
    bool deliverImages_ = true;
    std::atomic<bool> dspLoaded_{false};

    // [board] dspInterrupt = STATUS@MS: one interrupt MS milliseconds after each open.
    std::optional<std::pair<uint32_t, uint32_t>> scheduledInterrupt_;
    std::thread interruptTimer_;
    std::mutex timerLock_;
    std::condition_variable timerWake_;
    bool timerStop_ = false;

    std::unique_ptr<SimDsp> dsp_;
    std::unique_ptr<SimFrameMemory> frameMemory_;
    std::unique_ptr<SimStreaming> streaming_;
    std::unique_ptr<SimSignals> signals_;
    std::unique_ptr<SimExternalLoop> externalLoop_;
    std::unique_ptr<SimNtsc> ntsc_;
    std::vector<SimComponent*> components_;
};
