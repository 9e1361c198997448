/*
 * Logs that the named test cannot be used yet and returns 1.
 */
#include "boardtests/not_available.h"

#include <string>

#include "boardtests/test_context.h"

int32_t TestNotAvailable(TestContext& context, const char* testName) {
    context.appendLog(std::string(testName) + "：この試験はまだ使用できません。\r\n");
    return 1;
}
