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
    // What the run reports as its board: "simulator", or the loaded library's full path.
    std::string boardLibrary;
    // When board is null: the exit status (64 a bad scenario file, 69 no board library) and
    // one line saying why.
    int exitStatus = 0;
    std::string error;
};

BoardChoice chooseBoard(const CommandLine& commandLine);

// The board this build drives when the command line does not choose: "built-in simulator",
// or the board library with the calling convention the build was made for.
const char* defaultBoardDescription();

// Appended to the main window's title whenever the board is simulated.
inline constexpr const char* kSimulatedTitleSuffix = " [シミュレータ]";
