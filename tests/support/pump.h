#pragma once
// Serving the window thread from a test.
#include <functional>

// Serves the window thread until done() holds or the limit passes, and looks at done() every
// few milliseconds: for conditions nobody tells the window thread about (a flag a test or a
// board thread sets). Waits of the program itself are woken instead.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 10000);
