#include "boardtests/not_available.h"

#include "session/catalogue.h"
#include "session/main_test_dialog.h"

int32_t TestNotAvailable(MainTestDialog& session, int catalogueIndex) {
    session.appendLog(std::string(TestCatalogue[catalogueIndex].name) +
                      "：この試験はまだ使用できません。\r\n");
    return 1;
}
