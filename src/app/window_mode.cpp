#include "app/window_mode.h"

int runWindowMode(BoardLibrary&, const std::string&, std::function<std::string()>) { return -1; }
