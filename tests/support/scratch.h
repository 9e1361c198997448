#pragma once
// Scratch files of the running test case. ctest runs every case as its own process, in
// parallel, so cases that wrote the same file name would overwrite each other's input.
#include <string>

std::string scratchPath(const std::string& name);

// Writes a file, by scratch name or absolute path, and returns its path.
std::string writeTextFile(const std::string& name, const std::string& text);
// The file's bytes, or "<missing>".
std::string readTextFile(const std::string& path);
