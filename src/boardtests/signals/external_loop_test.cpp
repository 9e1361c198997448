/*
 * Answers the external loop test's calls where the test cannot run: the test reports itself
 * unavailable, images are ignored, saving fails with a message and no dialogs are offered.
 */
#include "boardtests/not_available.h"
#include "boardtests/signals/signal_tests.h"
#include "platform/ini_file.h"
#include "platform/json_writer.h"
#include "session/main_test_dialog.h"
int32_t ExternalLoopTest(MainTestDialog& s) { return TestNotAvailable(s, 5); }
void ExternalLoopImageHandler(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*) {}
bool SaveAdFiles(MainTestDialog&, const std::string&, std::string& error) {
    error = "no A/D samples to save";
    return false;
}
ui::Dialog* ExternalLoopState::externalLoopParameterDialog(int) { return nullptr; }
ui::Dialog* ExternalLoopState::externalLoopViewer(int) { return nullptr; }
// Succeeds without taking a key, so the file's section has no effect here.
bool ExternalLoopState::loadExternalLoopParams(MainTestDialog&, platform::IniFile&, std::string&) { return true; }
void ExternalLoopState::reportExternalLoopParams(platform::JsonWriter&) const {}
