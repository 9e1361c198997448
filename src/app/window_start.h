#pragma once
// What the command line gives the window, so that it honours these options instead of
// ignoring them: the plan its run list opens with, the repeat count and the policy, the
// folder of its run records and the board's identity and the run's metadata (基板情報).
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct WindowStart {
    std::string planFile;                  // --plan
    std::optional<std::string> countText;  // --count
    bool continuePolicy = false;           // --continue: 継続 selected
    std::string resultsDir;                // --results; empty: the configuration's or default
    std::string serial, operatorName, station;
    // --meta, in command-line order: what 基板情報's metadata field starts with.
    std::vector<std::pair<std::string, std::string>> meta;
    // The board library the window drives, as its records name it; empty or "simulator" for
    // the built-in simulator.
    std::string boardLibrary;
};
