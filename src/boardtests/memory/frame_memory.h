#pragma once
// Frame memory building blocks shared by several tests: chunked scan bank reads and bank
// writes, the compare check of the target memory test, and the hex dump text.
// Everything but FormatHexDump runs on the worker thread and takes the open board handle.
#include <cstddef>
#include <cstdint>
#include <string>

#include "boardlib/board_library.h"

class TestContext;
struct TargetMemoryParams;

inline constexpr uint32_t kFrameMemoryBankSize = 0x2000000;  // 32 MB per frame memory bank
inline constexpr uint32_t kScanBankSize = 0x800000;          // 8 MB per scan bank
inline constexpr uint32_t kTransferChunk = 0x100000;         // at most 1 MB per library call

// A working buffer could not be allocated (the operating system's "not enough memory").
inline constexpr int32_t RESULT_OUT_OF_MEMORY = 8;

// Frame memory bank and byte offset of scan bank 0..6.
uint32_t scanBankFrameBank(uint32_t scanBank);
uint32_t scanBankFrameOffset(uint32_t scanBank);

// Reads count bytes of scan bank 0..6 back from frame memory. 87 for a bad argument (no call).
int32_t ReadScanBank(BoardLibrary& board, BoardHandle handle, uint32_t scanBank, uint8_t* buffer,
                     uint32_t count);
// Writes count bytes into frame memory bank 0 or 1 from its start. 87 for a bad argument.
int32_t WriteFrameMemoryBank(BoardLibrary& board, BoardHandle handle, uint32_t bank,
                             const uint8_t* buffer, uint32_t count);
// Writes count zero bytes into frame memory bank 0 or 1 from its start, in the same library
// calls as WriteFrameMemoryBank, from one shared chunk of zeros. 87 for a bad argument.
int32_t ClearFrameMemoryBank(BoardLibrary& board, BoardHandle handle, uint32_t bank,
                             uint32_t count);
// The compare check over the banks of params.bankSet; logs its progress.
int32_t CompareFrameMemory(TestContext& context, const TargetMemoryParams& params);
// The compare's pause between stretches of compared bytes (platform::sleepMs by default).
// Tests count the pauses without waiting for them; null restores the real sleep.
using ComparePauseFn = void (*)(uint32_t milliseconds);
void setComparePause(ComparePauseFn pause);

// The hex dump text: header, then rows of 16 bytes; a short last row has no line end.
// Addresses are shown with 7 digits (frame memory offsets stay below 0x10000000).
std::string FormatHexDump(const uint8_t* bytes, std::size_t count, uint32_t startAddress);
