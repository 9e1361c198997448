/*
 * Gives the main dialog its configuration path, simulation title mark and about box.
 */
#include "app/main_window_setup.h"

#include "app/about_box.h"
#include "app/board_choice.h"
#include "session/main_test_dialog.h"

void setUpMainWindow(MainTestDialog& dialog, const std::string& configPath, bool simulated) {
    dialog.session().setConfigPath(configPath);
    if (simulated) dialog.setTitleSuffix(kSimulatedTitleSuffix);
    // Captures the dialog by reference, so the callback must not run after the dialog is
    // destroyed.
    dialog.setAboutBox([&dialog] {
        AboutBox about;
        about.doModal(&dialog);
    });
}
