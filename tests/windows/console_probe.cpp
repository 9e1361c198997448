// Starts a program as Explorer or a shortcut does, from a process that has no console and
// with no console flags, and tells whether the system gave it a console of its own: a
// process can attach to another's console only if that one has a console.
//   zorvane_console_probe PROGRAM ARGS...
// PROGRAM is started with ARGS and must print a first line and then keep running (a long
// headless run); once it has printed that line it has started up, console and all. Exit
// status 0 when it had no console, 10 when it had one, 1 when it could not be probed.
#include <cstdio>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// One argument as the C runtime of the started program splits it again.
std::string quoted(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

int probe(const char* program, std::string commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readOutput = nullptr, writeOutput = nullptr;
    if (!CreatePipe(&readOutput, &writeOutput, &inherit, 0)) return 1;
    SetHandleInformation(readOutput, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeOutput;
    startup.hStdError = writeOutput;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &started)) {
        std::fprintf(stderr, "console probe: %s cannot be started (error %lu)\n", program,
                     GetLastError());
        return 1;
    }
    CloseHandle(writeOutput);
    // Its first line: the program's own code runs, so its start-up is over.
    char c = 0;
    DWORD got = 0;
    bool line = false;
    while (ReadFile(readOutput, &c, 1, &got, nullptr) && got == 1)
        if (c == '\n') {
            line = true;
            break;
        }
    int status = 1;
    if (!line) {
        std::fprintf(stderr, "console probe: %s ended before its first line\n", program);
    } else if (AttachConsole(started.dwProcessId)) {
        FreeConsole();
        status = 10;
    } else if (GetLastError() == ERROR_INVALID_HANDLE) {
        status = 0;  // what AttachConsole says of a process without a console
    } else {
        std::fprintf(stderr, "console probe: AttachConsole failed (error %lu)\n", GetLastError());
    }
    TerminateProcess(started.hProcess, 0);
    WaitForSingleObject(started.hProcess, INFINITE);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    CloseHandle(readOutput);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zorvane_console_probe PROGRAM ARGS...\n");
        return 1;
    }
    std::string commandLine = quoted(argv[1]);
    for (int i = 2; i < argc; ++i) commandLine += " " + quoted(argv[i]);
    // As Explorer: no console to hand down. Standard error stays where it was pointed.
    FreeConsole();
    return probe(argv[1], commandLine);
}
