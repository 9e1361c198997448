#pragma once
// What every window mode sets on the main window before it opens it.
#include <string>

class MainTestDialog;

// The configuration file it reads and writes, " [シミュレータ]" in the title on a simulated
// board, and the about box of its system menu.
void setUpMainWindow(MainTestDialog& dialog, const std::string& configPath, bool simulated);
