#pragma once
// Scratch files of the running test case. ctest runs every case as its own process, in
// parallel, so cases that wrote the same file name would overwrite each other's input.
#include <string>

std::string scratchPath(const std::string& name);
