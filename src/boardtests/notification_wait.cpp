#include "boardtests/notification_wait.h"

#include "boardlib/result_codes.h"
#include "platform/events.h"
#include "session/main_test_dialog.h"

namespace {
constexpr int32_t kInvalidHandle = 6;  // ERROR_INVALID_HANDLE: a wait on a closed event
}  // namespace

int32_t WaitForNotification(MainTestDialog& s, std::optional<uint32_t> limitMs) {
    switch (platform::waitForEither(s.testDoneEvent.get(), s.cancelEvent.get(), limitMs)) {
        case platform::WaitResult::First:
            break;  // the handler left its verdict
        case platform::WaitResult::Second:
            s.notifyResult = RESULT_ABORTED;
            break;
        case platform::WaitResult::Timeout:
            s.appendLog("タイムアウトエラー\r\n");
            s.notifyResult = RESULT_TIMEOUT;
            break;
        case platform::WaitResult::Failed:
            s.appendLog("内部エラー発生\r\n");
            s.notifyResult = kInvalidHandle;
            break;
    }
    return s.notifyResult;
}
