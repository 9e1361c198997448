/*
 * Forwards this HdDmaTest overload to TestNotAvailable with catalogue number 2.
 */
#include "boardtests/memory/memory_tests.h"
#include "boardtests/not_available.h"
#include "session/main_test_dialog.h"
int32_t HdDmaTest(MainTestDialog& s) { return TestNotAvailable(s, 2); }
