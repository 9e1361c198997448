/*
 * Serves the window thread in waits of at most 5 ms, testing the condition before each one and
 * once more at the deadline.
 */
#include "support/pump.h"

#include <chrono>

#include "ui/window_thread.h"

bool pumpUntil(const std::function<bool()>& done, int limitMs) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(limitMs);
    while (!done()) {
        const auto left = duration_cast<milliseconds>(end - steady_clock::now());
        if (left <= milliseconds(0)) return done();
        ui::waitPumping(done, std::min(left, milliseconds(5)));
    }
    return true;
}
