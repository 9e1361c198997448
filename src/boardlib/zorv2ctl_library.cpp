#include "boardlib/zorv2ctl_library.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <vector>

#include "boardlib/zorv2ctl_abi.h"
#include "platform/crash_guard.h"
#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/shared_library.h"
#include "platform/windows_api.h"
#include "platform/windows_text.h"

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
// The library's threads are not ours to start: each is guarded on its first hook.
void ZORV2CTL_CALL forwardImageNotify(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                      const uint8_t* image) {
    platform::guardThread();
    if (ImageNotifyHookFn hook = imageHookTarget.load()) hook(a1, a2, a3, a4, image);
}
void ZORV2CTL_CALL forwardScanDataFree(uint32_t scanBank) {
    platform::guardThread();
    if (ScanDataFreeHookFn hook = freeHookTarget.load()) hook(scanBank);
}
int32_t ZORV2CTL_CALL forwardDspInterrupt(uint32_t status) {
    platform::guardThread();
    if (DspInterruptHookFn hook = dspHookTarget.load()) return hook(status);
    return 0;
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
    // A DLL the library needs is looked for in its own folder, the program's and the system
    // folder: the one missing there is named, rather than the library that is present.
    return platform::whyDllNotLoaded(path, code,
                                     {platform::directoryOf(platform::executablePath())});
}

HMODULE loadModule(const std::wstring& file, DWORD flags, DWORD& error) {
    // No system dialog box about the file: the program reports it in its own words.
    DWORD previous = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, flags);
    error = module ? 0 : GetLastError();
    SetThreadErrorMode(previous, nullptr);
    return module;
}

// A file given by its full path finds its own companion DLLs in its folder, then in the
// program's folder and the system folder.
constexpr DWORD kByFullPath = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
// The bare name is looked for in the program's folder, then the system folder, then the
// folders added for the call: never in the current folder, where anyone may have left a
// file of that name (a results share, a download folder).
constexpr DWORD kByName = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                          LOAD_LIBRARY_SEARCH_USER_DIRS;

// The folders of PATH in their order, as the board maker's installer may have put the
// library there. A relative entry ("." among them) would mean the current folder: left out.
std::vector<std::string> pathFolders() {
    std::vector<std::string> folders;
    std::string path = platform::environmentVariable("PATH").value_or("");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(';', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
            folder = folder.substr(1, folder.size() - 2);
        if (!folder.empty() && platform::pathFromUtf8(folder).is_absolute())
            folders.push_back(folder);
    }
    return folders;
}

// The library by its bare name: the program's folder and the system folder first, then each
// folder of PATH that holds a file of that name, in PATH's order. named is the file the
// messages speak of; found is false when there is none anywhere.
HMODULE loadByName(DWORD& code, std::string& named, bool& found) {
    std::wstring name = platform::wideFromUtf8(kLibraryFileName);
    std::string beside = platform::directoryOf(platform::executablePath()) + kLibraryFileName;
    named = platform::isRegularFile(beside) ? beside : std::string(kLibraryFileName);
    found = true;
    HMODULE module = loadModule(name, kByName, code);
    if (module || code != ERROR_MOD_NOT_FOUND || named == beside) return module;
    for (const std::string& folder : pathFolders()) {
        std::string candidate = platform::joinPath(folder, kLibraryFileName);
        if (!platform::isRegularFile(candidate)) continue;
        named = candidate;
        // One folder at a time: the order among added folders is not defined otherwise.
        DLL_DIRECTORY_COOKIE cookie = AddDllDirectory(platform::wideFromUtf8(folder).c_str());
        if (!cookie) {
            code = GetLastError();
            return nullptr;
        }
        module = loadModule(name, kByName, code);
        RemoveDllDirectory(cookie);
        return module;
    }
    found = false;
    return nullptr;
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

#if defined(__i386__)
// Calls fn with count 32-bit words as its arguments and tells how many bytes of them the
// callee left on the stack: none for __stdcall (the callee pops them), all for __cdecl (the
// caller does). Whatever the callee did, the stack is put back as it was before the call,
// so a library of the other convention cannot take the program down with it.
extern "C" int32_t zorv2ctlCallChecked(const void* fn, const uint32_t* words, uint32_t count,
                                       uint32_t* leftOnStack);
asm(R"(
    .text
    .globl _zorv2ctlCallChecked
    .def _zorv2ctlCallChecked; .scl 2; .type 32; .endef
_zorv2ctlCallChecked:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl %esp, %esi
    movl 16(%ebp), %ecx
    movl 12(%ebp), %edx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%edx,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    movl %esi, %ecx
    subl %esp, %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    movl %esi, %esp
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

template <typename T>
uint32_t word(T value) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    else
        return static_cast<uint32_t>(value);
}

#if defined(ZORVANE_BOARDLIB_CDECL)
constexpr bool kCallerPops = true;
#else
constexpr bool kCallerPops = false;
#endif
#endif

}  // namespace

template <typename Fn, typename... Args>
int32_t Zorv2CtlLibrary::call(const char* operation, Fn fn, Args... args) {
#if defined(__i386__)
    static_assert(((sizeof(Args) == 4) && ...), "every argument is one 32-bit word");
    const uint32_t words[] = {word(args)...};
    uint32_t left = 0;
    int32_t result =
        zorv2ctlCallChecked(reinterpret_cast<const void*>(fn), words, sizeof...(Args), &left);
    if (left != (kCallerPops ? sizeof words : 0)) conventionMismatch(operation, left, sizeof words);
    return result;
#else
    // x64 has one calling convention: nothing to check.
    (void)operation;
    return fn(args...);
#endif
}

void Zorv2CtlLibrary::conventionMismatch(const char* operation, uint32_t leftOnStack,
                                         uint32_t argumentBytes) {
    // Nothing of the library runs again on our side: its hooks, in the wrong convention too,
    // are dropped, and the process ends without unloading it.
    imageHookTarget = nullptr;
    freeHookTarget = nullptr;
    dspHookTarget = nullptr;
    const std::string bytes = std::to_string(argumentBytes) + " bytes of arguments";
    const std::string count = std::to_string(argumentBytes);
    ConventionMismatch found;
    found.line = "board library " + modulePath_;
    found.message =
        "ボード制御ライブラリの呼び出し規約がこのプログラムと合いません。\n" + modulePath_ + "\n";
    if (leftOnStack == argumentBytes) {
        found.line += " seems to use __cdecl: " + std::string(operation) + " left its " + bytes +
                      " on the stack, where this program, built for __stdcall, expects the "
                      "library to remove them; use the program built with "
                      "-DZORVANE_BOARDLIB_CDECL=ON";
        found.message += "ライブラリは __cdecl のようです（" + std::string(operation) + " が引数 " +
                         count +
                         " バイトをスタックに残しました）。\n"
                         "次のオプションでビルドしたプログラムを使ってください。\n"
                         "-DZORVANE_BOARDLIB_CDECL=ON";
    } else if (leftOnStack == 0) {
        found.line += " seems to use __stdcall: " + std::string(operation) + " removed its " +
                      bytes +
                      " from the stack, where this program, built for __cdecl, removes them "
                      "itself; use the program built with -DZORVANE_BOARDLIB_CDECL=OFF";
        found.message += "ライブラリは __stdcall のようです（" + std::string(operation) +
                         " が引数 " + count +
                         " バイトをスタックから取り除きました）。\n"
                         "次のオプションでビルドしたプログラムを使ってください。\n"
                         "-DZORVANE_BOARDLIB_CDECL=OFF";
    } else {
        const std::string moved = std::to_string(argumentBytes - leftOnStack);
        found.line += " seems to use neither __stdcall nor __cdecl: " + std::string(operation) +
                      " moved the stack pointer by " + moved + " bytes with its " + bytes +
                      "; its operations do not match this program's";
        found.message += "ライブラリは __stdcall でも __cdecl でもないようです（" +
                         std::string(operation) + " が引数 " + count +
                         " バイトの呼び出しでスタックを " + moved +
                         " バイト動かしました）。\nこのプログラムでは使えません。";
    }
    if (onConventionMismatch_)
        onConventionMismatch_(found);
    else
        std::fprintf(stderr, "%s\n", found.line.c_str());
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), kExitConventionMismatch);
    std::_Exit(kExitConventionMismatch);
}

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
        module = loadModule(full.wstring(), kByFullPath, code);
    } else {
        bool found = true;
        module = loadByName(code, named, found);
        if (!found) {
            error = std::string("board library ") + kLibraryFileName + " not found beside " +
                    platform::executablePath() +
                    ", in the system folder or on PATH (the current folder is never searched)";
            return nullptr;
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
    bool simulated = GetProcAddress(module, kSimulationMarker) != nullptr;
    return std::unique_ptr<Zorv2CtlLibrary>(
        new Zorv2CtlLibrary(module, std::move(loaded), std::move(fn), simulated));
}

Zorv2CtlLibrary::Zorv2CtlLibrary(void* module, std::string modulePath,
                                 std::unique_ptr<Entries> entries, bool simulated)
    : module_(module),
      modulePath_(std::move(modulePath)),
      fn_(std::move(entries)),
      simulated_(simulated) {}

Zorv2CtlLibrary::~Zorv2CtlLibrary() { FreeLibrary(static_cast<HMODULE>(module_)); }

BoardHandle Zorv2CtlLibrary::BoardOpen(int32_t boardId, ImageNotifyHookFn imageHook,
                                       ScanDataFreeHookFn freeHook, DspInterruptHookFn dspHook,
                                       uint32_t reserved, uint8_t** area0, uint8_t** area1,
                                       uint32_t* errorCode) {
    imageHookTarget = imageHook;
    freeHookTarget = freeHook;
    dspHookTarget = dspHook;
    zorv2ctl::ImageNotifyHook image = imageHook ? forwardImageNotify : nullptr;
    zorv2ctl::ScanDataFreeHook scanDataFree = freeHook ? forwardScanDataFree : nullptr;
    zorv2ctl::DspInterruptHook dspInterrupt = dspHook ? forwardDspInterrupt : nullptr;
    return call("BoardOpen", fn_->open, boardId, image, scanDataFree, dspInterrupt,
                uintptr_t{reserved}, area0, area1, errorCode);
}

int32_t Zorv2CtlLibrary::BoardClose(BoardHandle handle) {
    return call("BoardClose", fn_->close, handle);
}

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
    return call("BoardDownloadDsp", fn_->downloadDsp, handle, narrow->c_str());
}

int32_t Zorv2CtlLibrary::BoardReadRegister(BoardHandle handle, uint32_t offset, uint32_t* value) {
    return call("BoardReadRegister", fn_->readRegister, handle, offset, value);
}

int32_t Zorv2CtlLibrary::BoardWriteRegister(BoardHandle handle, uint32_t offset, uint32_t value) {
    return call("BoardWriteRegister", fn_->writeRegister, handle, offset, value);
}

int32_t Zorv2CtlLibrary::BoardSetStreamBuffer(BoardHandle handle, uint32_t scanBank,
                                              uint32_t bankLoop, uint32_t bankRing,
                                              uint32_t ringDepth) {
    return call("BoardSetStreamBuffer", fn_->setStreamBuffer, handle, scanBank, bankLoop, bankRing,
                ringDepth);
}

int32_t Zorv2CtlLibrary::BoardSetScanData(BoardHandle handle, uint32_t scanBank,
                                          uint32_t byteCount) {
    return call("BoardSetScanData", fn_->setScanData, handle, scanBank, byteCount);
}

int32_t Zorv2CtlLibrary::BoardPrepareScan(BoardHandle handle, uint32_t mode1, uint32_t mode2,
                                          uint32_t mode3, uint32_t mode4) {
    return call("BoardPrepareScan", fn_->prepareScan, handle, mode1, mode2, mode3, mode4);
}

int32_t Zorv2CtlLibrary::BoardRequestImage(BoardHandle handle, uint32_t arg1, uint32_t arg2) {
    return call("BoardRequestImage", fn_->requestImage, handle, arg1, arg2);
}

int32_t Zorv2CtlLibrary::BoardGetScanErrorInfo(BoardHandle handle, uint32_t* notRequested,
                                               uint32_t* hookBlocked) {
    return call("BoardGetScanErrorInfo", fn_->getScanErrorInfo, handle, notRequested, hookBlocked);
}

int32_t Zorv2CtlLibrary::BoardClearImageRequests(BoardHandle handle) {
    return call("BoardClearImageRequests", fn_->clearImageRequests, handle);
}

int32_t Zorv2CtlLibrary::BoardStopScan(BoardHandle handle, uint32_t mode, uint32_t arg) {
    call("BoardStopScan", fn_->stopScan, handle, mode, arg);
    return 0;
}

int32_t Zorv2CtlLibrary::BoardReset(BoardHandle handle) {
    return call("BoardReset", fn_->reset, handle);
}

int32_t Zorv2CtlLibrary::BoardReadFrameMemory(BoardHandle handle, uint32_t bank, uint32_t offset,
                                              uint32_t count, uint8_t* buffer) {
    return call("BoardReadFrameMemory", fn_->readFrameMemory, handle, bank, offset, count, buffer);
}

int32_t Zorv2CtlLibrary::BoardWriteFrameMemory(BoardHandle handle, uint32_t bank, uint32_t offset,
                                               uint32_t count, const uint8_t* buffer) {
    return call("BoardWriteFrameMemory", fn_->writeFrameMemory, handle, bank, offset, count,
                buffer);
}

void Zorv2CtlLibrary::BoardReleaseScanData(BoardHandle handle) {
    call("BoardReleaseScanData", fn_->releaseScanData, handle);
}
