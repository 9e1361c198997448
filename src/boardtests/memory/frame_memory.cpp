#include "boardtests/memory/frame_memory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "boardlib/result_codes.h"
#include "boardtests/memory/target_memory.h"
#include "boardtests/test_context.h"
#include "diagnosis/data_compare.h"
#include "platform/buffer.h"
#include "platform/timing.h"

// Scan banks 0 to 3 lie in frame memory bank 2 and scan banks 4 to 6 in bank 3, one after another.
// Scan bank 5 is therefore in bank 3 at an offset of one scan bank size.
uint32_t scanBankFrameBank(uint32_t scanBank) { return scanBank <= 3 ? 2 : 3; }
uint32_t scanBankFrameOffset(uint32_t scanBank) { return (scanBank % 4) * kScanBankSize; }

namespace {

// Splits a transfer into library calls of at most one chunk; the first failure ends it.
template <typename Call>
int32_t transferInChunks(uint32_t count, Call call) {
    // A short transfer takes a single call, and a count of zero still makes that call, with length
    // zero.
    if (count <= kTransferChunk) return call(0u, count);
    const uint32_t whole = count / kTransferChunk;
    for (uint32_t i = 0; i < whole; ++i)
        if (int32_t rc = call(i * kTransferChunk, kTransferChunk); rc != 0) return rc;
    // For two and a half chunks, two whole calls are followed by half a chunk at offset two
    // chunks. An exact multiple leaves no rest and needs no further call.
    if (uint32_t rest = count % kTransferChunk; rest != 0)
        return call(whole * kTransferChunk, rest);
    return 0;
}

constexpr uint32_t kCompareChunks = kFrameMemoryBankSize / kTransferChunk;  // 32 per bank
// Pacing of the read-back compare: 10 ms every 50000 bytes, 21 pauses per 1 MB chunk.
constexpr uint32_t kComparePauseEvery = 50000;
constexpr uint32_t kComparePauseMs = 10;

// Atomic so that it can be exchanged while a compare is running on another thread; null selects
// the real sleep.
std::atomic<ComparePauseFn> comparePause{nullptr};

// The source of every clear: a chunk that is only ever read. It lives in zero-filled static
// storage (not in the program file), so a clear allocates nothing and touches no fresh pages.
alignas(64) uint8_t zeroChunk[kTransferChunk] = {};

void pause(uint32_t ms) {
    if (ComparePauseFn fn = comparePause.load(std::memory_order_relaxed))
        fn(ms);
    else
        platform::sleepMs(ms);
}

}  // namespace

// Passing null brings back platform::sleepMs.
void setComparePause(ComparePauseFn fn) { comparePause = fn; }

int32_t ReadScanBank(BoardLibrary& board, BoardHandle handle, uint32_t scanBank, uint8_t* buffer,
                     uint32_t count) {
    // Bad arguments are refused before the board is accessed. Limiting the count to one scan bank
    // keeps a read from running into the next one.
    if (count % 4 != 0 || count > kScanBankSize || scanBank > 6) return RESULT_INVALID_ARGUMENT;
    const uint32_t bank = scanBankFrameBank(scanBank);
    const uint32_t start = scanBankFrameOffset(scanBank);
    return transferInChunks(count, [&](uint32_t at, uint32_t n) {
        return board.BoardReadFrameMemory(handle, bank, start + at, n, buffer + at);
    });
}

int32_t WriteFrameMemoryBank(BoardLibrary& board, BoardHandle handle, uint32_t bank,
                             const uint8_t* buffer, uint32_t count) {
    // Banks 2 and 3, which hold the scan banks, are refused, so this function cannot overwrite
    // scan data.
    if (count % 4 != 0 || count > kFrameMemoryBankSize || bank > 1) return RESULT_INVALID_ARGUMENT;
    return transferInChunks(count, [&](uint32_t at, uint32_t n) {
        return board.BoardWriteFrameMemory(handle, bank, at, n, buffer + at);
    });
}

int32_t ClearFrameMemoryBank(BoardLibrary& board, BoardHandle handle, uint32_t bank,
                             uint32_t count) {
    if (count % 4 != 0 || count > kFrameMemoryBankSize || bank > 1) return RESULT_INVALID_ARGUMENT;
    return transferInChunks(count, [&](uint32_t at, uint32_t n) {
        return board.BoardWriteFrameMemory(handle, bank, at, n, zeroChunk);
    });
}

int32_t CompareFrameMemory(TestContext& context, const TargetMemoryParams& params) {
    BoardLibrary& board = context.board();
    const BoardHandle handle = context.boardHandle();
    const uint32_t bankSet = params.bankSet;
    const uint8_t fillByte = params.fillByte;

    platform::ZeroBuffer buffer = platform::ZeroBuffer::allocate(kTransferChunk);
    if (!buffer) {
        context.appendLog("作業用メモリが確保できません。\r\n");
        return RESULT_OUT_OF_MEMORY;
    }
    uint8_t* data = buffer.data();
    context.appendLog("Cmp Check開始\r\n");

    uint8_t p = fillByte;
    for (uint32_t bank = 0; bank < 4; ++bank) {
        if (!(bankSet & (1u << bank))) continue;
        std::memset(data, p, kTransferChunk);
        for (uint32_t chunk = 0; chunk < kCompareChunks; ++chunk) {
            int32_t rc = board.BoardWriteFrameMemory(handle, bank, chunk * kTransferChunk,
                                                     kTransferChunk, data);
            if (rc != 0) {
                context.appendLog("フレームメモリライトが失敗しました。\r\n");
                return rc;
            }
        }
        ++p;
    }

    bool mismatch = false;
    // Each differing byte takes three log lines; a dead bank differs in all of its 32 MB, so
    // past the limit a bank's lines give way to one summary line when its check is done.
    const uint64_t logLimit = params.mismatchLogLimit;
    auto& compares = context.testDiagnosis().compares;
    compares.clear();
    context.testDiagnosis().compareAreaBytes = kFrameMemoryBankSize;
    p = fillByte;
    for (uint32_t bank = 0; bank < 4; ++bank) {
        if (!(bankSet & (1u << bank))) continue;
        diagnosis::DataCompareTally& tally = compares.emplace_back();
        tally.area = "bank " + std::to_string(bank);
        tally.areaIndex = bank;
        uint64_t bankMismatches = 0;
        auto loggedMismatches = [&] {
            return logLimit == 0 ? bankMismatches : std::min(bankMismatches, logLimit);
        };
        for (uint32_t chunk = 0; chunk < kCompareChunks; ++chunk) {
            const uint32_t chunkOffset = chunk * kTransferChunk;
            std::memset(data, 0, kTransferChunk);
            int32_t rc =
                board.BoardReadFrameMemory(handle, bank, chunkOffset, kTransferChunk, data);
            if (rc != 0) {
                context.appendLog("フレームメモリリードが失敗しました。\r\n");
                return rc;
            }
            const uint64_t mismatchesBefore = bankMismatches;
            // The chunk's first `bytes` bytes join the tally. Only a chunk with a difference is
            // looked at again, so a healthy bank costs nothing; the sum of a chunk that differs
            // throughout is taken a word at a time when the chunk is whole.
            auto tallyChunk = [&](uint32_t bytes) {
                tally.comparedWords += bytes;
                const uint64_t differing = bankMismatches - mismatchesBefore;
                if (differing != 0)
                    tally.addConstantChunk(data, bytes, p, chunkOffset,
                                           bytes == kTransferChunk ? differing : 0);
            };
            for (uint32_t j = 0; j < kTransferChunk; ++j) {
                if (j % kComparePauseEvery == 0) pause(kComparePauseMs);
                if (data[j] != p) {
                    if (logLimit == 0 || bankMismatches < logLimit) {
                        char line[128];
                        std::snprintf(
                            line, sizeof line,
                            "   BankNo = %u  Offset = %08XH\r\n   正常値：%02XH Read値：%02XH\r\n",
                            bank, chunkOffset + j, p, data[j]);
                        context.appendLog("● Cmp Error Detect!\r\n");
                        context.appendLog(line);
                    }
                    ++bankMismatches;
                    mismatch = true;
                }
                if (context.cancelRequested()) {
                    tallyChunk(j + 1);
                    tally.loggedMismatches = loggedMismatches();
                    context.appendLog("Cmp Checkキャンセル終了\r\n");
                    return RESULT_ABORTED;
                }
            }
            tallyChunk(kTransferChunk);
        }
        const uint64_t logged = loggedMismatches();
        tally.loggedMismatches = logged;
        if (bankMismatches > logged) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "   BankNo = %d  以降の不一致 %u バイトは省略しました。\r\n",
                          static_cast<int>(bank), static_cast<unsigned>(bankMismatches - logged));
            context.appendLog(line);
        }
        ++p;
    }
    context.appendLog("Cmp Check終了\r\n");
    return mismatch ? RESULT_DATA_MISMATCH : 0;
}
