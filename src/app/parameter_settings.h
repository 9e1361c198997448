#pragma once
// --set: parameters given on the command line, applied together as one more parameter file
// after --params, through the same loader and so with the same checks (the keys of one
// section are checked together, as a dialog's 設定 checks them). A refusal reads as one of
// the file's, "--set:POSITION: problem", with the argument's position on the command line in
// place of the file's line.
#include <functional>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace platform {
class IniFile;
}

// load applies a parameter file and sets error ("FILE:LINE: problem") when it refuses it.
using ParameterLoader = std::function<bool(platform::IniFile& file, std::string& error)>;

// A later --set of the same key wins.
bool applyParameterSettings(const std::vector<ParameterSetting>& settings,
                            const ParameterLoader& load, std::string& error);
