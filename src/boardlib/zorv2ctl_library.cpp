#include "boardlib/zorv2ctl_library.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "boardlib/zorv2ctl_abi.h"
#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/windows_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

using namespace zorv2ctl;

struct Zorv2CtlLibrary::Entries {
    BoardOpenFn open = nullptr;
    BoardCloseFn close = nullptr;
    BoardDownloadDspFn downloadDsp = nullptr;
    BoardReadRegisterFn readRegister = nullptr;
    BoardWriteRegisterFn writeRegister = nullptr;
    BoardSetStreamBufferFn setStreamBuffer = nullptr;
    BoardSetScanDataFn setScanData = nullptr;
    BoardPrepareScanFn prepareScan = nullptr;
    BoardRequestImageFn requestImage = nullptr;
    BoardGetScanErrorInfoFn getScanErrorInfo = nullptr;
    BoardClearImageRequestsFn clearImageRequests = nullptr;
    BoardStopScanFn stopScan = nullptr;
    BoardResetFn reset = nullptr;
    BoardReadFrameMemoryFn readFrameMemory = nullptr;
    BoardWriteFrameMemoryFn writeFrameMemory = nullptr;
    BoardReleaseScanDataFn releaseScanData = nullptr;
};

namespace {

// The hooks the library calls carry no context, so the program's hooks wait here. One board
// library serves the process; BoardOpen sets them before the library can call any.
std::atomic<ImageNotifyHookFn> imageHookTarget{nullptr};
std::atomic<ScanDataFreeHookFn> freeHookTarget{nullptr};
std::atomic<DspInterruptHookFn> dspHookTarget{nullptr};

// Run on the library's threads, in its calling convention.
void ZORV2CTL_CALL forwardImageNotify(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                      const uint8_t* image) {
    if (ImageNotifyHookFn hook = imageHookTarget.load()) hook(a1, a2, a3, a4, image);
}
void ZORV2CTL_CALL forwardScanDataFree(uint32_t scanBank) {
    if (ScanDataFreeHookFn hook = freeHookTarget.load()) hook(scanBank);
}
int32_t ZORV2CTL_CALL forwardDspInterrupt(uint32_t status) {
    if (DspInterruptHookFn hook = dspHookTarget.load()) return hook(status);
    return 0;
}

std::string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (n > 0 && text) message = platform::utf8FromWide(std::wstring_view(text, n));
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code)
                           : message + " (error " + std::to_string(code) + ")";
}

// The machine a Windows executable file is built for (IMAGE_FILE_MACHINE_*), 0 when the file
// is no such executable.
uint16_t peMachine(const std::string& path) {
    std::FILE* f = platform::openFileForReading(path);
    if (!f) return 0;
    uint8_t header[0x400] = {};
    std::size_t n = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    if (n < 0x40 || header[0] != 'M' || header[1] != 'Z') return 0;
    uint32_t pe =
        header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 | uint32_t{header[0x3F]} << 24;
    if (pe + 6 > n || std::memcmp(header + pe, "PE\0\0", 4) != 0) return 0;
    return static_cast<uint16_t>(header[pe + 4] | header[pe + 5] << 8);
}

std::string whyNotLoaded(DWORD code, const std::string& path) {
    constexpr uint16_t kOwnMachine =
        sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
    uint16_t machine = code == ERROR_BAD_EXE_FORMAT ? peMachine(path) : 0;
    if (machine != 0 && machine != kOwnMachine) {
        // The usual mistake at a workstation: a 32-bit library beside the 64-bit program.
        return std::string("it is a ") + (machine == IMAGE_FILE_MACHINE_I386 ? "32" : "64") +
               "-bit library and this program is " + (sizeof(void*) == 8 ? "64" : "32") +
               "-bit; use the program build of the library's width";
    }
    return systemMessage(code);
}

HMODULE loadModule(const std::wstring& file, bool fullPath, DWORD& error) {
    // No system dialog box about the file: the program reports it in its own words.
    DWORD previous = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
    // A library given by its full path finds its own companion DLLs in its folder.
    HMODULE module = fullPath ? LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                              : LoadLibraryW(file.c_str());
    error = module ? 0 : GetLastError();
    SetThreadErrorMode(previous, nullptr);
    return module;
}

std::string modulePathOf(HMODULE module, const std::string& fallback) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return fallback;
        if (n < buffer.size()) return platform::utf8FromWide(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

const char* operationName(Ordinal ordinal) {
    for (const auto& op : kOperations)
        if (op.ordinal == ordinal) return op.name;
    return "?";
}

// Takes one operation by its ordinal; false (and the missing ordinal) when it is not there.
template <typename Fn>
bool bind(HMODULE module, Ordinal ordinal, Fn& entry, Ordinal& missing) {
    FARPROC proc = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
    if (!proc) {
        missing = ordinal;
        return false;
    }
    // Through void(*)(), the one function type every other converts to without a warning.
    entry = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
    return true;
}

}  // namespace

std::unique_ptr<Zorv2CtlLibrary> Zorv2CtlLibrary::load(const std::string& path,
                                                       std::string& error) {
    HMODULE module = nullptr;
    DWORD code = 0;
    std::string named;  // the file as the messages name it
    if (!path.empty()) {
        // A relative path means the file there, never one the search path would find.
        std::error_code ec;
        std::filesystem::path full = std::filesystem::absolute(platform::pathFromUtf8(path), ec);
        if (ec) full = platform::pathFromUtf8(path);
        named = platform::utf8FromPath(full);
        module = loadModule(full.wstring(), true, code);
    } else {
        std::string beside = platform::directoryOf(platform::executablePath()) + kLibraryFileName;
        if (platform::isRegularFile(beside)) {
            named = beside;
            module = loadModule(platform::wideFromUtf8(beside), true, code);
        } else {
            named = kLibraryFileName;
            module = loadModule(platform::wideFromUtf8(kLibraryFileName), false, code);
            if (!module && code == ERROR_MOD_NOT_FOUND) {
                error = std::string("board library ") + kLibraryFileName + " not found beside " +
                        platform::executablePath() + " nor on the DLL search path";
                return nullptr;
            }
        }
    }
    if (!module) {
        error = "board library " + named + " cannot be loaded: " + whyNotLoaded(code, named);
        return nullptr;
    }
    std::string loaded = modulePathOf(module, named);

    auto fn = std::make_unique<Entries>();
    Ordinal missing{};
    bool complete = bind(module, kBoardOpen, fn->open, missing) &&
                    bind(module, kBoardClose, fn->close, missing) &&
                    bind(module, kBoardDownloadDsp, fn->downloadDsp, missing) &&
                    bind(module, kBoardReadRegister, fn->readRegister, missing) &&
                    bind(module, kBoardWriteRegister, fn->writeRegister, missing) &&
                    bind(module, kBoardSetStreamBuffer, fn->setStreamBuffer, missing) &&
                    bind(module, kBoardSetScanData, fn->setScanData, missing) &&
                    bind(module, kBoardPrepareScan, fn->prepareScan, missing) &&
                    bind(module, kBoardRequestImage, fn->requestImage, missing) &&
                    bind(module, kBoardGetScanErrorInfo, fn->getScanErrorInfo, missing) &&
                    bind(module, kBoardClearImageRequests, fn->clearImageRequests, missing) &&
                    bind(module, kBoardStopScan, fn->stopScan, missing) &&
                    bind(module, kBoardReset, fn->reset, missing) &&
                    bind(module, kBoardReadFrameMemory, fn->readFrameMemory, missing) &&
                    bind(module, kBoardWriteFrameMemory, fn->writeFrameMemory, missing) &&
                    bind(module, kBoardReleaseScanData, fn->releaseScanData, missing);
    if (!complete) {
        error = "board library " + loaded + " has no operation at ordinal " +
                std::to_string(missing) + " (" + operationName(missing) + ")";
        FreeLibrary(module);
        return nullptr;
    }
    return std::unique_ptr<Zorv2CtlLibrary>(
        new Zorv2CtlLibrary(module, std::move(loaded), std::move(fn)));
}

Zorv2CtlLibrary::Zorv2CtlLibrary(void* module, std::string modulePath,
                                 std::unique_ptr<Entries> entries)
    : module_(module), modulePath_(std::move(modulePath)), fn_(std::move(entries)) {}

Zorv2CtlLibrary::~Zorv2CtlLibrary() { FreeLibrary(static_cast<HMODULE>(module_)); }

BoardHandle Zorv2CtlLibrary::BoardOpen(int32_t boardId, ImageNotifyHookFn imageHook,
                                       ScanDataFreeHookFn freeHook, DspInterruptHookFn dspHook,
                                       uint32_t reserved, uint8_t** area0, uint8_t** area1,
                                       uint32_t* errorCode) {
    imageHookTarget = imageHook;
    freeHookTarget = freeHook;
    dspHookTarget = dspHook;
    return fn_->open(boardId, imageHook ? forwardImageNotify : nullptr,
                     freeHook ? forwardScanDataFree : nullptr,
                     dspHook ? forwardDspInterrupt : nullptr, reserved, area0, area1, errorCode);
}

int32_t Zorv2CtlLibrary::BoardClose(BoardHandle handle) { return fn_->close(handle); }

int32_t Zorv2CtlLibrary::BoardDownloadDsp(BoardHandle handle, const std::string& path) {
    std::optional<std::string> narrow = platform::narrowFromUtf8(path, CP_ACP);
    if (!narrow) {
        std::string why = "the DSP program path \"" + path +
                          "\" cannot be expressed in the system code page (" +
                          std::to_string(GetACP()) +
                          ") that the board library takes; use a path of its characters";
        if (diagnostics_)
            diagnostics_(why);
        else
            std::fprintf(stderr, "%s\n", why.c_str());
        return kErrorNoUnicodeTranslation;
    }
    return fn_->downloadDsp(handle, narrow->c_str());
}

int32_t Zorv2CtlLibrary::BoardReadRegister(BoardHandle handle, uint32_t offset, uint32_t* value) {
    return fn_->readRegister(handle, offset, value);
}

int32_t Zorv2CtlLibrary::BoardWriteRegister(BoardHandle handle, uint32_t offset, uint32_t value) {
    return fn_->writeRegister(handle, offset, value);
}

int32_t Zorv2CtlLibrary::BoardSetStreamBuffer(BoardHandle handle, uint32_t scanBank,
                                              uint32_t bankLoop, uint32_t bankRing,
                                              uint32_t ringDepth) {
    return fn_->setStreamBuffer(handle, scanBank, bankLoop, bankRing, ringDepth);
}

int32_t Zorv2CtlLibrary::BoardSetScanData(BoardHandle handle, uint32_t scanBank,
                                          uint32_t byteCount) {
    return fn_->setScanData(handle, scanBank, byteCount);
}

int32_t Zorv2CtlLibrary::BoardPrepareScan(BoardHandle handle, uint32_t mode1, uint32_t mode2,
                                          uint32_t mode3, uint32_t mode4) {
    return fn_->prepareScan(handle, mode1, mode2, mode3, mode4);
}

int32_t Zorv2CtlLibrary::BoardRequestImage(BoardHandle handle, uint32_t arg1, uint32_t arg2) {
    return fn_->requestImage(handle, arg1, arg2);
}

int32_t Zorv2CtlLibrary::BoardGetScanErrorInfo(BoardHandle handle, uint32_t* notRequested,
                                               uint32_t* hookBlocked) {
    return fn_->getScanErrorInfo(handle, notRequested, hookBlocked);
}

int32_t Zorv2CtlLibrary::BoardClearImageRequests(BoardHandle handle) {
    return fn_->clearImageRequests(handle);
}

int32_t Zorv2CtlLibrary::BoardStopScan(BoardHandle handle, uint32_t mode, uint32_t arg) {
    fn_->stopScan(handle, mode, arg);
    return 0;
}

int32_t Zorv2CtlLibrary::BoardReset(BoardHandle handle) { return fn_->reset(handle); }

int32_t Zorv2CtlLibrary::BoardReadFrameMemory(BoardHandle handle, uint32_t bank, uint32_t offset,
                                              uint32_t count, uint8_t* buffer) {
    return fn_->readFrameMemory(handle, bank, offset, count, buffer);
}

int32_t Zorv2CtlLibrary::BoardWriteFrameMemory(BoardHandle handle, uint32_t bank, uint32_t offset,
                                               uint32_t count, const uint8_t* buffer) {
    return fn_->writeFrameMemory(handle, bank, offset, count, buffer);
}

void Zorv2CtlLibrary::BoardReleaseScanData(BoardHandle handle) { fn_->releaseScanData(handle); }
