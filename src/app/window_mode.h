#pragma once
// The program with its Qt window. Needs a QApplication on the calling thread.
#include <string>

class BoardLibrary;

// Shows the main window until the operator ends the program; returns the exit status.
int runWindowMode(BoardLibrary& board, const std::string& configPath);
