#pragma once
// The program with its Qt window. Needs a QApplication on the calling thread.
#include <functional>
#include <string>

#include "app/window_start.h"

class BoardLibrary;

// Shows the main window until the operator ends the program; returns the exit status.
// simulatorPanel, when set, gives the text of the simulated jig's state (LEDs, outputs)
// for the operator to read while checks run.
// A simulated board (simulatorPanel set) is named in the main window's title.
// start: what the command line gives the window (its plan, count, results folder, identity).
int runWindowMode(BoardLibrary& board, const std::string& configPath,
                  std::function<std::string()> simulatorPanel = {}, const WindowStart& start = {});

// A stop box for an error that ends the program before its window opens.
void showStartupStopBox(const std::string& text);
