// Test main of the Qt tests: a real Qt application on the offscreen platform, owned by the
// test thread, which is the window thread of every dialog the tests create.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui/window_thread.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Runs the tests make keep their records in the build, never in the user's own folder.
    setenv("XDG_DATA_HOME", ZORVANE_BINARY_DIR "/scratch/xdg-data", 1);
    QApplication app(argc, argv);
    ui::setWindowThreadToCurrent();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
