#pragma once
// The binary interface of ZORV2CTL.dll: the ordinal of each operation and its exact argument
// widths, as the binding calls them and as the stand-in library exports them. Called on
// Windows only; elsewhere the core tests read its table.
#include <cstdint>

// The library's calling convention, for its operations and for the hooks it calls: WINAPI
// (__stdcall) unless the build chose __cdecl (ZORVANE_BOARDLIB_CDECL). Only 32-bit programs
// tell them apart; x64 has a single convention and ignores both keywords.
#if !defined(_WIN32)
#define ZORV2CTL_CALL
#elif defined(ZORVANE_BOARDLIB_CDECL)
#define ZORV2CTL_CALL __cdecl
#else
#define ZORV2CTL_CALL __stdcall
#endif

namespace zorv2ctl {

// The hooks as the library calls them.
using ImageNotifyHook = void(ZORV2CTL_CALL*)(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                             const uint8_t* image);
using ScanDataFreeHook = void(ZORV2CTL_CALL*)(uint32_t scanBank);
using DspInterruptHook = int32_t(ZORV2CTL_CALL*)(uint32_t status);

// The operations. BoardOpen's fifth argument is always 0 and passed pointer-wide: a library
// that declares it as a pointer or a 32-bit word reads 0 either way. Each returns a 32-bit word;
// those of BoardStopScan and BoardReleaseScanData carry nothing and are never read, so a library
// that returns nothing there works too.
using BoardOpenFn = int32_t(ZORV2CTL_CALL*)(int32_t boardId, ImageNotifyHook imageHook,
                                            ScanDataFreeHook freeHook, DspInterruptHook dspHook,
                                            uintptr_t reserved, uint8_t** area0, uint8_t** area1,
                                            uint32_t* errorCode);
using BoardCloseFn = int32_t(ZORV2CTL_CALL*)(int32_t handle);
// The path in the system's narrow (ANSI) code page.
using BoardDownloadDspFn = int32_t(ZORV2CTL_CALL*)(int32_t handle, const char* path);
using BoardReadRegisterFn = int32_t(ZORV2CTL_CALL*)(int32_t handle, uint32_t offset,
                                                    uint32_t* value);
using BoardWriteRegisterFn = int32_t(ZORV2CTL_CALL*)(int32_t handle, uint32_t offset,
                                                     uint32_t value);
using BoardSetStreamBufferFn = int32_t(ZORV2CTL_CALL*)(int32_t handle, uint32_t scanBank,
                                                       uint32_t bankLoop, uint32_t bankRing,
                                                       uint32_t ringDepth);
using BoardSetScanDataFn = int32_t(ZORV2CTL_CALL*)(int32_t handle, uint32_t scanBank,
                                                   uint32_t byteCount);
using BoardPrepareScanFn = int32_t(ZORV2CTL_CALL*)(int32_t handle, uint32_t mode1, uint32_t mode2,
                                                   uint32_t mode3, uint32_t mode4);
using BoardRequestImageFn = int32_t(ZORV2CTL_CALL*)(int32_t handle, uint32_t arg1, uint32_t arg2);
using BoardGetScanErrorInfoFn = int32_t(ZORV2CTL_CALL*)(int32_t handle, uint32_t* notRequested,
                                                        uint32_t* hookBlocked);
using BoardClearImageRequestsFn = int32_t(ZORV2CTL_CALL*)(int32_t handle);
using BoardStopScanFn = int32_t(ZORV2CTL_CALL*)(int32_t handle, uint32_t mode, uint32_t arg);
using BoardResetFn = int32_t(ZORV2CTL_CALL*)(int32_t handle);
using BoardReadFrameMemoryFn = int32_t(ZORV2CTL_CALL*)(int32_t handle, uint32_t bank,
                                                       uint32_t offset, uint32_t count,
                                                       uint8_t* buffer);
using BoardWriteFrameMemoryFn = int32_t(ZORV2CTL_CALL*)(int32_t handle, uint32_t bank,
                                                        uint32_t offset, uint32_t count,
                                                        const uint8_t* buffer);
using BoardReleaseScanDataFn = int32_t(ZORV2CTL_CALL*)(int32_t handle);

// The library exports its operations by these ordinals only, without names.
enum Ordinal : uint16_t {
    kBoardOpen = 1,
    kBoardClose = 2,
    kBoardDownloadDsp = 3,
    kBoardReadRegister = 4,
    kBoardWriteRegister = 5,
    kBoardSetStreamBuffer = 6,
    kBoardSetScanData = 7,
    kBoardPrepareScan = 8,
    kBoardRequestImage = 9,
    kBoardGetScanErrorInfo = 10,
    kBoardClearImageRequests = 11,
    kBoardStopScan = 12,
    kBoardReset = 13,
    kBoardReadFrameMemory = 16,
    kBoardWriteFrameMemory = 17,
    kBoardReleaseScanData = 21,
};

struct Operation {
    const char* name;
    Ordinal ordinal;
};

inline constexpr Operation kOperations[] = {
    {"BoardOpen", kBoardOpen},
    {"BoardClose", kBoardClose},
    {"BoardDownloadDsp", kBoardDownloadDsp},
    {"BoardReadRegister", kBoardReadRegister},
    {"BoardWriteRegister", kBoardWriteRegister},
    {"BoardSetStreamBuffer", kBoardSetStreamBuffer},
    {"BoardSetScanData", kBoardSetScanData},
    {"BoardPrepareScan", kBoardPrepareScan},
    {"BoardRequestImage", kBoardRequestImage},
    {"BoardGetScanErrorInfo", kBoardGetScanErrorInfo},
    {"BoardClearImageRequests", kBoardClearImageRequests},
    {"BoardStopScan", kBoardStopScan},
    {"BoardReset", kBoardReset},
    {"BoardReadFrameMemory", kBoardReadFrameMemory},
    {"BoardWriteFrameMemory", kBoardWriteFrameMemory},
    {"BoardReleaseScanData", kBoardReleaseScanData},
};

inline constexpr const char* kLibraryFileName = "ZORV2CTL.dll";

// Exported by the stand-in library zorv2sim.dll only, by this name, beside the sixteen: a
// board reached through a library that has it is simulated, whatever the file is called.
inline constexpr const char* kSimulationMarker = "Zorv2SimSimulatedBoard";

}  // namespace zorv2ctl
