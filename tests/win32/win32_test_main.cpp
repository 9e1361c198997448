// Test main of the Win32 backend's tests: the test thread is the window thread of every
// dialog the tests create.
#include <gtest/gtest.h>

#include "ui/window_thread.h"

int main(int argc, char** argv) {
    ui::setWindowThreadToCurrent();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
