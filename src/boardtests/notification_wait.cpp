#include "boardtests/notification_wait.h"

#include <mutex>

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

int32_t PrepareScan(MainTestDialog& s, uint32_t mode1, uint32_t mode2, uint32_t mode3,
                    uint32_t mode4) {
    int32_t rc = s.board().BoardPrepareScan(s.boardHandle, mode1, mode2, mode3, mode4);
    if (rc == BOARD_ERROR_SCAN_FIFO_INIT)
        s.appendLog("走査FIFO初期化エラーが発生しました。\r\n");
    else if (rc != 0)
        s.appendLog("Scan起動準備が失敗しました。\r\n");
    return rc;
}

void KeepImageFlow(MainTestDialog& s) {
    diagnosis::ImageFlow flow = s.imageFlow.result();
    // The counters hold what the notifications cannot show: images the board made but did
    // not notify. One read, after the test, that changes nothing on the board.
    uint32_t notRequested = 0, hookBlocked = 0;
    if (s.boardHandle != 0 &&
        s.board().BoardGetScanErrorInfo(s.boardHandle, &notRequested, &hookBlocked) == 0) {
        flow.countersRead = true;
        flow.notRequested = notRequested;
        flow.hookBlocked = hookBlocked;
    }
    std::lock_guard guard(s.diagnosisLock);
    s.testDiagnosis.images = flow;
}
