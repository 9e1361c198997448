// zorv2sim.dll: the simulated board behind the binary interface of ZORV2CTL.dll, so that the
// Windows program can be tried, and its binding tested, without a board. Copied beside the
// program as ZORV2CTL.dll it takes the real library's place. It exports the sixteen operations
// by ordinal only (zorv2sim.def) and calls the program's hooks from the simulator's threads.
//
// The scenario file comes from the environment variable ZORVANE_SIM_SCENARIO (unset: a
// healthy board). A bad file is reported on standard error and makes BoardOpen fail.
// ZORVANE_SIM_CALL_LOG=FILE appends the name of every operation called to FILE, one a line,
// so that a test can tell which calls reached the library.
//
// Beside the sixteen operations it exports Zorv2SimSimulatedBoard, which the real library
// does not have: the binding finds it and says the board is simulated, whatever the file is
// called. Built a second time with ZORVANE_BOARDLIB_CDECL it is a __cdecl library.
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "boardlib/zorv2ctl_abi.h"
#include "platform/files.h"
#include "platform/windows_text.h"
#include "sim/sim_board.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

std::atomic<zorv2ctl::ImageNotifyHook> imageHook{nullptr};
std::atomic<zorv2ctl::ScanDataFreeHook> freeHook{nullptr};
std::atomic<zorv2ctl::DspInterruptHook> dspHook{nullptr};

// The simulator's hooks, on its threads, passed on in the library's calling convention.
void callImageHook(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, const uint8_t* image) {
    if (auto hook = imageHook.load()) hook(a1, a2, a3, a4, image);
}
void callFreeHook(uint32_t scanBank) {
    if (auto hook = freeHook.load()) hook(scanBank);
}
int32_t callDspHook(uint32_t status) {
    if (auto hook = dspHook.load()) return hook(status);
    return 0;
}

// Created on first use, never destroyed: its threads must not be joined while Windows holds
// the loader lock at unload, and the program closes the board (ending them) before it ends.
SimBoard* board() {
    static std::once_flag once;
    static SimBoard* instance = nullptr;
    std::call_once(once, [] {
        std::string path = platform::environmentVariable("ZORVANE_SIM_SCENARIO").value_or("");
        std::string error;
        instance = SimBoard::create(path, error).release();
        if (!instance) std::fprintf(stderr, "zorv2sim: ZORVANE_SIM_SCENARIO: %s\n", error.c_str());
    });
    return instance;
}

void logCall(const char* operation) {
    static const std::string path =
        platform::environmentVariable("ZORVANE_SIM_CALL_LOG").value_or("");
    if (path.empty()) return;
    static std::mutex lock;
    std::lock_guard guard(lock);
    if (std::FILE* f = platform::openFile(path, "ab")) {
        std::fprintf(f, "%s\n", operation);
        std::fclose(f);
    }
}

// Without a board (a bad scenario) nothing can be open: every handle is invalid.
template <typename Call>
int32_t forward(const char* operation, Call call) {
    logCall(operation);
    SimBoard* b = board();
    return b ? call(*b) : SIM_ERROR_INVALID_HANDLE;
}

}  // namespace

extern "C" {

int32_t ZORV2CTL_CALL BoardOpen(int32_t boardId, zorv2ctl::ImageNotifyHook image,
                                zorv2ctl::ScanDataFreeHook scanDataFree,
                                zorv2ctl::DspInterruptHook dspInterrupt, uintptr_t reserved,
                                uint8_t** area0, uint8_t** area1, uint32_t* errorCode) {
    logCall("BoardOpen");
    SimBoard* b = board();
    // The argument is 0, pointer-wide: anything else in its upper half is a caller's fault.
    if (reserved != 0) {
        if (errorCode) *errorCode = static_cast<uint32_t>(SIM_ERROR_BAD_ARGUMENT);
        return kBoardOpenFailed;
    }
    if (!b) {
        if (errorCode) *errorCode = static_cast<uint32_t>(SIM_ERROR_BAD_ARGUMENT);
        return kBoardOpenFailed;
    }
    imageHook = image;
    freeHook = scanDataFree;
    dspHook = dspInterrupt;
    return b->BoardOpen(boardId, image ? callImageHook : nullptr,
                        scanDataFree ? callFreeHook : nullptr, dspInterrupt ? callDspHook : nullptr,
                        0, area0, area1, errorCode);
}

int32_t ZORV2CTL_CALL BoardClose(int32_t handle) {
    return forward("BoardClose", [&](SimBoard& b) { return b.BoardClose(handle); });
}

// The path arrives in the system's narrow code page; the simulator reads files by UTF-8 names.
int32_t ZORV2CTL_CALL BoardDownloadDsp(int32_t handle, const char* path) {
    std::string utf8 = path ? platform::utf8FromNarrow(path, CP_ACP) : std::string();
    return forward("BoardDownloadDsp",
                   [&](SimBoard& b) { return b.BoardDownloadDsp(handle, utf8); });
}

int32_t ZORV2CTL_CALL BoardReadRegister(int32_t handle, uint32_t offset, uint32_t* value) {
    return forward("BoardReadRegister",
                   [&](SimBoard& b) { return b.BoardReadRegister(handle, offset, value); });
}

int32_t ZORV2CTL_CALL BoardWriteRegister(int32_t handle, uint32_t offset, uint32_t value) {
    return forward("BoardWriteRegister",
                   [&](SimBoard& b) { return b.BoardWriteRegister(handle, offset, value); });
}

int32_t ZORV2CTL_CALL BoardSetStreamBuffer(int32_t handle, uint32_t scanBank, uint32_t bankLoop,
                                           uint32_t bankRing, uint32_t ringDepth) {
    return forward("BoardSetStreamBuffer", [&](SimBoard& b) {
        return b.BoardSetStreamBuffer(handle, scanBank, bankLoop, bankRing, ringDepth);
    });
}

int32_t ZORV2CTL_CALL BoardSetScanData(int32_t handle, uint32_t scanBank, uint32_t byteCount) {
    return forward("BoardSetScanData",
                   [&](SimBoard& b) { return b.BoardSetScanData(handle, scanBank, byteCount); });
}

int32_t ZORV2CTL_CALL BoardPrepareScan(int32_t handle, uint32_t mode1, uint32_t mode2,
                                       uint32_t mode3, uint32_t mode4) {
    return forward("BoardPrepareScan", [&](SimBoard& b) {
        return b.BoardPrepareScan(handle, mode1, mode2, mode3, mode4);
    });
}

int32_t ZORV2CTL_CALL BoardRequestImage(int32_t handle, uint32_t arg1, uint32_t arg2) {
    return forward("BoardRequestImage",
                   [&](SimBoard& b) { return b.BoardRequestImage(handle, arg1, arg2); });
}

int32_t ZORV2CTL_CALL BoardGetScanErrorInfo(int32_t handle, uint32_t* notRequested,
                                            uint32_t* hookBlocked) {
    return forward("BoardGetScanErrorInfo", [&](SimBoard& b) {
        return b.BoardGetScanErrorInfo(handle, notRequested, hookBlocked);
    });
}

int32_t ZORV2CTL_CALL BoardClearImageRequests(int32_t handle) {
    return forward("BoardClearImageRequests",
                   [&](SimBoard& b) { return b.BoardClearImageRequests(handle); });
}

int32_t ZORV2CTL_CALL BoardStopScan(int32_t handle, uint32_t mode, uint32_t arg) {
    return forward("BoardStopScan",
                   [&](SimBoard& b) { return b.BoardStopScan(handle, mode, arg); });
}

int32_t ZORV2CTL_CALL BoardReset(int32_t handle) {
    return forward("BoardReset", [&](SimBoard& b) { return b.BoardReset(handle); });
}

int32_t ZORV2CTL_CALL BoardReadFrameMemory(int32_t handle, uint32_t bank, uint32_t offset,
                                           uint32_t count, uint8_t* buffer) {
    return forward("BoardReadFrameMemory", [&](SimBoard& b) {
        return b.BoardReadFrameMemory(handle, bank, offset, count, buffer);
    });
}

int32_t ZORV2CTL_CALL BoardWriteFrameMemory(int32_t handle, uint32_t bank, uint32_t offset,
                                            uint32_t count, const uint8_t* buffer) {
    return forward("BoardWriteFrameMemory", [&](SimBoard& b) {
        return b.BoardWriteFrameMemory(handle, bank, offset, count, buffer);
    });
}

int32_t ZORV2CTL_CALL BoardReleaseScanData(int32_t handle) {
    logCall("BoardReleaseScanData");
    if (SimBoard* b = board()) b->BoardReleaseScanData(handle);
    return 0;
}

// Not an operation of the real library: that it is there says the board is simulated.
int32_t ZORV2CTL_CALL Zorv2SimSimulatedBoard() { return 1; }

}  // extern "C"
