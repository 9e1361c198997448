#pragma once
// A board library that records every call with its arguments and answers with scripted
// codes, so tests can assert exact call sequences.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "boardlib/board_library.h"

struct BoardCall {
    std::string op;
    std::vector<uint32_t> args;  // the numeric arguments after the handle, in order
    std::string text;            // the path of BoardDownloadDsp
    bool operator==(const BoardCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const BoardCall& call);

class FakeBoard : public BoardLibrary {
  public:
    FakeBoard();

    // Scripted answers: the n-th call (from 1) of op returns code; 0 means every call.
    void failOn(const std::string& op, int32_t code, int nth = 0);
    // Value returned by BoardReadRegister for an offset.
    std::map<uint32_t, uint32_t> registerValues;
    // Read values per offset in order (consumed), before registerValues applies.
    std::map<uint32_t, std::vector<uint32_t>> registerSequence;
    // BoardOpen: -1 with this error code when set.
    std::optional<uint32_t> openError;
    uint32_t scanErrorNotRequested = 0, scanErrorHookBlocked = 0;
    // Called for every BoardReadFrameMemory with the buffer to fill (default: zeros).
    std::function<void(uint32_t bank, uint32_t offset, uint32_t count, uint8_t* buffer)> onRead;
    // Runs after a call has been recorded (tests use it to deliver notifications).
    std::function<void(const BoardCall&)> afterCall;

    std::vector<BoardCall> calls() const;
    std::vector<BoardCall> callsOf(const std::string& op) const;
    void clearCalls();

    ImageNotifyHookFn imageHook = nullptr;
    ScanDataFreeHookFn freeHook = nullptr;
    DspInterruptHookFn dspHook = nullptr;
    std::vector<uint8_t> area0, area1;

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

    static constexpr BoardHandle kHandle = 0x1234;

  private:
    int32_t record(BoardCall call);
    mutable std::recursive_mutex lock_;
    std::vector<BoardCall> calls_;
    std::map<std::string, int> counts_;
    struct Script {
        int32_t code;
        int nth;
    };
    std::multimap<std::string, Script> scripts_;
};
