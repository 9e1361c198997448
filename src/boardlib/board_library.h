#pragma once
// The board control library: sixteen operations and three hooks. The simulated board,
// the recording fake of the tests and a binding of the real library all implement it.
#include <cstdint>
#include <string>

using BoardHandle = int32_t;

inline constexpr BoardHandle kBoardOpenFailed = -1;

// Open error codes written into BoardOpen's error argument.
inline constexpr uint32_t BOARD_ERROR_ALREADY_OPEN = 0x10;
inline constexpr uint32_t BOARD_ERROR_NOT_FITTED = 0x11;
inline constexpr uint32_t BOARD_ERROR_DUPLICATE_ID = 0x12;

// Other library codes the callers know by value.
inline constexpr int32_t BOARD_ERROR_DSP_DOWNLOAD = 0x30;
inline constexpr int32_t BOARD_ERROR_SCAN_DATA_QUEUED = 0x72;  // a repeated set while one is queued
inline constexpr int32_t BOARD_ERROR_SCAN_FIFO_INIT = 0x80;

// The hooks run on the library's own threads, never on the caller's thread.
using ImageNotifyHookFn = void (*)(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                   const uint8_t* image);
using ScanDataFreeHookFn = void (*)(uint32_t scanBank);
using DspInterruptHookFn = int32_t (*)(uint32_t status);

class BoardLibrary {
  public:
    virtual ~BoardLibrary() = default;

    // Returns the handle, or -1 with errorCode set. area0 receives the host scan data area of
    // scan banks 0-3 (32 MiB), area1 that of banks 4-6 (24 MiB); both stay valid until close.
    virtual BoardHandle BoardOpen(int32_t boardId, ImageNotifyHookFn imageHook,
                                  ScanDataFreeHookFn freeHook, DspInterruptHookFn dspHook,
                                  uint32_t reserved, uint8_t** area0, uint8_t** area1,
                                  uint32_t* errorCode) = 0;
    virtual int32_t BoardClose(BoardHandle handle) = 0;
    virtual int32_t BoardDownloadDsp(BoardHandle handle, const std::string& path) = 0;
    virtual int32_t BoardReadRegister(BoardHandle handle, uint32_t offset, uint32_t* value) = 0;
    virtual int32_t BoardWriteRegister(BoardHandle handle, uint32_t offset, uint32_t value) = 0;
    virtual int32_t BoardSetStreamBuffer(BoardHandle handle, uint32_t scanBank, uint32_t bankLoop,
                                         uint32_t bankRing, uint32_t ringDepth) = 0;
    virtual int32_t BoardSetScanData(BoardHandle handle, uint32_t scanBank, uint32_t byteCount) = 0;
    virtual int32_t BoardPrepareScan(BoardHandle handle, uint32_t mode1, uint32_t mode2,
                                     uint32_t mode3, uint32_t mode4) = 0;
    virtual int32_t BoardRequestImage(BoardHandle handle, uint32_t arg1, uint32_t arg2) = 0;
    virtual int32_t BoardGetScanErrorInfo(BoardHandle handle, uint32_t* notRequested,
                                          uint32_t* hookBlocked) = 0;
    virtual int32_t BoardClearImageRequests(BoardHandle handle) = 0;
    virtual int32_t BoardStopScan(BoardHandle handle, uint32_t mode, uint32_t arg) = 0;
    virtual int32_t BoardReset(BoardHandle handle) = 0;
    virtual int32_t BoardReadFrameMemory(BoardHandle handle, uint32_t bank, uint32_t offset,
                                         uint32_t count, uint8_t* buffer) = 0;
    virtual int32_t BoardWriteFrameMemory(BoardHandle handle, uint32_t bank, uint32_t offset,
                                          uint32_t count, const uint8_t* buffer) = 0;
    virtual void BoardReleaseScanData(BoardHandle handle) = 0;
};
