#include "app/window_mode.h"

int runWindowMode(BoardLibrary&, const std::string&) { return -1; }
