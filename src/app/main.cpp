// ZorvaneTP: the bench test program of the ZorvaneⅡ board. All wiring lives here: which
// board implementation runs, which window backend shows the dialogs, and the order in
// which the program ends.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/board_choice.h"
#include "app/command_line.h"
#include "app/database_wiring.h"
#include "app/headless_run.h"
#include "app/headless_stop.h"
#include "app/record_commands.h"
#include "platform/console.h"
#include "platform/data_files.h"
#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/program_version.h"
#include "session/catalogue.h"
#include "session/configuration.h"
#include "sim/sim_board.h"
#include "sim/sim_signals.h"
#include "ui/window_thread.h"

#ifdef ZORVANE_WITH_QT
#include "app/window_module.h"
#elif defined(ZORVANE_WITH_WIN32)
#include "app/window_mode.h"
#endif
#include "platform/crash_guard.h"
#ifdef _WIN32
#include "boardlib/zorv2ctl_library.h"
#include "platform/dll_search.h"
#include "ui/backend.h"
#endif

namespace {

// EX_SOFTWARE: the program failed in a way it does not know how to report otherwise.
constexpr int kExitSoftware = 70;

bool pathExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Qt ends the program when it cannot reach the display it was told about, so a stale DISPLAY
// (a closed X session, an ssh login without forwarding) is checked before Qt is started.
bool displayAvailable() {
#ifdef _WIN32
    return true;  // a Windows session always has its desktop
#endif
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string(platform).rfind("offscreen", 0) == 0) return true;
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (wayland[0] == '/' || (runtime && pathExists(std::string(runtime) + "/" + wayland)))
            return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    std::string d(display);
    if (d[0] != ':') return true;  // a remote display: only Qt can tell
    std::string number =
        d.substr(1, d.find('.') == std::string::npos ? std::string::npos : d.find('.') - 1);
    return pathExists("/tmp/.X11-unix/X" + number);
}

// The demonstration run on a machine without a display: every test but the 42-second image
// display, after the DSP download that the others need.
std::vector<std::string> demonstrationRunList() {
    std::vector<std::string> list;
    for (int i = 0; i < kCatalogueSize; ++i)
        if (i != 4) list.push_back(TestCatalogue[i].name);
    return list;
}

// Where the shipped files are: run from its build, the source's data folder and the generated
// pictures; installed (or copied with its share folder), <prefix>/share/zorvanetp; and the
// executable's own folder, which a copied program folder holds them in.
std::vector<std::string> dataDirectoriesFor(const std::string& exe) {
    std::string dir = exe.substr(0, exe.find_last_of('/') + 1);
    std::vector<std::string> dirs;
    if (dir == ZORVANE_BUILD_BIN_DIR "/") {
        dirs.push_back(ZORVANE_DATA_DIR);
        dirs.push_back(ZORVANE_BUILD_IMAGE_DIR);
    }
    dirs.push_back(platform::installedDataDirectoryFor(exe));
    if (!dir.empty()) dirs.push_back(dir.substr(0, dir.size() - 1));
    return dirs;
}

// Every command ends here: what standard output did not take is an error, not a success.
int withOutputChecked(int exitStatus) {
    std::cout.flush();
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    int reason = errno;
    if (flushed && !std::ferror(stdout) && std::cout) return exitStatus;
    std::cerr << "zorvanetp: cannot write standard output";
    if (!flushed && reason) std::cerr << " (" << std::strerror(reason) << ")";
    std::cerr << "\n";
    return kExitOutputError;
}

// The catalogue, one test a line: "index name" or, for scripts, a JSON object.
void printCatalogue(bool json) {
    for (int i = 0; i < kCatalogueSize; ++i) {
        if (!json) {
            std::printf("%2d %s\n", i, TestCatalogue[i].name);
            continue;
        }
        platform::Json line = {{"index", i}, {"name", TestCatalogue[i].name}};
        std::printf("%s\n", platform::jsonText(line, true).c_str());
    }
}

// A --params, --plan or --sim of "-" from a pipe that never closes: the time limit and the
// stop signals end the wait as they would cancel a run, before there is a run to cancel.
void stopReadingStandardInput(const CommandLine& cl) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (cl.timeLimit) deadline = cl.started + *cl.timeLimit;
    const double seconds =
        cl.timeLimit ? std::chrono::duration<double>(*cl.timeLimit).count() : 0.0;
    platform::setStandardInputStop(deadline, [seconds](int signal) {
        if (signal == 0)
            std::fprintf(stderr,
                         "zorvanetp: the time limit of %g s ended the wait for standard input\n",
                         seconds);
        else
            std::fprintf(stderr, "zorvanetp: %s ended the wait for standard input\n",
                         signal == SIGINT ? "SIGINT" : "SIGTERM");
        std::fflush(nullptr);
        // Nothing has run: a time limit cancels, a signal ends the program as the system would.
        std::_Exit(signal == 0 ? kExitCancelled : 128 + signal);
    });
}

// Everything after the command line is read: one command, or the window, or a run.
int runCommand(CommandLine& cl, int& argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Before any library is loaded: the current folder leaves the DLL search order, so a
    // file that happens to lie there (a results share, a download folder) never runs here.
    platform::removeCurrentFolderFromDllSearch();
#endif
    // A fault anywhere, the board library's own threads included, ends with exit status 70
    // and its line, never as a run that passed.
    platform::installCrashGuard("zorvanetp: ");
    platform::prepareStandardStreams();
    std::vector<std::string> args = platform::commandLineArguments(argc, argv);
    std::string error;
    auto cl = parseCommandLine(args, error);
    if (!cl) {
        std::cerr << "zorvanetp: " << error << "\n" << kHelpHint << "\n";
        return kExitUsage;
    }
    // Every failure the program knows of is a return code; whatever still throws (a library's
    // allocation, a stream set to throw) ends the program with a line, never with abort().
    try {
        return withOutputChecked(runCommand(*cl, argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "zorvanetp: internal error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "zorvanetp: internal error\n";
    }
    return kExitSoftware;
}

namespace {

// --version: the program's version and the board it would drive.
void printVersion([[maybe_unused]] const CommandLine& cl) {
    std::printf("ZorvaneTP %s\n", platform::programVersion());
#ifdef _WIN32
    // The file this program would drive, found as a run finds it.
    std::string why;
    if (auto library = Zorv2CtlLibrary::load(cl.libraryPath, why))
        std::printf("board library: %s by ordinal, %s%s\n", library->modulePath().c_str(),
#ifdef ZORVANE_BOARDLIB_CDECL
                    "__cdecl",
#else
                    "__stdcall",
#endif
                    library->simulated() ? kStandInSuffix : "");
    else
        std::printf("board library: %s; not loaded: %s\n", defaultBoardDescription(), why.c_str());
#else
    std::printf("board library: %s\n", defaultBoardDescription());
#endif
}

// --help, --version and --list: they need neither the data folders nor a board.
std::optional<int> runInformationCommand(const CommandLine& cl) {
    if (cl.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (cl.version) {
        printVersion(cl);
        return 0;
    }
    if (cl.list) {
        printCatalogue(cl.json);
        return 0;
    }
    return std::nullopt;
}

// The results database's commands, --history and --export: they read and write records, and
// no board is opened for them.
std::optional<int> runRecordsCommand(const CommandLine& cl, const std::string& configPath) {
    if (int status = 0; runDatabaseCommand(cl, configPath, status)) return status;
    if (cl.history) return runHistoryCommand(cl, configPath);
    if (!cl.exportFormat.empty()) return runExportCommand(cl);
    return std::nullopt;
}

// No board could be had: the line, and for a window run without a board library a stop box
// too, as the operator may not be looking at a console.
int refuseWithoutBoard(const BoardChoice& choice, [[maybe_unused]] bool headless,
                       [[maybe_unused]] const std::string& exe, [[maybe_unused]] int& argc,
                       [[maybe_unused]] char** argv) {
    std::cerr << "zorvanetp: " << choice.error << "\n";
#if defined(ZORVANE_WITH_QT) || defined(ZORVANE_WITH_WIN32)
    if (!headless && choice.exitStatus == kExitUnavailable) {
#ifdef ZORVANE_WITH_QT
        // Without the window module the line above is all the operator gets.
        std::string why;
        if (const WindowModule* window = loadWindowModule(exe, why))
            window->showStartupStopBox(argc, argv, choice.error);
#else
        ui::setWindowThreadToCurrent();
        showStartupStopBox(choice.error);
#endif
    }
#endif
    return choice.exitStatus;
}

#ifdef _WIN32
// A library of the other calling convention is named on the console, and in a box when a
// window runs.
void reportConventionMismatch(BoardLibrary& board, bool headless) {
    if (auto* library = dynamic_cast<Zorv2CtlLibrary*>(&board)) {
        // A headless run sets its own handler, which also leaves the run's outputs.
        library->setConventionMismatchHandler(
            [headless](const Zorv2CtlLibrary::ConventionMismatch& found) {
                std::fprintf(stderr, "zorvanetp: %s\n", found.line.c_str());
                if (!headless)
                    ui::messageBox(nullptr, found.message, "ZorvaneTP",
                                   ui::MB_OK | ui::MB_ICONSTOP);
            });
    }
}
#endif

#if defined(ZORVANE_WITH_QT) || defined(ZORVANE_WITH_WIN32)
// What the command line gives the window.
WindowStart windowStartFrom(const CommandLine& cl, const BoardChoice& choice) {
    WindowStart start;
    start.planFile = cl.planFile;
    if (cl.countGiven) start.countText = cl.countText;
    start.continuePolicy = cl.continuePolicy;
    start.resultsDir = cl.resultsDir;
    start.serial = cl.serial;
    start.operatorName = cl.operatorName;
    start.station = cl.station;
    for (const auto& m : cl.metadata) start.meta.emplace_back(m.key, m.value);
    start.boardLibrary = choice.boardLibrary;
    return start;
}

// The simulator panel's text: the simulated jig's state, or what the stand-in library is.
std::function<std::string()> simulatorPanelFor(const BoardChoice& choice) {
    SimBoard* sim = choice.simulator;
    if (sim) return [sim] { return sim->jig().jigSummary(); };
    // The stand-in library simulates too: the title and the panel say so.
    if (choice.simulated)
        return [] { return std::string("stand-in library (zorv2sim)  no hardware is tested"); };
    return {};
}
#endif

// The main window until the operator ends the program: its exit status, or none when this
// build has no window and a headless demonstration runs instead.
std::optional<int> runWindowCommand([[maybe_unused]] const CommandLine& cl,
                                    [[maybe_unused]] const BoardChoice& choice,
                                    [[maybe_unused]] const std::string& exe,
                                    [[maybe_unused]] const std::string& configPath,
                                    [[maybe_unused]] int& argc, [[maybe_unused]] char** argv) {
#if defined(ZORVANE_WITH_QT) || defined(ZORVANE_WITH_WIN32)
#ifdef ZORVANE_WITH_QT
    // Qt is loaded here, with the window module, and never for a run without a window.
    std::string why;
    const WindowModule* window = loadWindowModule(exe, why);
    if (!window) {
        std::cerr << "zorvanetp: the window cannot open: " << why
                  << " (reinstall the program, or run it with --headless)\n";
        return kExitUnavailable;
    }
    int rc = window->runWindow(argc, argv, *choice.board, configPath, simulatorPanelFor(choice),
                               windowStartFrom(cl, choice));
#else
    ui::setWindowThreadToCurrent();
    int rc = runWindowMode(*choice.board, configPath, simulatorPanelFor(choice),
                           windowStartFrom(cl, choice));
#endif
    if (rc >= 0) return rc;
#endif
    return std::nullopt;
}

// A run without the window asked for (no display, --demo, a build without a window) is the
// demonstration run: every test on, continuing past failures, with the shipped DSP program
// and parameters.
void becomeDemonstrationRun(CommandLine& cl) {
    if (!cl.demo && !displayAvailable())
        std::puts("No display found: running a headless demonstration run on the simulated board.");
    cl.headless = true;
    cl.continuePolicy = true;
    cl.tests = demonstrationRunList();
    cl.dspFilePath = platform::shippedDataFile("zv2test.idm");
    if (cl.paramsFile.empty()) cl.paramsFile = platform::shippedDataFile("demo-params.ini");
}

// The headless run: the calling thread serves the dialogs, with no window system at all.
int runHeadlessCommand(CommandLine& cl, const BoardChoice& choice, const std::string& configPath) {
    if (!cl.headless) becomeDemonstrationRun(cl);
    // Before any thread starts: only the headless run's watcher takes the stop signals.
    HeadlessStop::blockStopSignals();
    ui::setWindowThreadToCurrent();
    return runHeadless(cl, *choice.board, configPath, choice.boardLibrary);
}

// A run on the board, in the window or headless.
int runBoardCommand(CommandLine& cl, const std::string& exe, const std::string& configPath,
                    int& argc, char** argv) {
    // Before any run: the uploader sends what earlier runs left, then each new line.
    std::shared_ptr<void> upload = startRecordUpload(cl, configPath);
    bool headless = cl.headless || cl.demo || !displayAvailable();
    BoardChoice choice = chooseBoard(cl);
    if (!choice.board) return refuseWithoutBoard(choice, headless, exe, argc, argv);
#ifdef _WIN32
    reportConventionMismatch(*choice.board, headless);
#endif
    if (!headless) {
        if (std::optional<int> status = runWindowCommand(cl, choice, exe, configPath, argc, argv))
            return *status;
        std::puts(
            "The window is not available in this build: running a headless demonstration instead.");
    }
    return runHeadlessCommand(cl, choice, configPath);
}

int runCommand(CommandLine& cl, int& argc, char** argv) {
    // A headless run takes SIGINT and SIGTERM as キャンセル from its first moment on; the
    // watcher that takes them starts with the run, and they wait for it meanwhile.
    if (cl.headless) {
        HeadlessStop::blockStopSignals();
        stopReadingStandardInput(cl);
    }
    if (std::optional<int> status = runInformationCommand(cl)) return *status;

    std::string exe = platform::executablePath(argv[0]);
    platform::setDataDirectories(dataDirectoriesFor(exe));
    std::string configPath = configurationPath(exe);
#ifdef SIGXFSZ
    // A file written past a file size limit (a record, a report, an export) must fail as a
    // write with EFBIG, said and ended with exit 74, not end the program without a word.
    signal(SIGXFSZ, SIG_IGN);
#endif
    if (std::optional<int> status = runRecordsCommand(cl, configPath)) return *status;
    return runBoardCommand(cl, exe, configPath, argc, argv);
}

}  // namespace
