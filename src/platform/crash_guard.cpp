#include "platform/crash_guard.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#ifdef _WIN32
#include "platform/windows_api.h"
#include "platform/windows_text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace platform {

namespace {

// Everything a handler needs for one file, the temporary name included, is built in
// setCrashFiles(), so writing it allocates nothing here.
struct Entry {
    std::string text;
    bool append = false;
    bool toStandardOutput = false;  // the path "-"
#ifdef _WIN32
    std::wstring path, temporary;
#else
    std::string path, temporary;
#endif
};

struct Snapshot {
    std::vector<Entry> entries;
};

// The snapshot the handler writes. A replaced one is freed only while no crash is being
// handled: the handler sets `crashing` before it reads `current`, so whatever it read stays.
std::atomic<Snapshot*> current{nullptr};
std::atomic<bool> crashing{false};
// Only the pointer is kept: the text given to installCrashGuard() must live as long as the
// process.
const char* prefix = "";

// Text built in a fixed buffer: the handlers may not allocate.
class Line {
  public:
    Line& add(const char* text) {
        while (*text && n_ < sizeof buffer_ - 1) buffer_[n_++] = *text++;
        return *this;
    }
    Line& hex(uint64_t value, int digits) {
        char digitsText[17] = {};
        for (int i = digits - 1; i >= 0; --i, value >>= 4)
            digitsText[i] = "0123456789ABCDEF"[value & 15];
        return add("0x").add(digitsText);
    }
    Line& signedDecimal(long value) {
        if (value >= 0) return decimal(static_cast<unsigned long>(value));
        return add("-").decimal(0ul - static_cast<unsigned long>(value));
    }
    Line& decimal(unsigned long value) {
        char text[24] = {};
        int i = sizeof text - 1;
        do text[--i] = static_cast<char>('0' + value % 10);
        while ((value /= 10) != 0 && i > 0);
        return add(text + i);
    }
    const char* data() const { return buffer_; }
    std::size_t size() const { return n_; }

  private:
    char buffer_[1200] = {};
    std::size_t n_ = 0;
};

// Two hex digits a byte, so 16 on a 64-bit system.
constexpr int kAddressDigits = sizeof(void*) * 2;

#ifdef _WIN32

void writeAll(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        // WriteFile takes a 32-bit length, so a larger text goes out in pieces.
        DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size), written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return;
        data += written;
        size -= written;
    }
}

void writeFiles(const Snapshot* snapshot) {
    if (!snapshot) return;
    for (const Entry& e : snapshot->entries) {
        if (e.toStandardOutput) {
            writeAll(GetStdHandle(STD_OUTPUT_HANDLE), e.text.data(), e.text.size());
            continue;
        }
        // An appended text goes straight into the existing file. Any other is written beside its
        // target and moved over it at the end, so the old file stays whole until the new one is
        // complete.
        const std::wstring& target = e.append ? e.path : e.temporary;
        // The record is still open in the run's own hands: shared.
        HANDLE file =
            CreateFileW(target.c_str(), e.append ? FILE_APPEND_DATA : GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        e.append ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A file that cannot be opened is passed over and the others still get their turn.
        if (file == INVALID_HANDLE_VALUE) continue;
        writeAll(file, e.text.data(), e.text.size());
        FlushFileBuffers(file);
        CloseHandle(file);
        if (!e.append) MoveFileExW(e.temporary.c_str(), e.path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

// The list is also the filter of vectoredException(): a code added here is from then on fatal when
// it is raised inside the guarded library.
const char* exceptionName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            return "access violation";
        case EXCEPTION_IN_PAGE_ERROR:
            return "in-page error";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION:
            return "privileged instruction";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return "integer division by zero";
        case EXCEPTION_INT_OVERFLOW:
            return "integer overflow";
        case EXCEPTION_STACK_OVERFLOW:
            return "stack overflow";
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            return "misaligned data";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
            return "array bounds exceeded";
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
            return "floating-point division by zero";
        case EXCEPTION_FLT_INVALID_OPERATION:
            return "invalid floating-point operation";
        case EXCEPTION_NONCONTINUABLE_EXCEPTION:
            return "noncontinuable exception";
        default:
            return nullptr;
    }
}

std::atomic<HMODULE> guarded{nullptr};

// The module's reference count is left alone, so there is nothing to release. An address outside
// every module, as after a jump through a bad pointer, gives nullptr.
HMODULE moduleAt(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module))
        return nullptr;
    return module;
}

// Only the first thread to crash goes on; another one waits here for the end of the process.
void enterCrash() {
    if (crashing.exchange(true))
        for (;;) Sleep(INFINITE);
}

// The line on standard error, the files, and the end.
[[noreturn]] void finishCrash(Line& line) {
    line.add("\n");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
    writeFiles(current.load());
    // Nothing of the process runs again: no library detaches, no destructor, no atexit.
    TerminateProcess(GetCurrentProcess(), kExitCrashed);
    for (;;) Sleep(INFINITE);
}

[[noreturn]] void handleException(EXCEPTION_POINTERS* info) {
    enterCrash();
    const EXCEPTION_RECORD& r = *info->ExceptionRecord;
    Line line;
    line.add(prefix).add("crashed: exception ").hex(r.ExceptionCode, 8);
    if (const char* name = exceptionName(r.ExceptionCode)) line.add(" (").add(name).add(")");
    line.add(" at ").hex(reinterpret_cast<uintptr_t>(r.ExceptionAddress), kAddressDigits);
    if (HMODULE module = moduleAt(r.ExceptionAddress)) {
        wchar_t wide[MAX_PATH] = {};
        char narrow[MAX_PATH * 3] = {};
        DWORD n = GetModuleFileNameW(module, wide, MAX_PATH);
        if (n > 0 && n < MAX_PATH &&
            WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), narrow, sizeof narrow - 1,
                                nullptr, nullptr) > 0)
            line.add(" in ").add(narrow);
    }
    if ((r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
         r.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        r.NumberParameters >= 2) {
        line.add(r.ExceptionInformation[0] == 0   ? ", reading "
                 : r.ExceptionInformation[0] == 8 ? ", executing "
                                                  : ", writing ");
        line.hex(r.ExceptionInformation[1], kAddressDigits);
    }
    finishCrash(line);
}

DWORD WINAPI handleOnAStackOfItsOwn(void* info) {
    handleException(static_cast<EXCEPTION_POINTERS*>(info));
}

// A stack overflow leaves the faulting thread only its guarantee, too little for the system's
// file calls: the report is made on a thread of its own while this one waits for the end.
[[noreturn]] void handleStackOverflow(EXCEPTION_POINTERS* info) {
    if (HANDLE thread = CreateThread(nullptr, 256 * 1024, handleOnAStackOfItsOwn, info, 0, nullptr))
        WaitForSingleObject(thread, INFINITE);
    handleException(info);
}

LONG WINAPI unhandledException(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) handleStackOverflow(info);
    handleException(info);
}

// abort() (a failed assertion, and std::terminate's default), in the program or in a library
// on the same C runtime, raises SIGABRT before it ends the process.
void onAbort(int) {
    enterCrash();
    Line line;
    line.add(prefix).add("crashed: abort");
    finishCrash(line);
}

LONG CALLBACK vectoredException(EXCEPTION_POINTERS* info) {
    HMODULE module = guarded.load();
    const EXCEPTION_RECORD& r = *info->ExceptionRecord;
    // No handler of the program's can go on after a stack overflow, wherever it came from;
    // later the handlers would have even less stack.
    if (r.ExceptionCode == EXCEPTION_STACK_OVERFLOW) handleStackOverflow(info);
    // Exceptions that are a part of normal work (C++ throws, debugger notices, guard pages)
    // are left to their handlers; only a fault inside the guarded library is taken here.
    if (module && exceptionName(r.ExceptionCode) && moduleAt(r.ExceptionAddress) == module)
        handleException(info);
    return EXCEPTION_CONTINUE_SEARCH;
}

#else

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        // A short write goes on with the remaining bytes; an error gives up on this text.
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void writeFiles(const Snapshot* snapshot) {
    if (!snapshot) return;
    for (const Entry& e : snapshot->entries) {
        if (e.toStandardOutput) {
            writeAll(STDOUT_FILENO, e.text.data(), e.text.size());
            continue;
        }
        // Appending has no O_CREAT: a record that is gone is not made anew with only the crash
        // text in it.
        int fd = e.append
                     ? open(e.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)
                     : open(e.temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        writeAll(fd, e.text.data(), e.text.size());
        // Synced before the rename, so the final name does not come to stand for data that is not
        // on the disk yet.
        fsync(fd);
        close(fd);
        if (!e.append) rename(e.temporary.c_str(), e.path.c_str());
    }
}

void enterCrash() {
    if (crashing.exchange(true))
        for (;;) pause();
}

[[noreturn]] void finishCrash(Line& line) {
    line.add("\n");
    writeAll(STDERR_FILENO, line.data(), line.size());
    writeFiles(current.load());
    _exit(kExitCrashed);
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGABRT:
            return "SIGABRT";
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        default:
            return "signal";
    }
}

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kSignalStackBytes = 64 * 1024;

void onFault(int signal, siginfo_t* info, void* context) {
    enterCrash();
    Line line;
    line.add(prefix).add("crashed: ").add(signalName(signal)).add(" (code ");
    line.signedDecimal(info->si_code).add(")");
#if defined(__x86_64__)
    auto* uc = static_cast<ucontext_t*>(context);
    line.add(" at ").hex(static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]), kAddressDigits);
#else
    (void)context;
#endif
    // An abort has no faulting address (the field holds the sender's process).
    if (signal != SIGABRT)
        line.add(", address ").hex(reinterpret_cast<uintptr_t>(info->si_addr), kAddressDigits);
    finishCrash(line);
}

// A thread's own signal stack, from its guardThread() until it ends.
struct ThreadSignalStack {
    void* memory = nullptr;
    ~ThreadSignalStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(memory);
    }
};
thread_local ThreadSignalStack threadSignalStack;

#endif

// An exception nobody caught, on any thread: said with its message where it has one.
[[noreturn]] void onTerminate() {
    enterCrash();
    Line line;
    line.add(prefix).add("crashed: ");
    if (std::exception_ptr e = std::current_exception()) {
        line.add("uncaught exception");
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            line.add(": ").add(x.what());
        } catch (...) {
        }
    } else {
        line.add("std::terminate called");
    }
    finishCrash(line);
}

}  // namespace

void guardThread() {
#ifdef _WIN32
    thread_local bool guarded = false;
    if (guarded) return;
    guarded = true;
    // Room for the handler when the fault is a stack overflow.
    ULONG reserve = 64 * 1024;
    SetThreadStackGuarantee(&reserve);
#else
    if (threadSignalStack.memory) return;
    // A thread that has one already (the first, or one a sanitizer set up) keeps it.
    stack_t present{};
    if (sigaltstack(nullptr, &present) == 0 && !(present.ss_flags & SS_DISABLE)) return;
    void* memory = std::malloc(kSignalStackBytes);
    if (!memory) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSignalStackBytes;
    if (sigaltstack(&stack, nullptr) != 0) {
        std::free(memory);
        return;
    }
    threadSignalStack.memory = memory;
#endif
}

void installCrashGuard(const char* linePrefix) {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    prefix = linePrefix;
#ifdef _WIN32
    // The program reports its faults itself; no system box may wait for an operator.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(unhandledException);
    AddVectoredExceptionHandler(1, vectoredException);
    std::signal(SIGABRT, onAbort);
#else
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigfillset(&action.sa_mask);
    for (int s : kSignals) sigaction(s, &action, nullptr);
#endif
    std::set_terminate(onTerminate);
    guardThread();
}

namespace {
// The files as they were given, for crashFiles(); the handler reads only the snapshot.
std::mutex givenLock;
std::vector<CrashFile> given;
}  // namespace

std::vector<CrashFile> crashFiles() {
    std::lock_guard guard(givenLock);
    return given;
}

void setCrashFiles(std::vector<CrashFile> files) {
    {
        std::lock_guard guard(givenLock);
        // Copied before the loop below moves the texts out; the other way round crashFiles() would
        // hand back emptied ones.
        given = files;
    }
    auto* next = new Snapshot;
    next->entries.reserve(files.size());
    for (auto& f : files) {
        if (f.path.empty()) continue;
        Entry e;
        e.text = std::move(f.text);
        e.append = f.append;
        // With append set, "-" is an ordinary file name.
        e.toStandardOutput = f.path == "-" && !f.append;
#ifdef _WIN32
        e.path = wideFromUtf8(f.path);
        e.temporary = e.path + L".crash";
#else
        e.path = f.path;
        e.temporary = f.path + ".crash";
#endif
        next->entries.push_back(std::move(e));
    }
    // Swapped before the flag is read. A crash that starts after the check finds next; one that
    // started before it makes the check keep previous, which then stays allocated.
    Snapshot* previous = current.exchange(next);
    if (!crashing.load()) delete previous;
}

void guardModule(void* module) {
#ifdef _WIN32
    // One module at a time: a new call replaces the earlier one, and a null pointer turns the
    // guard off.
    guarded = static_cast<HMODULE>(module);
#else
    (void)module;
#endif
}

}  // namespace platform
