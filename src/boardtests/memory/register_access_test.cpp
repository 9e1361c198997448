/*
 * Passes entries 15 and 16 to TestNotAvailable and returns its result as theirs.
 */
#include "boardtests/memory/memory_tests.h"
#include "boardtests/not_available.h"
#include "session/main_test_dialog.h"
int32_t ScanErrorInfoTest(MainTestDialog& s) { return TestNotAvailable(s, 15); }
int32_t RegisterAccessTest(MainTestDialog& s) { return TestNotAvailable(s, 16); }
