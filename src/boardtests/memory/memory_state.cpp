/*
 * Supplies inert session members: both dialog lookups give null, loading succeeds without reading
 * the file or setting the error, and reporting writes nothing.
 */
#include "boardtests/memory/memory_state.h"

#include "platform/ini_file.h"
#include "platform/json_writer.h"
#include "session/main_test_dialog.h"
ui::Dialog* MemoryTestsState::memoryParameterDialog(int) { return nullptr; }
ui::Dialog* MemoryTestsState::memoryViewer(int) { return nullptr; }
bool MemoryTestsState::loadMemoryParams(MainTestDialog&, platform::IniFile&, std::string&) { return true; }
void MemoryTestsState::reportMemoryParams(platform::JsonWriter&) const {}
