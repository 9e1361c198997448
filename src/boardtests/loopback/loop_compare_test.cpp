/*
 * Catalogue entry 3 is answered by TestNotAvailable, and images delivered here are dropped.
 */
#include "boardtests/loopback/loopback_tests.h"
#include "boardtests/not_available.h"
#include "session/main_test_dialog.h"
int32_t LoopCompareTest(MainTestDialog& s) { return TestNotAvailable(s, 3); }
void OnLoopCompareImage(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*) {}
