#pragma once
// The last word of a program that faults. A crash in the board library (or in our own code)
// must never pass for a finished run: the guard says on standard error what faulted and where,
// writes the files the run last left with it (a report marked as crashed, the run record's
// closing line), and ends the process with exit status 70 (EX_SOFTWARE).
//
// The handler cannot build text when it runs (on POSIX it is a signal handler; on Windows the
// heap may be what broke), so the program keeps the files' contents ready, rendered, and
// replaces them whenever they change.
#include <string>
#include <vector>

namespace platform {

inline constexpr int kExitCrashed = 70;  // EX_SOFTWARE

// A file the guard writes when the program faults.
struct CrashFile {
    std::string path;  // UTF-8; "-" is standard output
    std::string text;
    // Appended to the file (a record's closing line); otherwise the file is replaced whole.
    bool append = false;
};

// Installs the handlers, once per process, before anything can fault: on Windows the
// unhandled-exception filter and a vectored handler for faults inside guarded modules; on
// POSIX SIGSEGV, SIGBUS, SIGFPE and SIGILL, taken on a stack of their own; everywhere
// SIGABRT (a failed assertion, abort()) and std::terminate (an exception nobody caught). The
// line on standard error starts with linePrefix (a literal, kept as given). The calling
// thread is guarded as guardThread() does.
void installCrashGuard(const char* linePrefix);

// Gives the calling thread what the handler needs to run after a stack overflow on it: on
// POSIX a signal stack of its own (freed when the thread ends), on Windows a stack guarantee.
// Every thread that runs the program's or the board library's code calls it when it starts
// (the worker, the simulated board's threads, a library thread on its first hook); again on
// the same thread it does nothing.
void guardThread();

// Replaces what the guard writes; from any thread, at any time, also while a crash is being
// handled (then the files already chosen are written).
void setCrashFiles(std::vector<CrashFile> files);
// What the guard would write if the program faulted now.
std::vector<CrashFile> crashFiles();

// Faults whose address lies in this module (HMODULE) are taken at once, even where a thread
// of that module would catch them itself and go on in an unknown state. Windows only.
void guardModule(void* module);

}  // namespace platform
