/*
 * Target memory entry without board access: running it reports unavailability, and saving a read
 * always fails with an error text.
 */
#include "boardtests/memory/memory_tests.h"
#include "boardtests/not_available.h"
#include "session/main_test_dialog.h"
int32_t TargetMemoryTest(MainTestDialog& s) { return TestNotAvailable(s, 1); }

bool SaveLastReadResult(MainTestDialog&, const std::string&, std::string& error) {
    error = "no target memory read to save";
    return false;
}
