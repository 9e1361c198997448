/*
 * Simulates the board library in memory, driven by a scenario text that sets fitted boards, start
 * values and scripted faults. createFrom() builds the board, and configure() reads the board's own
 * keys and then lets each component read its own. Every Board... call goes through fault() first,
 * which counts it and may answer in its place; apart from BoardOpen, the calls then check the
 * handle before they use the board's state or pass the work to the components. Registers and hooks
 * are shared under lock_, which is released before a hook or component is called, since they may
 * call back into the board. Closing stops the threads before it drops what they use.
 */
#include "sim/sim_board.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/crash_guard.h"
#include "platform/ini_file.h"
#include "sim/sim_dsp.h"
#include "sim/sim_external_loop.h"
#include "sim/sim_frame_memory.h"
#include "sim/sim_ntsc.h"
#include "sim/sim_signals.h"
#include "sim/sim_streaming.h"

namespace {

// Names that a [fault] key may use. Each must match the string its method passes to fault(),
// because that comparison is case-sensitive; an operation left out here cannot be faulted from a
// scenario.
constexpr const char* kOperations[] = {
    "BoardOpen",
    "BoardClose",
    "BoardDownloadDsp",
    "BoardReadRegister",
    "BoardWriteRegister",
    "BoardSetStreamBuffer",
    "BoardSetScanData",
    "BoardPrepareScan",
    "BoardRequestImage",
    "BoardGetScanErrorInfo",
    "BoardClearImageRequests",
    "BoardStopScan",
    "BoardReset",
    "BoardReadFrameMemory",
    "BoardWriteFrameMemory",
    "BoardReleaseScanData",
};

// The operation's own spelling, for a name written in any case like every other name of the
// file; null when there is none.
const char* knownOperation(const std::string& name) {
    for (const char* op : kOperations)
        if (platform::equalsIgnoreCase(name, op)) return op;
    return nullptr;
}

// "Operation", "Operation#n", "Operation@0xOFF", "Operation@0xOFF#n".
bool parseFaultKey(const std::string& key, std::string& op, std::optional<uint32_t>& offset,
                   std::optional<uint32_t>& nth, std::string& problem) {
    // Suffixes are cut from the right, # before @: "BoardReadRegister@0x10#3" gives call 3, then
    // offset 16, then the bare name. Written the other way round, "3@0x10" would be taken as the
    // call number. On failure nth and offset may already be set, so the caller must drop them.
    std::string rest = key;
    auto hash = rest.find('#');
    if (hash != std::string::npos) {
        auto n = platform::parseStrictUint(rest.substr(hash + 1));
        // fault() increments its counter before comparing, so the first call is 1 and a rule for
        // call 0 could not match.
        if (!n || *n == 0) {
            problem = "call number after # must be a number from 1";
            return false;
        }
        nth = *n;
        rest = rest.substr(0, hash);
    }
    auto at = rest.find('@');
    if (at != std::string::npos) {
        auto off = platform::parseStrictUint(rest.substr(at + 1));
        if (!off) {
            problem = "register offset after @ must be a number";
            return false;
        }
        offset = *off;
        rest = rest.substr(0, at);
    }
    const char* known = knownOperation(rest);
    if (!known) {
        problem = "unknown operation \"" + platform::shownName(rest) + "\"";
        return false;
    }
    op = known;
    // Only the two register calls pass an offset to fault(), so a rule with @ on another operation
    // would never apply. op holds the table's spelling here, which makes exact comparison enough.
    if (offset && op != "BoardReadRegister" && op != "BoardWriteRegister") {
        problem = "@OFFSET applies to BoardReadRegister and BoardWriteRegister only";
        return false;
    }
    return true;
}

// A store through a null pointer, for trying the program's crash handling: a real access
// violation, kept from the compiler's and the sanitizers' sight so it happens as written.
volatile uintptr_t nullAddress = 0;
// nullAddress is volatile, so its value has to be loaded at run time and the compiler cannot
// conclude that the pointer is null; the volatile target keeps the store from being dropped as
// dead.
__attribute__((noinline, no_sanitize("address", "undefined", "thread"))) void faultOnPurpose() {
    *reinterpret_cast<volatile uint32_t*>(nullAddress) = 0xDEADu;
}

// A recursion without end, kept from being made a loop: each call keeps a page of its own.
volatile bool recurseOnPurpose = true;
// The volatile condition hides that the recursion has no end, and the frame's address is passed
// down so that the next call reads from it.
__attribute__((noinline, no_sanitize("address", "undefined", "thread"))) uint32_t overflowOnPurpose(
    volatile const uint8_t* caller) {
    volatile uint8_t frame[4096];
    frame[0] = static_cast<uint8_t>(caller ? caller[0] + 1 : 0);
    uint32_t depth = recurseOnPurpose ? overflowOnPurpose(frame) : 0;
    // Reading the frame after the inner call returns keeps that call from becoming a tail call,
    // which would reuse the stack space.
    return depth + frame[0];
}

// Words accepted in place of a numeric fault code. None has no word, as crashNamed() returns it
// for a value that is not in this table.
constexpr std::pair<const char*, SimCrash> kCrashes[] = {{"crash", SimCrash::NullStore},
                                                         {"abort", SimCrash::Abort},
                                                         {"overflow", SimCrash::StackOverflow},
                                                         {"throw", SimCrash::Throw}};

SimCrash crashNamed(const std::string& value) {
    for (auto [name, crash] : kCrashes)
        if (platform::equalsIgnoreCase(value, name)) return crash;
    return SimCrash::None;
}

// Leaves by the exception for Throw and otherwise ends in abort(), which keeps the noreturn
// promise even if the bad store or the recursion should come back.
[[noreturn]] void crashOnPurpose(SimCrash crash, const std::string& operation) {
    switch (crash) {
        case SimCrash::NullStore:
            faultOnPurpose();
            break;
        case SimCrash::Abort:
            break;
        case SimCrash::StackOverflow:
            overflowOnPurpose(nullptr);
            break;
        case SimCrash::Throw:
            throw std::runtime_error("simulated fault in " + operation);
        case SimCrash::None:
            break;
    }
    std::abort();
}

}  // namespace

SimBoard::SimBoard() {
    dsp_ = std::make_unique<SimDsp>(*this);
    frameMemory_ = std::make_unique<SimFrameMemory>(*this);
    streaming_ = std::make_unique<SimStreaming>(*this);
    signals_ = std::make_unique<SimSignals>(*this);
    externalLoop_ = std::make_unique<SimExternalLoop>(*this);
    ntsc_ = std::make_unique<SimNtsc>(*this);
    // The order matters: register reads and writes go to the first component that claims the
    // offset, and configure, open, close, stop and reset run through the list in this order. The
    // pointers are borrowed from the unique_ptr members.
    components_ = {dsp_.get(),     frameMemory_.get(),  streaming_.get(),
                   signals_.get(), externalLoop_.get(), ntsc_.get()};
}

SimBoard::~SimBoard() {
    // Whatever a faulted BoardClose answered, the board frees what it owns.
    if (open_) closeBoard();
    // Harmless after closeBoard(), since a joined thread is no longer joinable. A std::thread
    // destroyed while still joinable would terminate the program.
    stopInterruptTimer();
}

std::unique_ptr<SimBoard> SimBoard::create(const std::string& scenarioPath, std::string& error) {
    // An empty path takes the same route as a file, with an empty text, so the members keep their
    // default values.
    if (scenarioPath.empty()) return createFromText("", "(default)", error);
    auto file = platform::IniFile::load(scenarioPath, error);
    if (!file) return nullptr;
    return createFrom(*file, error);
}

std::unique_ptr<SimBoard> SimBoard::createFromText(std::string_view text, const std::string& name,
                                                   std::string& error) {
    auto file = platform::IniFile::parse(text, name, error);
    if (!file) return nullptr;
    return createFrom(*file, error);
}

std::unique_ptr<SimBoard> SimBoard::createFrom(platform::IniFile& file, std::string& error) {
    // std::make_unique cannot reach the private constructor. On each failure below, the unfinished
    // board is destroyed with this pointer.
    std::unique_ptr<SimBoard> board(new SimBoard());
    // Sections are checked before any key is read, so a misspelled section is reported instead of
    // being ignored. configure() itself reads only [board] and [fault]; [corrupt] is left to the
    // components.
    for (const auto& s : file.sections()) {
        if (!platform::equalsIgnoreCase(s.name, "board") &&
            !platform::equalsIgnoreCase(s.name, "fault") &&
            !platform::equalsIgnoreCase(s.name, "corrupt")) {
            error = file.fileName() + ":" + std::to_string(s.line) + ": unknown section [" +
                    s.name + "]";
            return nullptr;
        }
    }
    if (!board->configure(file)) {
        error = file.finish();
        return nullptr;
    }
    // finish() can still report a problem after configure() succeeded, so an empty text is what
    // decides success.
    error = file.finish();
    if (!error.empty()) return nullptr;
    return board;
}

// Takes the keys with fixed names first, then the keys that carry an offset or operation in their
// name, and finally hands the scenario to the components. The first bad value of the board's own
// keys ends the reading.
bool SimBoard::configure(platform::IniFile& scenario) {
    if (auto* e = scenario.take("board", "fitted")) {
        // The list replaces the default of both IDs, so a value without any ID, such as ",",
        // leaves no board fitted and BoardOpen answers BOARD_ERROR_NOT_FITTED.
        fitted_.clear();
        std::string list = e->value;
        std::size_t pos = 0;
        // For "0, 1" the first pass takes "0" and moves pos to 2, the second trims " 1" to "1" and
        // ends for lack of a comma. Empty items are skipped, and a repeated ID is stored once.
        while (pos <= list.size()) {
            auto comma = list.find(',', pos);
            std::string item =
                list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            while (!item.empty() && item.front() == ' ') item.erase(item.begin());
            while (!item.empty() && item.back() == ' ') item.pop_back();
            if (!item.empty()) {
                auto id = platform::parseStrictUint(item);
                if (!id || *id > 1) {
                    scenario.fail(e->line, "fitted takes board IDs 0 and 1 separated by commas");
                    return false;
                }
                fitted_.insert(static_cast<int32_t>(*id));
            }
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
    }
    // BoardOpen tests fitted_ before duplicated_, so this shows only for an ID that is also
    // fitted.
    if (auto* e = scenario.take("board", "duplicate")) {
        auto id = platform::parseStrictUint(e->value);
        if (!id || *id > 1) {
            scenario.fail(e->line, "duplicate takes a board ID, 0 or 1");
            return false;
        }
        duplicated_.insert(static_cast<int32_t>(*id));
    }
    if (auto* e = scenario.take("board", "deliverImages")) {
        if (platform::equalsIgnoreCase(e->value, "on"))
            deliverImages_ = true;
        else if (platform::equalsIgnoreCase(e->value, "off"))
            deliverImages_ = false;
        else {
            scenario.fail(e->line, "deliverImages takes on or off");
            return false;
        }
    }
    for (auto [key, target] : {std::pair{"scanErrorNotRequested", &initialNotRequested_},
                               std::pair{"scanErrorHookBlocked", &initialHookBlocked_}}) {
        if (auto* e = scenario.take("board", key)) {
            auto n = platform::parseStrictUint(e->value);
            if (!n) {
                scenario.fail(e->line, std::string(key) + " takes a number");
                return false;
            }
            *target = *n;
        }
    }
    // The two error counters are set here and nowhere else; close, open and reset leave them, so
    // they keep growing over the board's lifetime.
    notRequested_ = initialNotRequested_;
    hookBlocked_ = initialHookBlocked_;
    if (auto* e = scenario.take("board", "dspInterrupt")) {
        auto at = e->value.find('@');
        // Without an @, substr(0, npos) is the whole value; the status may parse, but ms stays
        // empty and the entry is refused. "3@250" means status 3 after 250 milliseconds.
        auto status = platform::parseStrictUint(e->value.substr(0, at));
        auto ms = at == std::string::npos ? std::nullopt
                                          : platform::parseStrictUint(e->value.substr(at + 1));
        if (!status || !ms) {
            scenario.fail(e->line, "dspInterrupt takes STATUS@MILLISECONDS");
            return false;
        }
        scheduledInterrupt_ = std::pair{*status, *ms};
    }
    // The offset is part of the key, so these entries cannot be taken by a fixed name. "register@"
    // has 9 characters, hence both uses of 9; keys that do not match stay unclaimed for the
    // components.
    for (auto* e : scenario.unclaimed("board")) {
        std::string lower = e->key.substr(0, 9);
        if (!platform::equalsIgnoreCase(lower, "register@")) continue;
        e->claimed = true;
        auto off = platform::parseStrictUint(e->key.substr(9));
        auto value = platform::parseStrictUint(e->value);
        // These limits make offset / 4 an exact index into registers_: the last offset, 0x11C,
        // gives 71 in an array of 72 words.
        if (!off || *off > kSimLastRegister || *off % 4 != 0) {
            scenario.fail(e->line, "register offset must be a multiple of 4 from 0 to 0x11C");
            return false;
        }
        if (!value) {
            scenario.fail(e->line, "register value must be a number");
            return false;
        }
        initialRegisters_[*off] = *value;
    }
    // Rules are kept in the order they are visited, and fault() uses the first that matches: a
    // plain "BoardOpen" ahead of "BoardOpen#2" hides the second.
    for (auto* e : scenario.unclaimed("fault")) {
        e->claimed = true;
        Fault f;
        std::string problem;
        if (!parseFaultKey(e->key, f.operation, f.offset, f.nth, problem)) {
            scenario.fail(e->line, problem);
            return false;
        }
        f.crash = crashNamed(e->value);
        if (f.crash != SimCrash::None) {
            faults_.push_back(f);
            continue;
        }
        auto code = platform::parseStrictUint(e->value);
        if (!code) {
            scenario.fail(e->line,
                          "fault code must be a number, \"crash\", \"abort\", \"overflow\" or "
                          "\"throw\"");
            return false;
        }
        // The cast lets a scenario write negative codes as unsigned numbers: 0xFFFFFFFF becomes
        // -1. A code of 0 is a fault too: a call that returns its code then reports success
        // without doing its work.
        f.code = static_cast<int32_t>(*code);
        faults_.push_back(f);
    }
    for (auto* c : components_) c->configure(scenario);
    // BoardOpen and BoardReset load the same values again, so they are the registers' start state
    // each time.
    for (auto& [off, value] : initialRegisters_) registers_[off / 4] = value;
    // The components return nothing from configure(), so their errors show up only through
    // failed().
    return !scenario.failed();
}

// Keeps one count per operation and one per operation and offset. After reads of 0x10, 0x14 and
// 0x10, "BoardReadRegister@0x10#2" hits the third read, while "BoardReadRegister#2" hits the
// second. Calls with a bad handle count as well, and close or reset does not restart the counts.
std::optional<int32_t> SimBoard::fault(const char* operation, std::optional<uint32_t> offset) {
    std::lock_guard guard(lock_);
    uint32_t n = ++callCounts_[operation];
    uint32_t nOnOffset = offset ? ++registerCallCounts_[{operation, *offset}] : 0;
    for (const auto& f : faults_) {
        if (f.operation != operation) continue;
        if (f.offset) {
            if (!offset || *f.offset != *offset) continue;
            if (f.nth && *f.nth != nOnOffset) continue;
        } else if (f.nth && *f.nth != n) {
            continue;
        }
        if (f.crash != SimCrash::None) crashOnPurpose(f.crash, operation);
        return f.code;
    }
    return std::nullopt;
}

// handle_ is 0 while the board is closed, and each open makes a new one, so a handle kept from
// before a close is refused.
bool SimBoard::validHandle(BoardHandle handle) const {
    return open_ && handle == handle_ && handle != 0;
}

BoardHandle SimBoard::BoardOpen(int32_t boardId, ImageNotifyHookFn imageHook,
                                ScanDataFreeHookFn freeHook, DspInterruptHookFn dspHook, uint32_t,
                                uint8_t** area0, uint8_t** area1, uint32_t* errorCode) {
    // The return value says only that the open failed; the reason goes through errorCode, which
    // may be null.
    auto fail = [&](uint32_t code) {
        if (errorCode) *errorCode = code;
        return kBoardOpenFailed;
    };
    if (auto code = fault("BoardOpen")) return fail(static_cast<uint32_t>(*code));
    {
        std::lock_guard guard(lock_);
        // The order of these tests decides the code when several apply. With board 0 open, asking
        // for 0 again gives BOARD_ERROR_ALREADY_OPEN and asking for a fitted 1 gives
        // SIM_OPEN_ERROR_OTHER_OPEN.
        if (!fitted_.count(boardId)) return fail(BOARD_ERROR_NOT_FITTED);
        if (duplicated_.count(boardId)) return fail(BOARD_ERROR_DUPLICATE_ID);
        if (open_ && openId_ == boardId) return fail(BOARD_ERROR_ALREADY_OPEN);
        if (open_) return fail(SIM_OPEN_ERROR_OTHER_OPEN);
        // calloc leaves untouched pages unmapped, so an idle board costs no memory.
        area0_ = static_cast<uint8_t*>(std::calloc(kSimScanArea0Bytes, 1));
        area1_ = static_cast<uint8_t*>(std::calloc(kSimScanArea1Bytes, 1));
        // free() accepts null, so this also releases the one area that was obtained when the other
        // failed. open_ is still false, and no handle has been used up.
        if (!area0_ || !area1_) {
            std::free(area0_);
            std::free(area1_);
            area0_ = area1_ = nullptr;
            return fail(SIM_OPEN_ERROR_OTHER_OPEN);
        }
        openId_ = boardId;
        // The serial keeps handles of successive opens apart: a first open of board 1 gives 0x5A00
        // + 0x10 + 1 = 0x5A11, and a second open, of board 0, gives 0x5A20.
        handle_ = static_cast<BoardHandle>(0x5A00 + (nextHandleSerial_++ << 4) + boardId);
        imageHook_ = imageHook;
        freeHook_ = freeHook;
        dspHook_ = dspHook;
        registers_.fill(0);
        for (auto& [off, value] : initialRegisters_) registers_[off / 4] = value;
        pendingRequests_ = 0;
        // Set last, so a thread that reads open_ as true without lock_, as deliverImage() does,
        // finds the hooks and areas in place.
        open_ = true;
    }
    if (area0) *area0 = area0_;
    if (area1) *area1 = area1_;
    // Runs after lock_ is released, because registerValue() and other services for the components
    // take it, and a std::mutex cannot be locked twice by the same thread.
    for (auto* c : components_) c->onOpen();
    if (scheduledInterrupt_) {
        // Assigning to a std::thread that is still joinable would terminate the program. The stop
        // leaves timerStop_ true, so it has to be cleared before the new thread starts, or the
        // wait would end at once without an interrupt.
        stopInterruptTimer();
        timerStop_ = false;
        auto [status, ms] = *scheduledInterrupt_;
        interruptTimer_ = std::thread([this, status = status, ms = ms] {
            platform::guardThread();
            std::unique_lock guard(timerLock_);
            // wait_for returns true when a stop was asked for, and the interrupt is dropped; false
            // means the time ran out, and the interrupt is delivered.
            if (timerWake_.wait_for(guard, std::chrono::milliseconds(ms),
                                    [this] { return timerStop_; }))
                return;
            // The hook runs without timerLock_, so stopInterruptTimer() can set its flag meanwhile
            // and then wait in join() for the hook to return.
            guard.unlock();
            notifyDspInterrupt(status);
        });
    }
    return handle_;
}

// The flag changes under timerLock_, so the timer cannot miss it between its test and its sleep.
// The join comes after the unlock because the woken thread needs that lock. It must not be called
// on the timer thread, which cannot join itself.
void SimBoard::stopInterruptTimer() {
    {
        std::lock_guard guard(timerLock_);
        timerStop_ = true;
    }
    timerWake_.notify_all();
    if (interruptTimer_.joinable()) interruptTimer_.join();
}

int32_t SimBoard::BoardClose(BoardHandle handle) {
    // A scripted fault answers before closeBoard(), so the board stays open and its handle stays
    // valid.
    if (auto code = fault("BoardClose")) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    closeBoard();
    return 0;
}

void SimBoard::closeBoard() {
    stopInterruptTimer();
    // Components stop their threads first, so no hook runs after the close returns.
    for (auto* c : components_) c->onClose();
    // Taken only after the threads have stopped: they need lock_ to fetch a hook, so holding it
    // while joining them could block forever.
    std::lock_guard guard(lock_);
    open_ = false;
    dspLoaded_ = false;
    imageHook_ = nullptr;
    freeHook_ = nullptr;
    dspHook_ = nullptr;
    // Ends the life of the pointers given out by BoardOpen and scanBankHostData().
    std::free(area0_);
    std::free(area1_);
    area0_ = area1_ = nullptr;
    handle_ = 0;
    openId_ = -1;
    pendingRequests_ = 0;
}

int32_t SimBoard::BoardDownloadDsp(BoardHandle handle, const std::string& path) {
    if (auto code = fault("BoardDownloadDsp")) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    return frameMemory_->downloadDsp(path);
}

int32_t SimBoard::BoardReadRegister(BoardHandle handle, uint32_t offset, uint32_t* value) {
    if (auto code = fault("BoardReadRegister", offset)) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    if (offset > kSimLastRegister || offset % 4 != 0 || !value) return SIM_ERROR_BAD_REGISTER;
    // The first component that claims the offset supplies the value; otherwise the stored word is
    // returned. v starts afresh for each component, so nothing from one that declined reaches the
    // caller.
    for (auto* c : components_) {
        uint32_t v = 0;
        if (c->readRegister(offset, v)) {
            *value = v;
            return 0;
        }
    }
    *value = registerValue(offset);
    return 0;
}

int32_t SimBoard::BoardWriteRegister(BoardHandle handle, uint32_t offset, uint32_t value) {
    if (auto code = fault("BoardWriteRegister", offset)) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    if (offset > kSimLastRegister || offset % 4 != 0) return SIM_ERROR_BAD_REGISTER;
    // Stored before the components see the write, and kept even if one claims it, so
    // registerValue() already gives the new value inside their writeRegister().
    setRegisterValue(offset, value);
    for (auto* c : components_)
        if (c->writeRegister(offset, value)) break;
    return 0;
}

int32_t SimBoard::BoardSetStreamBuffer(BoardHandle handle, uint32_t scanBank, uint32_t bankLoop,
                                       uint32_t bankRing, uint32_t ringDepth) {
    if (auto code = fault("BoardSetStreamBuffer")) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    if (scanBank > 6) return SIM_ERROR_BAD_ARGUMENT;
    return streaming_->setStreamBuffer(scanBank, bankLoop, bankRing, ringDepth);
}

int32_t SimBoard::BoardSetScanData(BoardHandle handle, uint32_t scanBank, uint32_t byteCount) {
    if (auto code = fault("BoardSetScanData")) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    // 0x800000 is also the distance between banks in scanBankFrameOffset(), so a full bank ends
    // just where the next begins. Bank 5 goes to frame bank 3 at 0x800000, from the same offset in
    // area1_.
    if (scanBank > 6 || byteCount > 0x800000) return SIM_ERROR_BAD_ARGUMENT;
    // The library copies the bank's host scan data into its frame memory scan bank.
    int32_t rc = frameMemory_->write(scanBankFrameBank(scanBank), scanBankFrameOffset(scanBank),
                                     byteCount, scanBankHostData(scanBank));
    // Streaming hears of the data only once the copy has succeeded.
    if (rc != 0) return rc;
    return streaming_->scanDataSet(scanBank, byteCount);
}

int32_t SimBoard::BoardPrepareScan(BoardHandle handle, uint32_t mode1, uint32_t mode2,
                                   uint32_t mode3, uint32_t mode4) {
    if (auto code = fault("BoardPrepareScan")) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    std::lock_guard guard(lock_);
    // The modes are just stored for preparedScanModes(); no component is called here.
    prepared_ = {mode1, mode2, mode3, mode4};
    return 0;
}

int32_t SimBoard::BoardRequestImage(BoardHandle handle, uint32_t, uint32_t) {
    if (auto code = fault("BoardRequestImage")) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    // Each request pays for one image: deliverImage() takes one off, and an image that finds none
    // is counted as not requested.
    ++pendingRequests_;
    return 0;
}

int32_t SimBoard::BoardGetScanErrorInfo(BoardHandle handle, uint32_t* notRequested,
                                        uint32_t* hookBlocked) {
    if (auto code = fault("BoardGetScanErrorInfo")) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    if (notRequested) *notRequested = notRequested_;
    if (hookBlocked) *hookBlocked = hookBlocked_;
    return 0;
}

int32_t SimBoard::BoardClearImageRequests(BoardHandle handle) {
    if (auto code = fault("BoardClearImageRequests")) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    pendingRequests_ = 0;
    return 0;
}

int32_t SimBoard::BoardStopScan(BoardHandle handle, uint32_t mode, uint32_t) {
    if (auto code = fault("BoardStopScan")) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    for (auto* c : components_) c->stopScan(mode);
    return 0;
}

int32_t SimBoard::BoardReset(BoardHandle handle) {
    if (auto code = fault("BoardReset")) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    // Every component gets mode 1 before any gets mode 2, and all are stopped before the first
    // onReset().
    for (auto* c : components_) c->stopScan(1);
    for (auto* c : components_) c->stopScan(2);
    for (auto* c : components_) c->onReset();
    // Registers are restored last, so values the components wrote while stopping do not survive.
    // The handle, hooks, scan areas, prepared modes and error counters remain, and the board stays
    // open.
    std::lock_guard guard(lock_);
    dspLoaded_ = false;
    registers_.fill(0);
    for (auto& [off, value] : initialRegisters_) registers_[off / 4] = value;
    pendingRequests_ = 0;
    return 0;
}

int32_t SimBoard::BoardReadFrameMemory(BoardHandle handle, uint32_t bank, uint32_t offset,
                                       uint32_t count, uint8_t* buffer) {
    if (auto code = fault("BoardReadFrameMemory")) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    return frameMemory_->read(bank, offset, count, buffer);
}

int32_t SimBoard::BoardWriteFrameMemory(BoardHandle handle, uint32_t bank, uint32_t offset,
                                        uint32_t count, const uint8_t* buffer) {
    if (auto code = fault("BoardWriteFrameMemory")) return *code;
    if (!validHandle(handle)) return SIM_ERROR_INVALID_HANDLE;
    return frameMemory_->write(bank, offset, count, buffer);
}

void SimBoard::BoardReleaseScanData(BoardHandle handle) {
    // There is no return value to carry a code, so a numeric fault just suppresses the release.
    if (fault("BoardReleaseScanData")) return;
    if (!validHandle(handle)) return;
    streaming_->releaseScanData();
}

// Area 0 holds banks 0 to 3 and area 1 banks 4 to 6: bank 6 lies at area1_ + 2 * 0x800000. lock_
// covers the lookup only, so the pointer must not be used after the board closes.
uint8_t* SimBoard::scanBankHostData(uint32_t scanBank) {
    std::lock_guard guard(lock_);
    if (!open_ || scanBank > 6) return nullptr;
    return (scanBank < 4 ? area0_ : area1_) + scanBankFrameOffset(scanBank);
}

uint32_t SimBoard::registerValue(uint32_t offset) const {
    std::lock_guard guard(lock_);
    // An offset past the last register reads as 0. One that is not a multiple of 4 falls in the
    // word around it: 0x12 / 4 is 4, as for 0x10.
    return offset <= kSimLastRegister ? registers_[offset / 4] : 0;
}

void SimBoard::setRegisterValue(uint32_t offset, uint32_t value) {
    std::lock_guard guard(lock_);
    if (offset <= kSimLastRegister) registers_[offset / 4] = value;
}

std::array<uint32_t, 4> SimBoard::preparedScanModes() const {
    std::lock_guard guard(lock_);
    return prepared_;
}

bool SimBoard::deliverImage(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                            const uint8_t* image) {
    // Tested before anything is counted, so with delivery off or the board closed, neither the
    // requests nor the error counts change.
    if (!deliverImages_ || !open_) return false;
    // A request is consumed atomically, so concurrent deliveries never share one.
    uint32_t pending = pendingRequests_.load();
    // A failed exchange reloads pending, so zero is tested again on each pass. With one request
    // and two threads, one changes 1 to 0 and the other then sees 0 and counts its image; without
    // the test, 0 - 1 would wrap.
    do {
        if (pending == 0) {
            ++notRequested_;
            return false;
        }
    } while (!pendingRequests_.compare_exchange_weak(pending, pending - 1));
    // exchange() returns the earlier flag, so true means another delivery is inside the hook. This
    // image is then dropped and counted, and its request stays consumed.
    if (inImageHook_.exchange(true)) {
        ++hookBlocked_;
        return false;
    }
    ImageNotifyHookFn hook;
    {
        // The hook is copied under lock_ but called without it, so it can itself make board calls,
        // which take lock_ in fault().
        std::lock_guard guard(lock_);
        hook = imageHook_;
    }
    if (hook) hook(a1, a2, a3, a4, image);
    inImageHook_ = false;
    return hook != nullptr;
}

void SimBoard::notifyScanDataFree(uint32_t scanBank) {
    ScanDataFreeHookFn hook;
    {
        std::lock_guard guard(lock_);
        // closeBoard() changes open_ and the hooks under the same lock, so after a close this
        // finds null and does nothing.
        hook = open_ ? freeHook_ : nullptr;
    }
    if (hook) hook(scanBank);
}

void SimBoard::notifyDspInterrupt(uint32_t status) {
    DspInterruptHookFn hook;
    {
        std::lock_guard guard(lock_);
        // Used by the interrupt timer as well as by other callers; lock_ is held just for the
        // copy, so the hook may call the board.
        hook = open_ ? dspHook_ : nullptr;
    }
    if (hook) hook(status);
}
