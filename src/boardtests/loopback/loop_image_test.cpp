/*
 * Catalogue entry 4 is answered by TestNotAvailable; both notification hooks return without doing
 * anything.
 */
#include "boardtests/loopback/loopback_tests.h"
#include "boardtests/not_available.h"
#include "session/main_test_dialog.h"
int32_t LoopImageTest(MainTestDialog& s) { return TestNotAvailable(s, 4); }
void OnLoopImage(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*) {}
void ScanDataFreeHook(uint32_t) {}
