/*
 * Passes the transfer test to TestNotAvailable as entry 6, ignores image notifications, and
 * answers that no viewer or open window exists.
 */
#include "boardtests/memory/memory_tests.h"
#include "boardtests/memory/ntsc_state.h"
#include "boardtests/not_available.h"
#include "session/main_test_dialog.h"
int32_t NtscTransferTest(MainTestDialog& s) { return TestNotAvailable(s, 6); }
void NtscImageHandler(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*) {}
ui::Dialog* NtscState::ntscViewer(int) { return nullptr; }
bool NtscState::ntscWindowOpen() const { return false; }
