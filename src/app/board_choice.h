#pragma once
// Which board the program drives. On Windows the default is the real board library; the
// simulated board runs only when asked for, so a bench never tests a simulation unknowingly.
// Linux has no board library: there the simulated board is the default.
#include <memory>
#include <string>

#include "app/command_line.h"

class BoardLibrary;
class SimBoard;

struct BoardChoice {
    std::unique_ptr<BoardLibrary> board;  // null when none could be had
    SimBoard* simulator = nullptr;        // the same object when the board is simulated
    // What the run reports as its board: "simulator", or the loaded library's full path
    // (followed by " (simulated: stand-in library)" for the stand-in zorv2sim.dll).
    std::string boardLibrary;
    // The built-in simulator, or the stand-in library under any name.
    bool simulated = false;
    // When board is null: the exit status (64 a bad scenario file, 69 no board library) and
    // one line saying why.
    int exitStatus = 0;
    std::string error;
};

BoardChoice chooseBoard(const CommandLine& commandLine);

// The board this build drives when the command line does not choose: "built-in simulator",
// or the board library with the calling convention the build was made for.
const char* defaultBoardDescription();

// Follows the library's path wherever the run names its board, when the library is the
// stand-in: no run through it passes for a test of hardware.
inline constexpr const char* kStandInSuffix = " (simulated: stand-in library)";

// Appended to the main window's title whenever the board is simulated.
inline constexpr const char* kSimulatedTitleSuffix = " [シミュレータ]";
