/*
 * Picks the board for a run and returns it inside a BoardChoice, which owns it. A simulation asked
 * for on the command line comes first on every system; otherwise the platform's default applies,
 * the library on Windows and the simulator elsewhere. On failure board stays null, and exitStatus
 * and error say why.
 */
#include "app/board_choice.h"

#include "app/headless_run.h"
#include "sim/sim_board.h"

#ifdef _WIN32
#include "boardlib/zorv2ctl_library.h"
#include "platform/crash_guard.h"
#endif

namespace {

BoardChoice simulatedBoard(const std::string& scenarioPath) {
    BoardChoice choice;
    std::string error;
    auto sim = SimBoard::create(scenarioPath, error);
    if (!sim) {
        choice.exitStatus = kExitUsage;
        choice.error = "simulator scenario: " + error;
        return choice;
    }
    // Taken before the move, which leaves sim null; board owns the object, so this pointer lasts
    // only as long as board does.
    choice.simulator = sim.get();
    choice.board = std::move(sim);
    choice.boardLibrary = "simulator";
    choice.simulated = true;
    return choice;
}

}  // namespace

BoardChoice chooseBoard(const CommandLine& cl) {
    // With --sim-default alone the scenario path is empty, as it is for the default on Linux.
    if (cl.simDefault || !cl.simFile.empty()) return simulatedBoard(cl.simFile);
#ifdef _WIN32
    BoardChoice choice;
    std::string error;
    auto library = Zorv2CtlLibrary::load(cl.libraryPath, error);
    if (!library) {
        choice.exitStatus = kExitUnavailable;
        choice.error = error;
        return choice;
    }
    choice.boardLibrary = library->modulePath();
    if (library->simulated()) {
        choice.simulated = true;
        choice.boardLibrary += kStandInSuffix;
    }
    // A fault inside the library is taken even where the library's own thread would go on.
    platform::guardModule(library->module());
    // Last, because the calls above still need library.
    choice.board = std::move(library);
    return choice;
#else
    if (!cl.libraryPath.empty()) {
        BoardChoice choice;
        choice.exitStatus = kExitUnavailable;
        choice.error = "board library " + cl.libraryPath +
                       " cannot be loaded: the board library is a Windows library (without "
                       "--library this system runs the simulated board)";
        return choice;
    }
    return simulatedBoard("");
#endif
}

const char* defaultBoardDescription() {
#if defined(_WIN32) && defined(ZORVANE_BOARDLIB_CDECL)
    return "ZORV2CTL.dll by ordinal, __cdecl";
#elif defined(_WIN32)
    return "ZORV2CTL.dll by ordinal, __stdcall";
#else
    return "built-in simulator";
#endif
}
