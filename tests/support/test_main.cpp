// Test main of the core tests: the test thread is the window thread of every dialog the
// tests create, on the headless backend.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/window_thread.h"

int main(int argc, char** argv) {
    // Runs the tests make keep their records in the build, never in the user's own folder.
#ifdef _WIN32
    _putenv_s("XDG_DATA_HOME", ZORVANE_BINARY_DIR "/scratch/xdg-data");
#else
    setenv("XDG_DATA_HOME", ZORVANE_BINARY_DIR "/scratch/xdg-data", 1);
#endif
    ui::setWindowThreadToCurrent();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
