#pragma once
// --set: parameters given on the command line, applied one by one through the same loader as
// a --params file, after it. A refusal reads as one of the file's, "--set:POSITION: problem",
// with the argument's position on the command line in place of the file's line.
#include <functional>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace platform {
class IniFile;
}

// load applies a parameter file and sets error ("FILE:LINE: problem") when it refuses it.
using ParameterLoader = std::function<bool(platform::IniFile& file, std::string& error)>;

// Stops at the first refused setting; those before it stay applied, as with a file.
bool applyParameterSettings(const std::vector<ParameterSetting>& settings,
                            const ParameterLoader& load, std::string& error);
