#pragma once
// zorvanetp.ini next to the executable: RANGE, CLKOUT and DOWNLOADFILE.
#include <string>

class MainTestDialog;

// The configuration path for an executable path: its directory plus "zorvanetp.ini".
std::string configurationPathFor(const std::string& executablePath);
void ReadConfiguration(MainTestDialog& session);
void WriteConfiguration(MainTestDialog& session);
