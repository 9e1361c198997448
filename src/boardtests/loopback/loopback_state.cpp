/*
 * Gives the loopback session members neutral answers: no dialogs or viewers, an image window
 * reported as closed, parameter loading that succeeds without reading anything, and an empty
 * report.
 */
#include "boardtests/loopback/loopback_state.h"

#include "platform/ini_file.h"
#include "platform/json_writer.h"
#include "session/main_test_dialog.h"
ui::Dialog* LoopbackState::loopbackParameterDialog(int) { return nullptr; }
ui::Dialog* LoopbackState::loopbackViewer(int) { return nullptr; }
bool LoopbackState::loopImageWindowOpen() const { return false; }
bool LoopbackState::loadLoopbackParams(MainTestDialog&, platform::IniFile&, std::string&) { return true; }
void LoopbackState::reportLoopbackParams(platform::JsonWriter&) const {}
