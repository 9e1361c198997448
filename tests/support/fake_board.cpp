/*
 * Implements the board interface without hardware. Every board method passes through record, which
 * counts the call, picks a return code from the failOn scripts or 0, stores the call and runs the
 * afterCall hook. Tests read the log back through calls or callsOf, and prepare the data that
 * register and frame memory reads deliver. A lock guards the log, the scripts and the queued
 * register values, so the log can be read while another thread uses the board.
 */
#include "support/fake_board.h"

#include <cstring>
#include <ostream>

// Arguments are printed in hex, as in BoardWriteRegister(0x94, 0x0), and the stream is set back to
// decimal after each one.
std::ostream& operator<<(std::ostream& out, const BoardCall& call) {
    out << call.op << "(";
    for (std::size_t i = 0; i < call.args.size(); ++i)
        out << (i ? ", 0x" : "0x") << std::hex << call.args[i] << std::dec;
    if (!call.text.empty()) out << (call.args.empty() ? "" : ", ") << '"' << call.text << '"';
    return out << ")";
}

FakeBoard::FakeBoard() : area0(0x2000000), area1(0x1800000) {}

// nth counts calls of op from 1, including those made before this script was added; 0 matches each
// call. With nth = 3 the third call returns code and the others succeed.
void FakeBoard::failOn(const std::string& op, int32_t code, int nth) {
    std::lock_guard guard(lock_);
    scripts_.insert({op, {code, nth}});
}

// Returns a copy, so the caller can walk it while further calls are recorded.
std::vector<BoardCall> FakeBoard::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

std::vector<BoardCall> FakeBoard::callsOf(const std::string& op) const {
    std::lock_guard guard(lock_);
    std::vector<BoardCall> out;
    for (const auto& c : calls_)
        if (c.op == op) out.push_back(c);
    return out;
}

// Empties the log but not the call counts, so nth in failOn goes on counting from the first call.
void FakeBoard::clearCalls() {
    std::lock_guard guard(lock_);
    calls_.clear();
}

int32_t FakeBoard::record(BoardCall call) {
    int32_t code = 0;
    {
        std::lock_guard guard(lock_);
        int n = ++counts_[call.op];
        auto range = scripts_.equal_range(call.op);
        // There is no early exit: if several scripts match the same call, the last one in the
        // range decides the code.
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.nth == 0 || it->second.nth == n) code = it->second.code;
        calls_.push_back(call);
    }
    // Runs after the lock is released, so the hook can itself call the board or read the log.
    if (afterCall) afterCall(call);
    return code;
}

BoardHandle FakeBoard::BoardOpen(int32_t boardId, ImageNotifyHookFn ih, ScanDataFreeHookFn fh,
                                 DspInterruptHookFn dh, uint32_t reserved, uint8_t** a0,
                                 uint8_t** a1, uint32_t* errorCode) {
    // The hooks are stored before the outcome is known, so they are set even when the open fails.
    imageHook = ih;
    freeHook = fh;
    dspHook = dh;
    int32_t code = record({"BoardOpen", {static_cast<uint32_t>(boardId), reserved}, {}});
    // Either source makes the open fail, and openError wins over a scripted code. The area
    // pointers are left untouched then.
    if (openError || code != 0) {
        if (errorCode) *errorCode = openError ? *openError : static_cast<uint32_t>(code);
        return kBoardOpenFailed;
    }
    if (a0) *a0 = area0.data();
    if (a1) *a1 = area1.data();
    return kHandle + boardId;
}

int32_t FakeBoard::BoardClose(BoardHandle) { return record({"BoardClose", {}, {}}); }
int32_t FakeBoard::BoardDownloadDsp(BoardHandle, const std::string& path) {
    return record({"BoardDownloadDsp", {}, path});
}
// Queued values are used up first, then the fixed value applies, then 0: a queue of 1, 2 with a
// fixed 7 reads 1, 2, 7, 7. A failed read leaves *value alone and takes nothing from the queue.
int32_t FakeBoard::BoardReadRegister(BoardHandle, uint32_t offset, uint32_t* value) {
    int32_t rc = record({"BoardReadRegister", {offset}, {}});
    if (rc == 0 && value) {
        std::lock_guard guard(lock_);
        auto& seq = registerSequence[offset];
        if (!seq.empty()) {
            *value = seq.front();
            seq.erase(seq.begin());
        } else {
            auto it = registerValues.find(offset);
            *value = it == registerValues.end() ? 0 : it->second;
        }
    }
    return rc;
}
int32_t FakeBoard::BoardWriteRegister(BoardHandle, uint32_t offset, uint32_t value) {
    return record({"BoardWriteRegister", {offset, value}, {}});
}
int32_t FakeBoard::BoardSetStreamBuffer(BoardHandle, uint32_t b, uint32_t l, uint32_t r,
                                        uint32_t d) {
    return record({"BoardSetStreamBuffer", {b, l, r, d}, {}});
}
int32_t FakeBoard::BoardSetScanData(BoardHandle, uint32_t bank, uint32_t count) {
    return record({"BoardSetScanData", {bank, count}, {}});
}
int32_t FakeBoard::BoardPrepareScan(BoardHandle, uint32_t m1, uint32_t m2, uint32_t m3,
                                    uint32_t m4) {
    return record({"BoardPrepareScan", {m1, m2, m3, m4}, {}});
}
int32_t FakeBoard::BoardRequestImage(BoardHandle, uint32_t a, uint32_t b) {
    return record({"BoardRequestImage", {a, b}, {}});
}
int32_t FakeBoard::BoardGetScanErrorInfo(BoardHandle, uint32_t* notRequested,
                                         uint32_t* hookBlocked) {
    int32_t rc = record({"BoardGetScanErrorInfo", {}, {}});
    // Unlike in the register read, the outputs are filled whatever the return code.
    if (notRequested) *notRequested = scanErrorNotRequested;
    if (hookBlocked) *hookBlocked = scanErrorHookBlocked;
    return rc;
}
int32_t FakeBoard::BoardClearImageRequests(BoardHandle) {
    return record({"BoardClearImageRequests", {}, {}});
}
int32_t FakeBoard::BoardStopScan(BoardHandle, uint32_t mode, uint32_t arg) {
    return record({"BoardStopScan", {mode, arg}, {}});
}
int32_t FakeBoard::BoardReset(BoardHandle) { return record({"BoardReset", {}, {}}); }
int32_t FakeBoard::BoardReadFrameMemory(BoardHandle, uint32_t bank, uint32_t offset, uint32_t count,
                                        uint8_t* buffer) {
    int32_t rc = record({"BoardReadFrameMemory", {bank, offset, count}, {}});
    // Without an onRead handler the buffer is zeroed, so the caller gets defined bytes. A failed
    // read does not touch it.
    if (rc == 0 && buffer) {
        if (onRead)
            onRead(bank, offset, count, buffer);
        else
            std::memset(buffer, 0, count);
    }
    return rc;
}
// The written bytes are not recorded, so tests can check bank, offset and count but not the data.
int32_t FakeBoard::BoardWriteFrameMemory(BoardHandle, uint32_t bank, uint32_t offset,
                                         uint32_t count, const uint8_t*) {
    return record({"BoardWriteFrameMemory", {bank, offset, count}, {}});
}
void FakeBoard::BoardReleaseScanData(BoardHandle) { record({"BoardReleaseScanData", {}, {}}); }
