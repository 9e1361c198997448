#pragma once
// The program's shipped files (the loopback pictures, the sample DSP program, example
// parameter files and plans): a bare file name that is not in the working folder is looked
// for in the data folders, so an installed program works from any folder.
#include <string>
#include <vector>

namespace platform {

// Set once at start, before any test runs.
void setDataDirectories(std::vector<std::string> directories);
const std::vector<std::string>& dataDirectories();

// name itself when it exists (a directory too: it then fails to open), or when it is a path rather
// than a bare name; otherwise the first data folder that holds it; otherwise name unchanged (so its
// error names it).
std::string findDataFile(const std::string& name);

// Where a set of files that belong together is read from, so that a set is never mixed from
// two folders: "" (the working folder) when any of the names is there or no data folder holds
// any; otherwise the first data folder that holds one of them.
std::string findDataSet(const std::vector<std::string>& names);

// A shipped file by name in the data folders only (the demonstration's own inputs), or ""
// when none holds it.
std::string shippedDataFile(const std::string& name);

// The data folders for an executable: <prefix>/share/zorvanetp beside <prefix>/bin.
std::string installedDataDirectoryFor(const std::string& executablePath);

}  // namespace platform
